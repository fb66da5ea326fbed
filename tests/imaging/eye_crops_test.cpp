/*
 * Checks two eye crops against expectations the tests build themselves. For the levelled crop,
 * each case's expected image comes from turning the 288 x 216 noise frame about its centre by the
 * eye-line angle with warpAffine, then resizing a span of the turned frame to 64 x 32 with area
 * interpolation. Spans run first column, last column, first row, last row, inclusive, and parts
 * beyond the frame are black. The older eye-and-nose crop is checked the same way on an unturned
 * 480 x 640 frame with linear interpolation. Further tests cover level output, eye order, empty
 * results and thrown errors.
 */
#include "imaging/eye_crops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "test_images.h"

namespace quorvane::imaging {
namespace {

using testing::all_black;
using testing::expected_region;
using testing::expected_resized;
using testing::noise_image;
using testing::same_pixels;
using testing::Span;

// The embedding worker's values on a 288 x 216 frame: margin 0.2, output
// 64 x 32, a quarter of the height below the eye line.
cv::Mat eye_levelled(const cv::Mat& image, double bbox_width, double left_x, double left_y,
                     double right_x, double right_y) {
  // After the keypoints come output width 64, then height 32, then the 0.25, so the result is 64
  // columns by 32 rows, as TiltedEyesComeOutLevel asserts.
  return get_eye_centered_rectangle_image_from_keypoints_with_reference_to_bbox_width(
      image, bbox_width, 0.2, left_x, left_y, right_x, right_y, 64, 32, 0.25);
}

// The cases fit a rectangle whose width is bbox_width times 0.8, rounded down, and whose height
// follows the 2:1 output. For example, 80 gives 64 x 32, and 100.7 gives 80.56, so 80 x 40.
struct LevelledCase {
  double bbox_width;
  double left_x, left_y, right_x, right_y;
  Span region;  // in the turned frame
};

void PrintTo(const LevelledCase& c, std::ostream* out) {
  *out << "width " << c.bbox_width << " eyes (" << c.left_x << ", " << c.left_y << ") ("
       << c.right_x << ", " << c.right_y << "), " << c.region;
}

class EyeLevelledCrop : public ::testing::TestWithParam<LevelledCase> {};

TEST_P(EyeLevelledCrop, CutsRectangleAroundTurnedEyes) {
  const LevelledCase& c = GetParam();
  const cv::Mat image = noise_image(216, 288);
  // This is the angle that levels the eyes, in degrees. For eyes (120, 90) and (160, 110), (90 −
  // 110) / 40 = −0.5, atan gives −26.565, and negating it gives the case's +26.565.
  const double degrees =
      -std::atan((c.left_y - c.right_y) / (c.right_x - c.left_x)) * 180 / std::numbers::pi;
  cv::Mat turned;
  // Turns the frame about its centre (144, 108) at scale 1 and keeps the frame size, so uncovered
  // pixels come out black, which the cases past the edges rely on.
  cv::warpAffine(image, turned, cv::getRotationMatrix2D(cv::Point2f(144, 108), degrees, 1.0),
                 image.size());
  const cv::Mat result =
      eye_levelled(image, c.bbox_width, c.left_x, c.left_y, c.right_x, c.right_y);
  EXPECT_TRUE(same_pixels(result, expected_resized(turned, c.region, 64, 32, cv::INTER_AREA)));
}

// In the first case the eye midpoint is (140, 100). Columns 108..171 are 64 wide around 139.5, and
// rows 76..107 put the eye line on row 24 of 32, leaving a quarter of the height below it.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, EyeLevelledCrop,
    ::testing::Values(LevelledCase{80, 120, 100, 160, 100, {108, 171, 76, 107}},
                      LevelledCase{80, 120, 90, 160, 110, {105, 168, 79, 110}},     // +26.565 deg
                      LevelledCase{80, 120, 110, 160, 90, {112, 175, 76, 107}},     // -26.565 deg
                      LevelledCase{80, 120, 10, 160, 10, {108, 171, -14, 17}},      // above the top
                      LevelledCase{80, 10, 60, 50, 60, {-2, 61, 36, 67}},           // left edge
                      LevelledCase{80, -100, 100, -60, 100, {-112, -49, 76, 107}},  // all outside
                      LevelledCase{100.7, 120, 100, 160, 100, {100, 179, 70, 109}},  // 80 x 40
                      LevelledCase{7, 120, 100, 160, 100, {138, 141, 99, 99}},    // 4 columns of 5
                      LevelledCase{5, 120, 100, 160, 100, {138, 141, 99, 99}}));  // 4 x 1 stretched

// With level eyes the angle is zero, so the turned frame is the frame itself and the 64 x 32 span
// needs no resizing. Eyes wholly left of the frame leave only black.
TEST(EyeLevelledCrop, LevelCropOfUnturnedFrameIsTheRegionItself) {
  const cv::Mat image = noise_image(216, 288);
  EXPECT_TRUE(same_pixels(eye_levelled(image, 80, 120, 100, 160, 100),
                          expected_region(image, {108, 171, 76, 107})));
  EXPECT_TRUE(all_black(eye_levelled(image, 80, -100, 100, -60, 100)));
}

// Bright dots on the eyes of a black frame land on one row of the result,
// which shows the frame and the eye positions turn the same way.
TEST(EyeLevelledCrop, TiltedEyesComeOutLevel) {
  // Left and right heights mirror each other about row 100, so the pair tilts by the same angle
  // each way while the midpoint stays at (140, 100).
  for (const double right_y : {110.0, 90.0}) {
    cv::Mat image(216, 288, CV_8UC3, cv::Scalar::all(0));
    const double left_y = 200 - right_y;
    // Draws a 3 x 3 white dot centred on each eye, so the dot's centroid is the eye position.
    cv::rectangle(image, cv::Rect(119, static_cast<int>(left_y) - 1, 3, 3), cv::Scalar::all(255),
                  cv::FILLED);
    cv::rectangle(image, cv::Rect(159, static_cast<int>(right_y) - 1, 3, 3), cv::Scalar::all(255),
                  cv::FILLED);
    const cv::Mat result = eye_levelled(image, 80, 120, left_y, 160, right_y);
    ASSERT_EQ(result.size(), cv::Size(64, 32));
    cv::Mat grey;
    cv::cvtColor(result, grey, cv::COLOR_BGR2GRAY);
    // Column 32 splits the two dots. Each half's centroid is m10/m00 across and m01/m00 down.
    const cv::Moments left = cv::moments(grey(cv::Rect(0, 0, 32, 32)));
    const cv::Moments right = cv::moments(grey(cv::Rect(32, 0, 32, 32)));
    ASSERT_GT(left.m00, 0) << right_y;
    ASSERT_GT(right.m00, 0) << right_y;
    // The turned eyes sit 44 apart on row 24 of the rectangle, 10 from its left.
    EXPECT_NEAR(left.m01 / left.m00, 24, 1.0) << right_y;
    EXPECT_NEAR(right.m01 / right.m00, 24, 1.0) << right_y;
    EXPECT_NEAR(left.m10 / left.m00, 10, 1.5) << right_y;
    // Adding 32 puts the right half's centroid back in full-result columns before the distance is
    // taken.
    EXPECT_NEAR(32 + right.m10 / right.m00 - left.m10 / left.m00, 44, 1.5) << right_y;
  }
}

TEST(EyeLevelledCrop, EyeOrderDoesNotMatter) {
  const cv::Mat image = noise_image(216, 288);
  // With the eyes swapped, the slope is still (110 − 90) / (120 − 160) = −0.5 and the midpoint is
  // unchanged, so the pixels must match.
  EXPECT_TRUE(same_pixels(eye_levelled(image, 80, 120, 90, 160, 110),
                          eye_levelled(image, 80, 160, 110, 120, 90)));
}

TEST(EyeLevelledCrop, NoSlopeOrNoRowsGivesEmptyResult) {
  const cv::Mat image = noise_image(216, 288);
  // Equal x makes the slope's divisor zero, and the function returns an empty image rather than
  // throwing.
  EXPECT_TRUE(eye_levelled(image, 80, 120, 90, 120, 110).empty());     // same x
  // Below width 5 the rectangle keeps no rows, while the width-5 case above still gets one.
  EXPECT_TRUE(eye_levelled(image, 4.99, 120, 100, 160, 100).empty());  // rectangle of no rows
}

TEST(EyeLevelledCrop, RefusesWhatItCannotCompute) {
  const cv::Mat image = noise_image(216, 288);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(eye_levelled(image, nan, 120, 100, 160, 100), std::invalid_argument);
  EXPECT_THROW(eye_levelled(image, 80, 120, nan, 160, 100), std::invalid_argument);
  EXPECT_THROW(get_eye_centered_rectangle_image_from_keypoints_with_reference_to_bbox_width(
                   image, 80, 0.2, 120, 100, 160, 100, 64, 0, 0.25),
               std::invalid_argument);
}

struct EarlierCase {
  double left_x, left_y, right_x, right_y, nose_y;
  int out_width, out_height;
  double cut_off, top_to_btm;
  Span region;
};

void PrintTo(const EarlierCase& c, std::ostream* out) {
  *out << "eyes (" << c.left_x << ", " << c.left_y << ") (" << c.right_x << ", " << c.right_y
       << ") nose " << c.nose_y << " -> " << c.out_width << "x" << c.out_height << ", " << c.region;
}

class EarlierEyeCrop : public ::testing::TestWithParam<EarlierCase> {};

TEST_P(EarlierEyeCrop, CutsRegionBetweenEyesAndNose) {
  const EarlierCase& c = GetParam();
  const cv::Mat image = noise_image(480, 640);
  const cv::Mat result =
      get_centered_eyes_image_not_used(image, c.left_x, c.left_y, c.right_x, c.right_y, c.nose_y,
                                       c.out_width, c.out_height, c.cut_off, c.top_to_btm);
  // This crop's expectation uses linear interpolation, not the area interpolation of the levelled
  // crop.
  EXPECT_TRUE(same_pixels(
      result, expected_resized(image, c.region, c.out_width, c.out_height, cv::INTER_LINEAR)));
}

// The first two cases share rows 177..244, which are 68 high, while the width follows the output's
// aspect: 136 columns for 64 x 32 and 34 for 32 x 64. The third case changes only right_y and
// leaves the region unchanged.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, EarlierEyeCrop,
    ::testing::Values(
        EarlierCase{300, 200, 360, 200, 260, 64, 32, 0.25, 0.5, {262, 397, 177, 244}},
        EarlierCase{300, 200, 360, 200, 260, 32, 64, 0.25, 0.5, {313, 346, 177, 244}},
        EarlierCase{300, 200, 360, 250, 260, 64, 32, 0.25, 0.5, {262, 397, 177, 244}},  // right y
        EarlierCase{10, 20, 40, 20, 60, 64, 32, 0.25, 1.0, {-35, 84, -10, 49}},
        // Past the right edge: image columns up to 639 are kept, then 6 black.
        EarlierCase{600, 440, 636, 440, 478, 48, 48, 0.0, 0.5, {589, 645, 421, 477}},
        EarlierCase{0, 100, 20, 100, 108, 25, 10, 0.0, 0.25, {-2, 22, 98, 107}},  // -2.5 -> -2
        EarlierCase{1000, 100, 1040, 100, 160, 64, 32, 0.25, 0.5, {952, 1087, 77, 144}}));

TEST(EarlierEyeCrop, RegionsOfNoOrNegativeSizeFail) {
  const cv::Mat image = noise_image(480, 640);
  // Nose on the eye line: no rows to resize.
  EXPECT_ANY_THROW(
      get_centered_eyes_image_not_used(image, 300, 200, 360, 200, 200, 64, 32, 0.25, 0.5));
  // Nose above the eye line: a region of negative height.
  EXPECT_THROW(get_centered_eyes_image_not_used(image, 300, 200, 360, 200, 150, 64, 32, 0.25, 0.5),
               std::invalid_argument);
  EXPECT_THROW(get_centered_eyes_image_not_used(image, 300, 200, 360, 200, 260, 64, 0, 0.25, 0.5),
               std::invalid_argument);
  EXPECT_THROW(
      get_centered_eyes_image_not_used(image, 300, 200, 360, 200,
                                       std::numeric_limits<double>::quiet_NaN(), 64, 32, 0.25, 0.5),
      std::invalid_argument);
}

// Cutting the region back to the image at edge-minus-one bounds turned the
// image's last column and row black whenever the region reached them.
TEST(EarlierEyeCrop, LastRowAndColumnOfImageAreCopied) {
  const cv::Mat image = noise_image(480, 640);
  // The region is columns 580..639 and rows 420..479, resized to its own size.
  const cv::Mat result =
      get_centered_eyes_image_not_used(image, 590, 440, 630, 440, 480, 60, 60, 0.0, 0.5);
  // This is the same 60 x 60 block taken straight from the image. Because the region already
  // matches the output size, the result must equal it exactly.
  const cv::Mat corner = image(cv::Range(420, 480), cv::Range(580, 640));
  EXPECT_TRUE(same_pixels(result, corner));
  // Noise is rarely zero across a whole column or row, so a blackened last column or row would
  // show here.
  EXPECT_GT(cv::countNonZero(result.col(59).reshape(1)), 0);
  EXPECT_GT(cv::countNonZero(result.row(59).reshape(1)), 0);
}

}  // namespace
}  // namespace quorvane::imaging
