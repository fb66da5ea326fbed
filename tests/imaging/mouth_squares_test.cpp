/*
 * Checks the mouth crop taken from two mouth-corner keypoints against hand-worked crops. Each
 * parameter case names the two corners and either the inclusive span that the 24 x 24 result
 * should be resized from, or no image at all. The test rebuilds that span pixel by pixel from a
 * seeded noise image, resizes it with the same INTER_AREA call and requires identical pixels. The
 * noise has no zero values, so a span one pixel off, or black fill inside the image, fails at
 * once. A separate test requires a NaN corner coordinate to raise std::invalid_argument.
 */
#include "imaging/mouth_squares.h"

#include <gtest/gtest.h>

#include <limits>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "test_images.h"

namespace quorvane::imaging {
namespace {

using testing::expected_resized;
using testing::noise_image;
using testing::same_pixels;
using testing::Span;

// One worked example: the left and right corner coordinates in image pixels, whether a crop is
// expected, and the expected inclusive span, which is ignored when has_image is false.
struct MouthCase {
  double left_x, left_y, right_x, right_y;
  bool has_image;
  Span region;  // the mouth box as cut; unused without an image
};

// gtest calls this to label a failing parameter; the corners alone are enough to tell the cases
// apart.
void PrintTo(const MouthCase& c, std::ostream* out) {
  *out << "corners (" << c.left_x << ", " << c.left_y << ") (" << c.right_x << ", " << c.right_y
       << ")";
}

// The detection worker's values: 24 x 24, margin 0.1, minimum width 18.
cv::Mat mouth_square(const cv::Mat& image, const MouthCase& c) {
  return get_square_mouth_images_from_keypoints(image, c.left_x, c.left_y, c.right_x, c.right_y, 24,
                                                24, 0.1, 18, cv::INTER_AREA);
}

class MouthSquares : public ::testing::TestWithParam<MouthCase> {};

TEST_P(MouthSquares, CutsSquareAroundMouthCorners) {
  const MouthCase& c = GetParam();
  // 480 rows by 640 columns, so the bottom-edge case, whose span reaches row 493, runs past the
  // last row, 479.
  const cv::Mat image = noise_image(480, 640);
  const cv::Mat result = mouth_square(image, c);
  // Refused cases expect an empty Mat, not an exception.
  if (!c.has_image) {
    EXPECT_TRUE(result.empty());
    return;
  }
  // The expected crop never passes through the code under test: the span is copied, with black
  // outside the image, then resized to 24 x 24.
  EXPECT_TRUE(same_pixels(result, expected_resized(image, c.region, 24, 24, cv::INTER_AREA)));
}

// In the first case the corners are 40 apart, centred at (120, 202), and give columns 96..143 and
// rows 178..225, a 48 x 48 box. Corners 17 apart fall below the minimum width of 18 and give
// nothing, while corners 18 apart give a crop. Swapped corners are refused. The last two spans
// start at column -2 and end at row 493, so part of each expected region is black.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, MouthSquares,
    ::testing::Values(MouthCase{100, 200, 140, 204, true, {96, 143, 178, 225}},
                      MouthCase{100, 200, 140, 205, true, {96, 143, 178, 225}},  // 202.5 -> 202
                      MouthCase{100, 200, 141, 200, true, {96, 144, 176, 223}},  // 49 x 48
                      MouthCase{100, 200, 117, 200, false, {}},                  // narrower than 18
                      MouthCase{100, 200, 118, 200, true, {99, 118, 190, 209}},  // exactly 18
                      MouthCase{140, 200, 100, 200, false, {}},                  // corners swapped
                      MouthCase{2, 100, 42, 100, true, {-2, 45, 76, 123}},       // left edge
                      MouthCase{600, 470, 636, 476, true, {597, 638, 452, 493}}));  // bottom edge

TEST(MouthSquares, NonFiniteCornersAreRefused) {
  // A small image is enough, since the call must throw before anything is cropped.
  const cv::Mat image = noise_image(48, 64);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN in the first coordinate, the left x, is refused.
  EXPECT_THROW(get_square_mouth_images_from_keypoints(image, nan, 20, 40, 20, 24, 24, 0.1, 18,
                                                      cv::INTER_AREA),
               std::invalid_argument);
  // A NaN in the last coordinate, the right y, is refused as well, so the check is not confined to
  // the first argument.
  EXPECT_THROW(get_square_mouth_images_from_keypoints(image, 10, 20, 40, nan, 24, 24, 0.1, 18,
                                                      cv::INTER_AREA),
               std::invalid_argument);
}

}  // namespace
}  // namespace quorvane::imaging
