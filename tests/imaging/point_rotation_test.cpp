/*
 * Checks rotate_coor_at_center on worked points. Each case gives an image width and height, a
 * point, an angle in degrees and the whole-pixel point expected. The cases fix the centre (for 641
 * x 481 it is (320, 240)), the turning direction, with positive angles counter-clockwise on a
 * screen whose y grows downward, and the truncation of the offset from the centre toward zero.
 * They also show that points outside the image turn too and that results may be negative. A second
 * test requires non-finite input to raise std::invalid_argument and a huge finite coordinate to
 * raise std::out_of_range.
 */
#include "imaging/point_rotation.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <utility>

namespace quorvane::imaging {
namespace {

// Image size in pixels, the point and the angle in degrees, and the expected result as a
// whole-pixel (x, y).
struct RotationCase {
  int width, height;
  double x, y, degrees;
  std::pair<int, int> expected;
};

// gtest uses this to label a failing case with its size, point and angle.
void PrintTo(const RotationCase& c, std::ostream* out) {
  *out << c.width << "x" << c.height << " (" << c.x << ", " << c.y << ") by " << c.degrees;
}

class PointRotation : public ::testing::TestWithParam<RotationCase> {};

TEST_P(PointRotation, TurnsAboutWholePixelCentre) {
  const RotationCase& c = GetParam();
  // The pair comparison needs both coordinates to match exactly; no tolerance is allowed.
  EXPECT_EQ(rotate_coor_at_center(c.width, c.height, c.x, c.y, c.degrees), c.expected);
}

// On 640 x 480 the turn is about (320, 240): (100.7, 50.2) lies 219.3 left of it and 189.8 above
// it, and truncating to 219 and 189 gives (101, 51). On 100 x 100, about (50, 50), the point (60,
// 50) at 90 degrees goes to (50, 40). At 30 degrees, (420, 240) lies 100 right of the centre, so x
// becomes 320 + 86.6, truncated to 406.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, PointRotation,
                         ::testing::Values(RotationCase{640, 480, 100, 50, 0, {100, 50}},
                                           // Fractions drop toward the centre even at 0 degrees.
                                           RotationCase{640, 480, 100.7, 50.2, 0, {101, 51}},
                                           // Counter-clockwise on screen: right of centre moves up.
                                           RotationCase{100, 100, 60, 50, 90, {50, 40}},
                                           RotationCase{100, 100, 50, 60, 90, {60, 50}},
                                           RotationCase{100, 100, 50, 40, 90, {40, 50}},
                                           RotationCase{100, 100, 40, 50, 90, {50, 60}},
                                           // -49.999... truncates to -49, not -50.
                                           RotationCase{640, 480, 420, 240, 30, {406, 191}},
                                           RotationCase{640, 480, 420, 240, -30, {406, 289}},
                                           // Odd sizes: the centre is (320, 240) and stays put.
                                           RotationCase{641, 481, 320, 240, 37, {320, 240}},
                                           RotationCase{641, 481, 320, 240, -123.4, {320, 240}},
                                           // Outside points turn too, and results may be negative.
                                           RotationCase{100, 100, 50, -100, 90, {-100, 50}}));

TEST(PointRotation, NonFiniteValuesAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A NaN x, an infinite y and a NaN angle are each refused on their own.
  EXPECT_THROW(rotate_coor_at_center(100, 100, nan, 10, 0), std::invalid_argument);
  EXPECT_THROW(rotate_coor_at_center(100, 100, 10, inf, 0), std::invalid_argument);
  EXPECT_THROW(rotate_coor_at_center(100, 100, 10, 10, nan), std::invalid_argument);
  // 1e300 is finite, so it gets past the finiteness check, but its result cannot be held in an
  // int; this case expects a different exception type.
  EXPECT_THROW(rotate_coor_at_center(100, 100, 1e300, 10, 0), std::out_of_range);
}

}  // namespace
}  // namespace quorvane::imaging
