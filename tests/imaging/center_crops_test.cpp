#include "imaging/center_crops.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Sizes as rows x columns, like the images themselves.
struct CenterCase {
  int rows, cols;
  int out_height, out_width;
  Span region;  // in image coordinates; beyond the image it is black
};

void PrintTo(const CenterCase& c, std::ostream* out) {
  *out << c.rows << "x" << c.cols << " -> " << c.out_height << "x" << c.out_width << ", "
       << c.region;
}

class CenterCrop : public ::testing::TestWithParam<CenterCase> {};

TEST_P(CenterCrop, TakesCentredRegionOfOutputAspect) {
  const CenterCase& c = GetParam();
  const cv::Mat image = noise_image(c.rows, c.cols);
  const cv::Mat result = center_crop_resize_image(image, c.out_height, c.out_width, cv::INTER_AREA);
  EXPECT_TRUE(same_pixels(
      result, expected_resized(image, c.region, c.out_width, c.out_height, cv::INTER_AREA)));
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, CenterCrop,
    ::testing::Values(
        CenterCase{480, 640, 216, 288, {0, 639, 0, 479}},   // same ratio keeps everything
        CenterCase{480, 640, 320, 320, {80, 559, 0, 479}},  // centred square
        CenterCase{481, 640, 480, 640, {0, 639, 0, 479}},   // odd cut: last row goes
        CenterCase{480, 641, 480, 640, {0, 639, 0, 479}},   // odd cut: last column goes
        CenterCase{480, 643, 480, 640, {1, 640, 0, 479}},   // 1 cut left, 2 right
        // Equal ratios whose derived height falls just short: the last row goes.
        CenterCase{7, 9, 14, 18, {0, 8, 0, 5}}));

struct ZoomCase {
  int rows, cols;
  bool is_crop_IN;
  double zoom_ratio;
  int out_height, out_width;
  Span region;
};

void PrintTo(const ZoomCase& c, std::ostream* out) {
  *out << c.rows << "x" << c.cols << (c.is_crop_IN ? " in" : " out") << " zoom " << c.zoom_ratio
       << " -> " << c.out_height << "x" << c.out_width << ", " << c.region;
}

class Zoom : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(Zoom, TakesZoomedRegionWithBlackBorders) {
  const ZoomCase& c = GetParam();
  const cv::Mat image = noise_image(c.rows, c.cols);
  const cv::Mat result = center_crop_resize_zoom_image(c.is_crop_IN, image, c.zoom_ratio,
                                                       c.out_height, c.out_width, cv::INTER_AREA);
  EXPECT_TRUE(same_pixels(
      result, expected_resized(image, c.region, c.out_width, c.out_height, cv::INTER_AREA)));
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, Zoom,
    ::testing::Values(ZoomCase{480, 640, true, 1.0, 480, 640, {0, 639, 0, 479}},
                      ZoomCase{480, 640, true, 2.0, 480, 640, {160, 479, 120, 359}},
                      ZoomCase{480, 640, true, 1.5, 480, 640, {107, 532, 80, 399}},
                      ZoomCase{480, 640, true, 0.5, 480, 640, {-320, 959, -240, 719}},
                      ZoomCase{720, 1280, true, 1.0, 480, 640, {160, 1119, 0, 719}},
                      ZoomCase{720, 1280, false, 1.0, 480, 640, {0, 1279, -120, 839}},
                      ZoomCase{600, 400, false, 1.0, 480, 640, {-200, 599, 0, 599}},
                      // Odd overflows put the larger half of the border at the top.
                      ZoomCase{479, 640, false, 1.0, 480, 640, {0, 639, -1, 478}},
                      ZoomCase{475, 640, false, 1.0, 480, 640, {0, 639, -3, 476}},
                      // Only the axis the region spans completely gets a border.
                      ZoomCase{480, 640, true, 0.8, 320, 320, {20, 619, -60, 539}},
                      ZoomCase{7, 9, true, 1.0, 14, 18, {0, 8, 0, 5}}));

TEST(Zoom, GreyImageIsSpreadOverThreeChannelsWhenBordered) {
  const cv::Mat grey = noise_image(60, 80, CV_8UC1);
  const cv::Mat result = center_crop_resize_zoom_image(true, grey, 0.5, 60, 80, cv::INTER_AREA);
  ASSERT_EQ(result.type(), CV_8UC3);
  cv::Mat grey_as_colour;
  cv::cvtColor(grey, grey_as_colour, cv::COLOR_GRAY2BGR);
  EXPECT_TRUE(same_pixels(
      result, expected_resized(grey_as_colour, {-40, 119, -30, 89}, 80, 60, cv::INTER_AREA)));
  // Without a border the image keeps its own channels.
  EXPECT_EQ(center_crop_resize_zoom_image(true, grey, 1.0, 60, 80, cv::INTER_AREA).type(), CV_8UC1);
}

TEST(Zoom, RefusesWhatItCannotCompute) {
  const cv::Mat image = noise_image(48, 64);
  EXPECT_THROW(center_crop_resize_zoom_image(true, image, 0.0, 48, 64, cv::INTER_AREA),
               std::invalid_argument);
  EXPECT_THROW(center_crop_resize_zoom_image(true, image, std::nan(""), 48, 64, cv::INTER_AREA),
               std::invalid_argument);
  EXPECT_THROW(center_crop_resize_zoom_image(true, image, std::numeric_limits<double>::infinity(),
                                             48, 64, cv::INTER_AREA),
               std::invalid_argument);
  EXPECT_THROW(center_crop_resize_zoom_image(true, image, 1.0, 0, 64, cv::INTER_AREA),
               std::invalid_argument);
  // A zoom beyond a side of the region, or a negative one, leaves nothing to resize.
  EXPECT_ANY_THROW(center_crop_resize_zoom_image(true, image, 100.0, 48, 64, cv::INTER_AREA));
  EXPECT_ANY_THROW(center_crop_resize_zoom_image(true, image, -1.0, 48, 64, cv::INTER_AREA));
  // A four-channel image cannot be bordered.
  EXPECT_ANY_THROW(center_crop_resize_zoom_image(true, noise_image(48, 64, CV_8UC4), 0.5, 48, 64,
                                                 cv::INTER_AREA));
  EXPECT_THROW(center_crop_resize_image(image, 48, 0, cv::INTER_AREA), std::invalid_argument);
}

class Letterbox : public ::testing::TestWithParam<CenterCase> {};

TEST_P(Letterbox, CentresWholeImageOnBlackCanvas) {
  const CenterCase& c = GetParam();
  const cv::Mat image = noise_image(c.rows, c.cols);
  const cv::Mat result =
      center_expand_resize_image(image, c.out_height, c.out_width, cv::INTER_AREA);
  EXPECT_TRUE(same_pixels(
      result, expected_resized(image, c.region, c.out_width, c.out_height, cv::INTER_AREA)));
}

// The region is the canvas, seen from the image.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, Letterbox,
    ::testing::Values(CenterCase{480, 640, 480, 640, {0, 639, 0, 479}},
                      CenterCase{720, 1280, 480, 640, {0, 1279, -120, 839}},
                      CenterCase{600, 400, 480, 640, {-200, 599, 0, 599}},
                      CenterCase{481, 640, 480, 640, {0, 640, 0, 480}},  // one column right
                      CenterCase{480, 639, 480, 640, {0, 639, 0, 479}},  // one column right
                      // Odd borders put the smaller half at the left (top).
                      CenterCase{480, 637, 480, 640, {-1, 638, 0, 479}},
                      CenterCase{480, 640, 176, 176, {0, 639, -80, 559}}));

TEST(Letterbox, EqualRatiosKeepTheInputsOwnWidth) {
  // Derived from the height, the width comes out 60.99999999999999 and would
  // truncate to a canvas one column narrower than the image.
  ASSERT_LT(7 * (122.0 / 14), 61.0);
  const cv::Mat image = noise_image(7, 61);
  const cv::Mat result = center_expand_resize_image(image, 14, 122, cv::INTER_AREA);
  cv::Mat whole_image_resized;
  cv::resize(image, whole_image_resized, cv::Size(122, 14), 0, 0, cv::INTER_AREA);
  EXPECT_TRUE(same_pixels(result, whole_image_resized));
}

TEST(Letterbox, ResultAlwaysHasThreeChannels) {
  const cv::Mat grey = noise_image(48, 64, CV_8UC1);
  const cv::Mat result = center_expand_resize_image(grey, 48, 64, cv::INTER_AREA);
  ASSERT_EQ(result.type(), CV_8UC3);
  cv::Mat grey_as_colour;
  cv::cvtColor(grey, grey_as_colour, cv::COLOR_GRAY2BGR);
  EXPECT_TRUE(same_pixels(result, grey_as_colour));
  EXPECT_THROW(center_expand_resize_image(noise_image(48, 64, CV_8UC4), 48, 64, cv::INTER_AREA),
               std::invalid_argument);
}

}  // namespace
}  // namespace quorvane::imaging
