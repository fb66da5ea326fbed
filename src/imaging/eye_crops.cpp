/*
 * Cuts an eye-centred rectangle for a fixed output size. The main function levels the eye line by
 * rotating the whole frame about its centre and carries both eye points through the same turn. It
 * then places a box of the output aspect about their midpoint, sized from the face box width, and
 * crops it with black fill before an area resize. An equal eye x or a failed resize gives an empty
 * Mat. The second function skips the rotation and bounds its region by the eyes and the nose.
 */
#include "imaging/eye_crops.h"

#include <cmath>
#include <exception>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <string>

#include "imaging/black_fill.h"
#include "imaging/point_rotation.h"
#include "imaging/whole_numbers.h"
#include "runtime/debug.h"
#include "runtime/shown_text.h"

namespace quorvane::imaging {

cv::Mat get_eye_centered_rectangle_image_from_keypoints_with_reference_to_bbox_width(
    const cv::Mat& ori_image, double bbox_width, double bbox_size_margin_ratio, double left_eye_x,
    double left_eye_y, double right_eye_x, double right_eye_y, int out_image_width,
    int out_image_height, double btm_portion_ratio) {
  require_finite(left_eye_x, "left eye x");
  require_finite(left_eye_y, "left eye y");
  require_finite(right_eye_x, "right eye x");
  require_finite(right_eye_y, "right eye y");
  // No slope to level: nothing to cut.
  if (right_eye_x == left_eye_x) return {};
  require_finite(bbox_width, "box width");
  require_finite(bbox_size_margin_ratio, "box size margin ratio");
  require_finite(btm_portion_ratio, "bottom portion ratio");
  require_output_size(out_image_width, out_image_height);

  const int h = ori_image.rows;
  const int w = ori_image.cols;
  const double out_WH_ratio =
      static_cast<double>(out_image_width) / static_cast<double>(out_image_height);
  // A positive margin ratio shrinks the width: a box 200 wide with ratio 0.1 gives 180, and a 128
  // x 64 output (ratio 2) then gives a height of 90.
  const int temp_crop_width = truncate_to_int(bbox_width * (1 - bbox_size_margin_ratio));
  const int temp_crop_height = truncate_to_int(temp_crop_width / out_WH_ratio);

  // atan, unlike atan2, keeps the angle within plus or minus 90 degrees, so eyes given in swapped
  // order are still levelled, not turned over. For a left eye at (100, 120) and a right eye at
  // (200, 100), the slope is 0.2, about 0.197 rad. rot_angle_deg is then about -11.3, which OpenCV
  // applies as a clockwise turn that lowers the right eye.
  const double eye_angle_rad = std::atan((left_eye_y - right_eye_y) / (right_eye_x - left_eye_x));
  const double rot_angle_deg = (-eye_angle_rad) * 180 / std::numbers::pi;

  // The image turns about its exact centre, the eyes about the whole-pixel
  // one; for odd sizes the two differ by half a pixel, which is kept.
  const cv::Point2f center(static_cast<float>(w / 2.0), static_cast<float>(h / 2.0));
  const cv::Mat M = cv::getRotationMatrix2D(center, rot_angle_deg, 1.0);
  cv::Mat rotated_img;
  // The output keeps the frame's size, so corners turned past it are lost and uncovered areas take
  // warpAffine's default constant border, black.
  cv::warpAffine(ori_image, rotated_img, M, cv::Size(w, h));

  // The eyes move through the same angle so they land on their pixels in rotated_img.
  const auto [rotated_left_eye_x, rotated_left_eye_y] =
      rotate_coor_at_center(w, h, left_eye_x, left_eye_y, rot_angle_deg);
  const auto [rotated_right_eye_x, rotated_right_eye_y] =
      rotate_coor_at_center(w, h, right_eye_x, right_eye_y, rot_angle_deg);
  const int rotated_center_eyes_x =
      truncate_to_int((static_cast<double>(rotated_left_eye_x) + rotated_right_eye_x) / 2);
  const int rotated_center_eyes_y =
      truncate_to_int((static_cast<double>(rotated_left_eye_y) + rotated_right_eye_y) / 2);

  // The box is 2 * half_width wide. Its height is split by btm_portion_ratio: with 90 rows and
  // 0.6, 36 lie above the eye midpoint and 54 below.
  const int half_width = truncate_to_int(temp_crop_width / 2.0);
  const double extended_bbox_leftX = static_cast<double>(rotated_center_eyes_x) - half_width;
  const double extended_bbox_rightX = static_cast<double>(rotated_center_eyes_x) + half_width;
  const double extended_bbox_topY = static_cast<double>(rotated_center_eyes_y) -
                                    truncate_to_int(temp_crop_height * (1 - btm_portion_ratio));
  const double extended_bbox_btmY = static_cast<double>(rotated_center_eyes_y) +
                                    truncate_to_int(temp_crop_height * btm_portion_ratio);
  const cv::Mat cropped_img =
      crop_box_with_black_fill(rotated_img, extended_bbox_leftX, extended_bbox_topY,
                               extended_bbox_rightX, extended_bbox_btmY);

  // cv::Exception derives from std::exception, so an OpenCV failure is caught here and becomes the
  // same empty Mat as the early return.
  try {
    cv::Mat resized_cropped_image;
    cv::resize(cropped_img, resized_cropped_image, cv::Size(out_image_width, out_image_height), 0,
               0, cv::INTER_AREA);
    return resized_cropped_image;
  } catch (const std::exception& error) {
    // In practice a rectangle with no rows or columns: a face too small.
    runtime::debug_line(
        "imaging", "Resize rotated image encounter error : " + runtime::shown_error(error.what()));
    return {};
  }
}

cv::Mat get_centered_eyes_image_not_used(const cv::Mat& ori_image, double left_eye_x,
                                         double left_eye_y, double right_eye_x, double right_eye_y,
                                         double nose_y, int out_image_width, int out_image_height,
                                         double nose_eye_cut_off_ratio, double top_to_btm_ratio) {
  static_cast<void>(right_eye_y);  // the eye line is taken from the left eye alone
  // Only a zero height is refused here, because it is divided by next; the full size check waits
  // until just before the resize.
  if (out_image_height == 0) throw std::invalid_argument("output height is zero");
  const double out_WH_ratio =
      static_cast<double>(out_image_width) / static_cast<double>(out_image_height);

  // With the left eye at y 100, the nose at 160 and cut-off 0.5, the bottom is 130. A top_to_btm
  // of 1.0 then puts the top 30 above the eye, at 70, for a height of 60.
  const int source_max_y = truncate_to_int(nose_y - (nose_y - left_eye_y) * nose_eye_cut_off_ratio);
  const int source_min_y =
      truncate_to_int(left_eye_y - (source_max_y - left_eye_y) * top_to_btm_ratio);
  const int source_height = truncate_to_int(static_cast<double>(source_max_y) - source_min_y);

  // A 2:1 output then gives a width of 120, starting 60 columns left of the eyes' midpoint.
  const int source_width = truncate_to_int(source_height * out_WH_ratio);
  const int center_eye_x = truncate_to_int((left_eye_x + right_eye_x) / 2);
  const int source_min_x = truncate_to_int(center_eye_x - source_width / 2.0);
  const int source_max_x = truncate_to_int(static_cast<double>(source_min_x) + source_width);
  if (source_height < 0 || source_width < 0) {
    throw std::invalid_argument("eye region of negative size");
  }

  // The whole region, black outside the image. Cut back to the image by
  // edge-minus-one bounds instead, the image's last row and column would
  // always turn black when the region reached them.
  const cv::Mat target_image =
      region_with_black_fill(ori_image, source_min_x, source_min_y, source_max_x, source_max_y);
  require_output_size(out_image_width, out_image_height);
  cv::Mat resized_image;
  cv::resize(target_image, resized_image, cv::Size(out_image_width, out_image_height), 0, 0,
             cv::INTER_LINEAR);
  return resized_image;
}

}  // namespace quorvane::imaging
