#pragma once

// Cutting a region out of an image where the region may leave it: the part
// outside is black. The crop helpers describe this as a black canvas with the
// image placed after the left and top fill; only the requested region of that
// canvas is ever built, which gives the same pixels without copying the whole
// frame.

#include <opencv2/core.hpp>

namespace quorvane::imaging {

// The region [x0, x1) x [y0, y1) in the image's own coordinates. Inside the
// image it is a view of the image's pixels; otherwise a new three-channel
// 8-bit image, black outside the image (a one-channel image is spread over
// all three channels; other types throw). An empty or inverted region gives
// an empty Mat.
cv::Mat region_with_black_fill(const cv::Mat& image, int x0, int y0, int x1, int y1);

// The same region resized to `size` with the OpenCV `interpolation` flag,
// standing for the resize of the whole black-filled region without building
// its black.
// - Any flag: exact when the region lies inside the image, or is no larger
//   than the image and the output together (then built whole).
// - Otherwise the result has three 8-bit channels. With INTER_AREA, the
//   callers' flag, and a region a whole number of times the output on each
//   axis, it is exact off the output pixels the image's edges fall in and
//   within one value on them. At other scales no bound is stated, on photos
//   as on noise: a piece whose cuts miss the canvas grid is resized at its
//   own scale, a little off the region's, so its values drift throughout it
//   and the image's edge may move by up to half a canvas pixel (an edge
//   pixel the image covers by less may read black). Measured off the edge
//   pixels on photos and on noise, 4800 cases each of random regions, of
//   letterboxes and zooms, and of regions smaller than the output on one
//   axis: up to 49 values on photos and 93 on noise, and up to 255 on the
//   last. Other flags have no stated bound.
// - Memory follows the image and the output while on one axis an output
//   pixel covers less of the region than the image does (any letterbox, any
//   zoom within the settings' range); beyond, the piece holding the image
//   grows with the image's side times that scale.
cv::Mat resized_region_with_black_fill(const cv::Mat& image, int x0, int y0, int x1, int y1,
                                       cv::Size size, int interpolation);

// The image as three 8-bit channels: itself when it already is, a grey image
// spread over three channels; any other type throws std::invalid_argument.
cv::Mat as_three_channels(const cv::Mat& image);

// The steps the box crops share. The box sides (left and top inclusive,
// right and bottom exclusive) may be fractional and may leave the image.
// Each side's overhang, rounded down, is its number of black columns or rows;
// the sides are clamped to the image and the bounds rounded down on the
// canvas so formed. Bounds that meet or cross (a degenerate or inverted box)
// give an empty Mat, the callers' failure path.
cv::Mat crop_box_with_black_fill(const cv::Mat& image, double leftX, double topY, double rightX,
                                 double btmY);

}  // namespace quorvane::imaging
