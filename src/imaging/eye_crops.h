#pragma once

// Eye-region inputs cut from a face: the eye-levelled crop the eyes-only
// embedding networks take, and an earlier eye-and-nose crop kept beside it.

#include <opencv2/core.hpp>

namespace quorvane::imaging {

// Turns the whole image so the eye line is level, then cuts a rectangle
// around the turned eyes' midpoint: `bbox_width` x (1 - `bbox_size_margin_ratio`)
// wide, of the output aspect, with `btm_portion_ratio` of its height below
// the eye line; black where it leaves the turned image; resized with area
// interpolation. Eyes with the same x, or a rectangle too small to resize,
// give an empty Mat. The order of the two eyes does not matter.
cv::Mat get_eye_centered_rectangle_image_from_keypoints_with_reference_to_bbox_width(
    const cv::Mat& ori_image, double bbox_width, double bbox_size_margin_ratio, double left_eye_x,
    double left_eye_y, double right_eye_x, double right_eye_y, int out_image_width,
    int out_image_height, double btm_portion_ratio);

// The region whose bottom lies between the nose and the eye line
// (`nose_eye_cut_off_ratio` 0 at the nose, 1 on the eye line) and whose top
// lies `top_to_btm_ratio` times that distance above the eye line (taken from
// the left eye), of the output aspect and centred between the eyes; black
// where it leaves the image; resized bilinearly. `right_eye_y` is not used.
// A region of negative size throws; one of zero size makes the resize throw.
cv::Mat get_centered_eyes_image_not_used(const cv::Mat& ori_image, double left_eye_x,
                                         double left_eye_y, double right_eye_x, double right_eye_y,
                                         double nose_y, int out_image_width, int out_image_height,
                                         double nose_eye_cut_off_ratio, double top_to_btm_ratio);

}  // namespace quorvane::imaging
