#pragma once

// Whole frames brought to a fixed output size without distortion: a centred
// region of the output's aspect ratio, resized. Sizes are passed height
// first; `interpolation` is an OpenCV flag handed to the resize unchanged.
// Where a region leaves the image, the result stands for the resize of the
// region filled with black, which is never built at the region's size; how
// closely it matches is stated at resized_region_with_black_fill.

#include <opencv2/core.hpp>

namespace quorvane::imaging {

// The largest centred region of the output aspect inside the image, resized.
// An odd cut leaves the smaller half at the top (left).
cv::Mat center_crop_resize_image(const cv::Mat& input_image, int out_img_height, int out_img_width,
                                 int interpolation);

// The centred region of the output aspect inside the image (`is_crop_IN`) or
// enclosing it, scaled about its centre by 1 / `zoom_ratio` and resized; black
// where it leaves the image, with the larger half of an odd border at the top
// (left). With a border the result has three 8-bit channels.
cv::Mat center_crop_resize_zoom_image(bool is_crop_IN, const cv::Mat& input_image,
                                      double zoom_ratio, int out_img_height, int out_img_width,
                                      int interpolation);

// The whole image centred on a black canvas of the output aspect (a
// letterbox), resized. An odd border puts the smaller half at the top (left).
// The result always has three 8-bit channels.
cv::Mat center_expand_resize_image(const cv::Mat& input_image, int out_img_height,
                                   int out_img_width, int interpolation);

}  // namespace quorvane::imaging
