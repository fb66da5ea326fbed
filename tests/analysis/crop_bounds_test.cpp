/*
 * Checks pad and paste_rects. pad turns each box into ranges for cutting it from an image and
 * placing the cut in a canvas the size of the box. paste_rects turns such ranges into zero-based
 * source and target rectangles, or none when they cannot be pasted. Coordinates are truncated, and
 * ranges are one-based, counting both end pixels.
 */
#include "analysis/crop_bounds.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace quorvane::analysis {
namespace {

constexpr int image_w = 60;
constexpr int image_h = 50;

// The image has 60 columns and 50 rows. Since ranges start at 1, a min of 0 already lies outside:
// its canvas starts at column 2 - 0 = 2.
TEST(CropBounds, Table) {
  struct Case {
    const char* what;
    Box box;
    CropBounds expected;  // ty1, ty2, tx1, tx2, sy1, sy2, sx1, sx2, tw, th
  };
  // Past the left and bottom: width -5..20 is 26 and height 40..59 is 20. Min x -5 starts the
  // canvas at column 2 - (-5) = 7 and the image at 1. Max y 59 ends the canvas at 20 - (59 - 50) =
  // 11 and the image at 50. Truncating -3.7 to -3 gives width 14, not the 15 of rounding down. A
  // box that misses the image still gets ranges, but inverted ones.
  const Case cases[] = {
      {"inside the image", {10, 5, 29, 24}, {1, 20, 1, 20, 5, 24, 10, 29, 20, 20}},
      {"past the left and bottom edges", {-5, 40, 20, 59}, {1, 11, 7, 26, 40, 50, 1, 20, 26, 20}},
      {"past the right and top edges", {50, -3, 69, 16}, {5, 20, 1, 11, 1, 16, 50, 60, 20, 20}},
      {"past both side edges", {-4, 10, 65, 20}, {1, 11, 6, 65, 10, 20, 1, 60, 70, 11}},
      {"touching the edges is no adjustment", {1, 1, 60, 50}, {1, 50, 1, 60, 1, 50, 1, 60, 60, 50}},
      {"min x of 0 is adjusted", {0, 1, 9, 10}, {1, 10, 2, 10, 1, 10, 1, 9, 10, 10}},
      {"fractional coordinates are truncated",
       {10.7, 5.2, 29.9, 24.6},
       {1, 20, 1, 20, 5, 24, 10, 29, 20, 20}},
      {"negative fraction truncates toward zero",
       {-3.7, 5, 10, 20},
       {1, 16, 5, 14, 5, 20, 1, 10, 14, 16}},
      {"missing the image", {63, 0, 70, 5}, {2, 6, 1, -2, 1, 5, 63, 60, 8, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bounds = pad({c.box}, image_w, image_h);
    ASSERT_EQ(bounds.size(), 1u);
    EXPECT_EQ(bounds[0], c.expected);
  }
  // No boxes give no bounds.
  EXPECT_TRUE(pad({}, image_w, image_h).empty());
}

TEST(CropBounds, PasteRectanglesPlaceTheCutInTheCanvas) {
  // The canvas of 20 rows by 26 columns takes image rows 39..49 in its rows
  // 0..10, and image columns 0..19 in its columns 6..25.
  const auto b = pad({{-5, 40, 20, 59, 0.9}}, image_w, image_h)[0];
  ASSERT_TRUE(has_canvas(b));
  const auto rects = paste_rects(b, image_w, image_h);
  ASSERT_TRUE(rects.has_value());
  // Source x is 1 - 1 = 0 and y is 40 - 1 = 39, with 11 rows from 40..50. The target starts at
  // canvas column 7 - 1 = 6.
  EXPECT_EQ(rects->source, cv::Rect(0, 39, 20, 11));
  EXPECT_EQ(rects->target, cv::Rect(6, 0, 20, 11));
}

TEST(CropBounds, UnsoundPastesAreSkipped) {
  struct Case {
    const char* what;
    Box box;
    bool canvas;
  };
  // A box outside the image, or with ranges of unequal length, still has a canvas but no paste. A
  // box whose width or height is not positive has no canvas at all.
  const Case cases[] = {
      {"right of the image", {63, 0, 70, 5}, true},
      {"left of the image", {-20, 5, -10, 15}, true},
      {"below the image", {5, 55, 15, 70}, true},
      // Canvas columns 2..9 but image columns 1..9: the lengths differ.
      {"fractional box with unequal ranges", {0.5, 5, 9.2, 15}, true},
      {"inverted box has no canvas", {10, 10, 5, 20}, false},
      {"box of zero height has no canvas", {10, 10, 20, 9}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto b = pad({c.box}, image_w, image_h)[0];
    EXPECT_EQ(has_canvas(b), c.canvas);
    EXPECT_FALSE(paste_rects(b, image_w, image_h).has_value());
  }
}

TEST(CropBounds, UnusableInputIsRefused) {
  // NaN, a coordinate of 1e12 and an image of zero width throw rather than giving ranges.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_THROW(pad({{nan, 0, 9, 9}}, image_w, image_h), std::invalid_argument);
  EXPECT_THROW(pad({{0, 0, 1e12, 9}}, image_w, image_h), std::invalid_argument);
  EXPECT_THROW(pad({{0, 0, 9, 9}}, 0, image_h), std::invalid_argument);
}

}  // namespace
}  // namespace quorvane::analysis
