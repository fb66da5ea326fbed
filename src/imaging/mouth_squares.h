#pragma once

// The mouth network's input for one face, cut around its two mouth corners.

#include <opencv2/core.hpp>

namespace quorvane::imaging {

// A square box as wide as the mouth plus `side_to_mouth_width_ratio` of it on
// each side, centred vertically on the corners, cut out (black where it
// leaves the image) and resized to the output size. A mouth narrower than
// `minimum_mouth_dim` (a right corner left of the left one included) gives an
// empty Mat, which callers test for.
cv::Mat get_square_mouth_images_from_keypoints(const cv::Mat& ori_image, double mouth_left_x,
                                               double mouth_left_y, double mouth_right_x,
                                               double mouth_right_y, int out_image_width,
                                               int out_image_height,
                                               double side_to_mouth_width_ratio,
                                               int minimum_mouth_dim, int interpolation);

}  // namespace quorvane::imaging
