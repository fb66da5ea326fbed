/*
 * Checks the four box-crop functions against crops built independently by expected_region and
 * expected_resized. Each worked example takes a face box on one fixed 640 x 480 noise frame and
 * gives the frame span the crop must cover: first and last column, then first and last row, both
 * inclusive, as the traced cases bear out. The margined rectangle, fitted and margined square
 * crops bring the box to the output's shape by moving opposite sides equally, while the
 * total-margin crop only enlarges the box. Other tests cover crops wholly off the frame, crops
 * that stay views into the frame, and the boxes, sizes and margins that must fail.
 */
#include "imaging/box_crops.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

#include "test_images.h"

namespace quorvane::imaging {
namespace {

using testing::all_black;
using testing::expected_region;
using testing::expected_resized;
using testing::noise_image;
using testing::same_pixels;
using testing::Span;

using Box = std::array<double, 4>;

// Every example is on a 640 x 480 frame.
const cv::Mat& frame() {
  // Built once and shared, so every call compares against the same noise pixels.
  static const cv::Mat image = noise_image(480, 640);
  return image;
}

// A box as x0, y0, x1, y1; top, bottom and side margins as fractions of the box's height or width;
// the output size; and the frame span the crop must take.
struct MarginCase {
  Box box;
  double top, btm, sides;
  int out_width, out_height;
  Span region;
};

// Lets gtest print a failing case as its numbers.
void PrintTo(const MarginCase& c, std::ostream* out) {
  *out << "box (" << c.box[0] << ", " << c.box[1] << ", " << c.box[2] << ", " << c.box[3]
       << ") margins " << c.top << "/" << c.btm << "/" << c.sides << " -> " << c.out_width << "x"
       << c.out_height << ", " << c.region;
}

class MarginedRect : public ::testing::TestWithParam<MarginCase> {};

TEST_P(MarginedRect, CutsMarginedBoxFittedToOutputAspect) {
  const MarginCase& c = GetParam();
  const cv::Mat result = get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
      frame(), c.box, c.top, c.btm, c.sides, c.out_width, c.out_height, cv::INTER_AREA);
  EXPECT_TRUE(same_pixels(
      result, expected_resized(frame(), c.region, c.out_width, c.out_height, cv::INTER_AREA)));
}

// Traced for the full face: a top margin of -0.2 of the 100-pixel height moves the top down 20,
// giving rows 70 to 149; a 64 x 64 output then wants 80 columns, so each side moves in 10, giving
// 110 to 189. For widening, a 50 x 100 box and a 2:1 output need 200 columns, 75 more per side: 25
// to 224. Fractional edges are truncated: 67.2 and 107.2 give rows 67 to 106.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, MarginedRect,
    ::testing::Values(
        MarginCase{{100, 50, 200, 150}, -0.2, 0.0, 0.0, 64, 64, {110, 189, 70, 149}},  // full face
        MarginCase{{100, 50, 200, 150}, -0.172, -0.428, 0.0, 64, 32, {110, 189, 67, 106}},  // eyes
        MarginCase{{100, 50, 200, 150}, 0.2, 0.2, 0.2, 168, 168, {80, 219, 30, 169}},  // sample
        MarginCase{{100, 100, 150, 200}, 0, 0, 0, 64, 32, {25, 224, 100, 199}},        // widening
        MarginCase{{10, 10, 41, 40}, 0, 0, 0, 64, 64, {10, 39, 10, 39}},  // sides on half pixels
        MarginCase{{-20, 100, 80, 200}, -0.2, 0.0, 0.0, 64, 64, {-10, 69, 120, 199}},    // left
        MarginCase{{100, -30, 200, 70}, -0.2, 0.0, 0.0, 64, 64, {110, 189, -10, 69}},    // top
        MarginCase{{600, 100, 700, 200}, 0.2, 0.2, 0.2, 168, 168, {580, 719, 80, 219}},  // right
        MarginCase{{540.6, 100, 640.6, 200}, 0, 0, 0, 64, 64, {540, 639, 100, 199}},     // 640.6
        MarginCase{{700, 100, 800, 200}, 0, 0, 0, 64, 64, {700, 799, 100, 199}},      // off right
        MarginCase{{-200, 100, -100, 200}, 0, 0, 0, 64, 64, {-200, -101, 100, 199}},  // off left
        MarginCase{{100, 100, 100, 200}, 0, 0, 0, 64, 64, {50, 149, 100, 199}}));     // zero width

// A box wholly off either side still yields the full output size, with every pixel black.
TEST(MarginedRect, WhollyOffImageIsAllBlack) {
  for (const Box& box : {Box{700, 100, 800, 200}, Box{-200, 100, -100, 200}}) {
    const cv::Mat result = get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
        frame(), box, 0, 0, 0, 64, 64, cv::INTER_AREA);
    EXPECT_EQ(result.size(), cv::Size(64, 64));
    EXPECT_TRUE(all_black(result));
  }
}

TEST(MarginedRect, DegenerateBoxesAndSizesFail) {
  // Zero height leaves nothing to resize.
  EXPECT_ANY_THROW(get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
      frame(), Box{100, 100, 200, 100}, 0, 0, 0, 64, 64, cv::INTER_AREA));
  // A zero output height is refused as an invalid argument.
  EXPECT_THROW(get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
                   frame(), Box{100, 50, 200, 150}, 0, 0, 0, 64, 0, cv::INTER_AREA),
               std::invalid_argument);
  // A box needs four values, so three are refused.
  const std::vector<double> three_values{100, 50, 200};
  EXPECT_THROW(get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
                   frame(), three_values, 0, 0, 0, 64, 64, cv::INTER_AREA),
               std::invalid_argument);
}

TEST(MarginedRect, ValuesAfterTheFourthAreIgnored) {
  // A fifth value, here a detector confidence, leaves the crop unchanged.
  const std::vector<double> with_confidence{100, 50, 200, 150, 0.97};
  EXPECT_TRUE(
      same_pixels(get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
                      frame(), with_confidence, -0.2, 0, 0, 64, 64, cv::INTER_AREA),
                  get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
                      frame(), Box{100, 50, 200, 150}, -0.2, 0, 0, 64, 64, cv::INTER_AREA)));
}

// The same as MarginCase, but without margins.
struct FitCase {
  Box box;
  int out_width, out_height;
  Span region;
};

void PrintTo(const FitCase& c, std::ostream* out) {
  *out << "box (" << c.box[0] << ", " << c.box[1] << ", " << c.box[2] << ", " << c.box[3] << ") -> "
       << c.out_width << "x" << c.out_height << ", " << c.region;
}

class FitByExpandSides : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitByExpandSides, GrowsOneAxisByWholePixels) {
  const FitCase& c = GetParam();
  const cv::Mat result = get_crop_and_resize_no_additional_margin_fitByExpandSides(
      frame(), c.box, c.out_width, c.out_height, cv::INTER_AREA);
  EXPECT_TRUE(same_pixels(
      result, expected_resized(frame(), c.region, c.out_width, c.out_height, cv::INTER_AREA)));
}

// Traced: a 40 x 80 box for a square output grows 20 columns on each side, giving 80 to 159. A 41
// x 80 box needs 39 more, split as 19 per side, so 81 to 159 stays one column short and the resize
// stretches it. A 49 x 48 box needs one more row, but half of 1 in whole pixels is 0, so nothing
// moves. Fractional boxes come out truncated: 10.7 to 20.2 covers columns 10 to 19.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, FitByExpandSides,
    ::testing::Values(FitCase{{100, 100, 140, 180}, 24, 24, {80, 159, 100, 179}},  // width grows
                      FitCase{{100, 100, 180, 140}, 24, 24, {100, 179, 80, 159}},  // height grows
                      FitCase{{100, 100, 141, 180}, 24, 24, {81, 159, 100, 179}},  // 19.5 -> 19
                      FitCase{{96, 178, 144, 226}, 24, 24, {96, 143, 178, 225}},   // equal ratios
                      FitCase{{96, 176, 145, 224}, 24, 24, {96, 144, 176, 223}},   // half of 1 is 0
                      FitCase{{100, 100, 150, 150}, 64, 32, {75, 174, 100, 149}},
                      FitCase{{-10, 100, 30, 180}, 24, 24, {-30, 49, 100, 179}},
                      FitCase{{600, 440, 640, 480}, 48, 24, {580, 659, 440, 479}},
                      FitCase{{-200, 100, -100, 200}, 24, 24, {-200, -101, 100, 199}},
                      FitCase{{700, 100, 800, 200}, 24, 24, {700, 799, 100, 199}},
                      FitCase{{10.7, 5.2, 20.2, 15.9}, 24, 24, {10, 19, 5, 14}},
                      FitCase{{600.6, 100, 640.6, 140}, 24, 24, {600, 639, 100, 139}}));

// A zero height leaves no shape to fit and is refused as an invalid argument.
TEST(FitByExpandSides, ZeroHeightBoxFails) {
  EXPECT_THROW(get_crop_and_resize_no_additional_margin_fitByExpandSides(
                   frame(), Box{100, 100, 140, 100}, 24, 24, cv::INTER_AREA),
               std::invalid_argument);
}

// The output side is always 112, so only the box, the margins and the span vary.
struct SquareCase {
  Box box;
  double top, btm, sides;
  Span region;
};

void PrintTo(const SquareCase& c, std::ostream* out) {
  *out << "box (" << c.box[0] << ", " << c.box[1] << ", " << c.box[2] << ", " << c.box[3]
       << ") margins " << c.top << "/" << c.btm << "/" << c.sides << ", " << c.region;
}

class MarginedSquare : public ::testing::TestWithParam<SquareCase> {};

TEST_P(MarginedSquare, CutsMarginedBoxMadeSquare) {
  const SquareCase& c = GetParam();
  const cv::Mat result = get_crop_and_resize_ratioMargined_squareByExpandSides(
      frame(), c.box, c.top, c.btm, c.sides, 112, cv::INTER_AREA);
  EXPECT_TRUE(same_pixels(result, expected_resized(frame(), c.region, 112, 112, cv::INTER_AREA)));
}

// The square's side follows the margined height. A 50 x 100 box grows to 100 columns, 75 to 174,
// while a 200 x 50 box narrows to 50 columns around its centre at 200, giving 175 to 224. With a
// top margin of -0.2 the height is 80 and the columns run 110 to 189.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, MarginedSquare,
    ::testing::Values(SquareCase{{100, 50, 200, 150}, 0.2, 0.2, 0.2, {80, 219, 30, 169}},
                      SquareCase{{100, 100, 150, 200}, 0, 0, 0, {75, 174, 100, 199}},
                      SquareCase{{100, 100, 300, 150}, 0, 0, 0, {175, 224, 100, 149}},
                      SquareCase{{100, 50, 200, 150}, -0.2, 0, 0, {110, 189, 70, 149}},
                      // Fractional sides: 29 wide and 30 high, squared by the resize.
                      SquareCase{{10, 10.5, 40, 40}, 0, 0, 0, {10, 38, 10, 39}},
                      SquareCase{{-20, 100, 80, 200}, 0, 0, 0, {-20, 79, 100, 199}}));

// A box with no area fails in the resize, and a zero output side is refused before it.
TEST(MarginedSquare, ZeroSizeBoxFailsAtResize) {
  EXPECT_ANY_THROW(get_crop_and_resize_ratioMargined_squareByExpandSides(
      frame(), Box{100, 100, 100, 100}, 0, 0, 0, 112, cv::INTER_AREA));
  EXPECT_THROW(get_crop_and_resize_ratioMargined_squareByExpandSides(
                   frame(), Box{100, 100, 150, 150}, 0, 0, 0, 0, cv::INTER_AREA),
               std::invalid_argument);
}

// The ratio enlarges the box by that fraction of its size, half on each side.
struct TotalMarginCase {
  Box box;
  double ratio;
  Span region;
};

void PrintTo(const TotalMarginCase& c, std::ostream* out) {
  *out << "box (" << c.box[0] << ", " << c.box[1] << ", " << c.box[2] << ", " << c.box[3]
       << ") ratio " << c.ratio << ", " << c.region;
}

class TotalMargin : public ::testing::TestWithParam<TotalMarginCase> {};

TEST_P(TotalMargin, CutsBoxEnlargedOnEverySide) {
  const TotalMarginCase& c = GetParam();
  // The crop without any resize must match the span itself.
  EXPECT_TRUE(same_pixels(get_crop_ratio_margined_image(frame(), c.box, c.ratio),
                          expected_region(frame(), c.region)));
}

TEST_P(TotalMargin, SquareResizeStretchesThatCrop) {
  const TotalMarginCase& c = GetParam();
  // The resizing form uses linear interpolation and a square output whatever the crop's shape, so
  // a 120 x 60 crop is stretched to 112 x 112.
  EXPECT_TRUE(same_pixels(get_crop_and_resize_ratio_margined_image(frame(), c.box, c.ratio, 112),
                          expected_resized(frame(), c.region, 112, 112, cv::INTER_LINEAR)));
}

// Traced: ratio 0.5 on a 100 x 100 box adds 25 on each side, giving 75 to 224 and 25 to 174; ratio
// 0.2 on a 100 x 50 box adds 10 columns and 5 rows per side. Spans such as -30 to 89 reach past
// the frame's edges.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, TotalMargin,
    ::testing::Values(TotalMarginCase{{100, 50, 200, 150}, 0.5, {75, 224, 25, 174}},
                      TotalMarginCase{{100, 100, 200, 150}, 0.2, {90, 209, 95, 154}},  // 120 x 60
                      TotalMarginCase{{600, 400, 700, 500}, 0.2, {590, 709, 390, 509}},
                      TotalMarginCase{{-20, -10, 80, 90}, 0.2, {-30, 89, -20, 99}},
                      TotalMarginCase{{10.7, 5.2, 20.2, 15.9}, 0, {10, 19, 5, 14}},
                      TotalMarginCase{{600.6, 100, 640.6, 200}, 0, {600, 639, 100, 199}},
                      TotalMarginCase{{700, 100, 800, 200}, 0, {700, 799, 100, 199}},
                      TotalMarginCase{{-200, 100, -100, 200}, 0, {-200, -101, 100, 199}}));

TEST(TotalMargin, CropInsideImageSharesItsPixels) {
  // A crop wholly inside the frame is a view into it and shares its buffer.
  const cv::Mat inside = get_crop_ratio_margined_image(frame(), Box{100, 50, 200, 150}, 0.5);
  EXPECT_EQ(inside.datastart, frame().datastart);
  const cv::Mat edge = get_crop_ratio_margined_image(frame(), Box{600.6, 100, 640.6, 200}, 0);
  EXPECT_EQ(edge.datastart, frame().datastart);  // an overhang under a pixel needs no fill
  // A crop that needs padding is a new image with its own buffer.
  const cv::Mat padded = get_crop_ratio_margined_image(frame(), Box{600, 400, 700, 500}, 0.2);
  EXPECT_NE(padded.datastart, frame().datastart);
}

TEST(TotalMargin, DegenerateBoxesGiveEmptyCrop) {
  const Box boxes[] = {
      {100, 100, 100, 200},  // zero width
      {100, 100, 200, 100},  // zero height
      {200, 100, 100, 200},  // inverted
  };
  // Each degenerate box gives an empty crop, and resizing that crop throws.
  for (const Box& box : boxes) {
    EXPECT_TRUE(get_crop_ratio_margined_image(frame(), box, 0.0).empty());
    EXPECT_ANY_THROW(get_crop_and_resize_ratio_margined_image(frame(), box, 0.0, 112));
  }
  // A ratio of -1 takes half the box's size off each side and leaves nothing.
  EXPECT_TRUE(get_crop_ratio_margined_image(frame(), Box{100, 100, 200, 200}, -1.0).empty());
}

// A crop bound below zero would wrap around to the far side of the canvas if
// taken as a slice; a left bound past the canvas would read beyond it.
TEST(BoxCropFaults, BoundsBelowZeroOrPastTheCanvasGiveEmptyCrop) {
  // Each inverted box lies wholly off the frame, so its bounds would otherwise index outside the
  // canvas.
  const Box boxes[] = {
      {-10, 100, -50, 200},  // right bound -40 on the canvas
      {100, -10, 200, -50},  // bottom bound -40
      {800, 100, 700, 200},  // inverted, wholly right: left bound 800 past a 700-wide canvas
      {100, 600, 200, 500},  // inverted, wholly below
  };
  for (const Box& box : boxes) {
    EXPECT_TRUE(get_crop_ratio_margined_image(frame(), box, 0.0).empty())
        << box[0] << ", " << box[1] << ", " << box[2] << ", " << box[3];
  }
  // The resizing crops take their failure path instead of resizing a wrapped slice.
  EXPECT_ANY_THROW(get_crop_and_resize_ratioMargined_squareByExpandSides(
      frame(), Box{-10, -10, -50, -50}, 0, 0, 0, 112, cv::INTER_AREA));
  // The rectangle crop takes the same failure path for that box.
  EXPECT_ANY_THROW(get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
      frame(), Box{-10, -10, -50, -50}, 0, 0, 0, 64, 64, cv::INTER_AREA));
}

// A C++ cast of NaN or an infinity is undefined; such boxes are refused first.
TEST(BoxCropFaults, NonFiniteBoxValuesAreRefused) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Box boxes[] = {
      {nan, 50, 200, 150}, {100, nan, 200, 150}, {100, 50, inf, 150}, {100, 50, 200, -inf}};
  // All five functions refuse a NaN or infinite value in any of the four positions with
  // invalid_argument.
  for (const Box& box : boxes) {
    EXPECT_THROW(get_crop_and_resize_ratioMargined_rectByExpandReduceSides(frame(), box, 0, 0, 0,
                                                                           64, 64, cv::INTER_AREA),
                 std::invalid_argument);
    EXPECT_THROW(get_crop_and_resize_no_additional_margin_fitByExpandSides(frame(), box, 24, 24,
                                                                           cv::INTER_AREA),
                 std::invalid_argument);
    EXPECT_THROW(get_crop_and_resize_ratioMargined_squareByExpandSides(frame(), box, 0, 0, 0, 112,
                                                                       cv::INTER_AREA),
                 std::invalid_argument);
    EXPECT_THROW(get_crop_ratio_margined_image(frame(), box, 0.2), std::invalid_argument);
    EXPECT_THROW(get_crop_and_resize_ratio_margined_image(frame(), box, 0.2, 112),
                 std::invalid_argument);
  }
  // So are margins that would make the box so, and boxes too large for a pixel index.
  EXPECT_THROW(get_crop_ratio_margined_image(frame(), Box{100, 50, 200, 150}, nan),
               std::invalid_argument);
  // An infinite top margin turns a finite box into an infinite one, which is refused in the same
  // way.
  EXPECT_THROW(get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
                   frame(), Box{100, 50, 200, 150}, inf, 0, 0, 64, 64, cv::INTER_AREA),
               std::invalid_argument);
  // 1e300 is finite, so it passes the check for finite values, but it cannot become a pixel index:
  // out_of_range.
  EXPECT_THROW(get_crop_ratio_margined_image(frame(), Box{100, 50, 1e300, 150}, 0.0),
               std::out_of_range);
}

}  // namespace
}  // namespace quorvane::imaging
