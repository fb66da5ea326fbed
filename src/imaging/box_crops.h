#pragma once

// Face and mouth boxes cut out of a frame, black where they leave it, for the
// network inputs and the stored sample images.
//
// A box `bboxes_leftX_topY_rightX_btmY` is a row of at least four values read
// by position (left x, top y, right x, bottom y, in pixels; further values
// such as a confidence are ignored). Its width and height are plain
// differences, with no +1. Fewer than four values, or a value that is not
// finite, throws std::invalid_argument. Sizes are passed width first;
// `interpolation` is an OpenCV flag handed to the final resize unchanged.
// A crop left empty by a degenerate box makes the resize throw.

#include <opencv2/core.hpp>
#include <span>

namespace quorvane::imaging {

// Moves the top, bottom and sides by shares of the box size (negative shares
// move inwards), then widens or narrows both sides evenly to the output
// aspect, and resizes.
cv::Mat get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
    const cv::Mat& ori_image, std::span<const double> bboxes_leftX_topY_rightX_btmY,
    double top_margin_ratio, double btm_margin_ratio, double leftRight_margin_ratio,
    int out_image_width, int out_image_height, int interpolation);

// Grows one axis of the box evenly on both sides, by whole pixels, to the
// output aspect, and resizes. A box of zero height throws.
cv::Mat get_crop_and_resize_no_additional_margin_fitByExpandSides(
    const cv::Mat& ori_image, std::span<const double> bboxes_leftX_topY_rightX_btmY,
    int out_image_width, int out_image_height, int interpolation);

// As the margined crop above, but made square before the resize to
// `out_image_size` x `out_image_size`.
cv::Mat get_crop_and_resize_ratioMargined_squareByExpandSides(
    const cv::Mat& ori_image, std::span<const double> bboxes_leftX_topY_rightX_btmY,
    double top_margin_ratio, double btm_margin_ratio, double leftRight_margin_ratio,
    int out_image_size, int interpolation);

// The box enlarged by `total_margin_ratio` of its size (half on each side),
// not resized. Inside the image the result is a view of its pixels. A
// degenerate or inverted box gives an empty Mat.
cv::Mat get_crop_ratio_margined_image(const cv::Mat& ori_image,
                                      std::span<const double> bboxes_leftX_topY_rightX_btmY,
                                      double total_margin_ratio);

// That crop stretched to `out_image_size` x `out_image_size`, bilinear.
cv::Mat get_crop_and_resize_ratio_margined_image(
    const cv::Mat& ori_image, std::span<const double> bboxes_leftX_topY_rightX_btmY,
    double total_margin_ratio, int out_image_size);

}  // namespace quorvane::imaging
