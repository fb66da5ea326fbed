#include "analysis/face_angle.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvane::analysis {
namespace {

TEST(FaceAngle, Table) {
  struct Row {
    double width, left, right;
    double degrees;
  };
  const Row rows[] = {
      {100, 60, 40, 10.904173082870944},
      {100, 40, 60, -12.053105326268698},
      {100, 75, 25, 25.332938613028542},
      {100, 25, 75, -32.64989987379046},
      {100, 50, 50, 0.0},
      {100, 0, 100, -90.0},
      {100, 100, 0, 45.00000000000001},
      {80, -10, 90, -90.0},                // L clamped to 0, R to 80
      {80, 90, -10, 45.0},                 // R clamped to 0, L to 80
      {120, 50, 60, -5.3289496475305524},  // the sum 110, not 120, enters the quadratic
      {40, 50, 50, 0.0},                   // both clamped to 40
      {40, 60, 45, 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.width << ", " << r.left << ", " << r.right);
    const double got = get_face_angle(r.width, r.left, r.right);
    EXPECT_EQ(got, r.degrees);
    EXPECT_FALSE(std::signbit(got) && r.degrees == 0.0);
  }
}

TEST(FaceAngle, SignComesFromTheUnclampedDistances) {
  // Both distances clamp to 40, but the right one was larger.
  const double got = get_face_angle(40, 60, 70);
  EXPECT_EQ(got, 0.0);
  EXPECT_TRUE(std::signbit(got));
}

TEST(FaceAngle, CentredNoseWithRoundingIsStillStraightAhead) {
  // The cosine root comes out one unit in the last place above 1 here; the
  // other root would read as 126.87 degrees.
  EXPECT_EQ(get_face_angle(55.354034572640884, 27.677017286320442, 27.677017286320442), 0.0);
  for (double half = 0.5; half < 5000; half = half * 1.37 + 0.11) {
    SCOPED_TRACE(half);
    EXPECT_NEAR(get_face_angle(2 * half, half, half), 0.0, 1e-4);
  }
}

TEST(FaceAngle, BoxWithoutWidthIsStraightAhead) {
  EXPECT_EQ(get_face_angle(0, 0, 0), 0.0);
  EXPECT_EQ(get_face_angle(0, 5, 3), 0.0);
  EXPECT_EQ(get_face_angle(-10, 5, 3), 0.0);
}

TEST(FaceAngle, ScaleDoesNotChangeTheAngle) {
  for (double factor : {0.01, 0.5, 3.0, 1000.0})
    EXPECT_NEAR(get_face_angle(100 * factor, 70 * factor, 30 * factor), get_face_angle(100, 70, 30),
                1e-9);
}

}  // namespace
}  // namespace quorvane::analysis
