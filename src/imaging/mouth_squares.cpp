/*
 * Validates the corner keypoints and the side ratio, builds a square box around the mouth from
 * them and passes that box to get_crop_and_resize_no_additional_margin_fitByExpandSides, whose
 * result is returned unchanged.
 */
#include "imaging/mouth_squares.h"

#include <array>

#include "imaging/box_crops.h"
#include "imaging/whole_numbers.h"

namespace quorvane::imaging {

cv::Mat get_square_mouth_images_from_keypoints(const cv::Mat& ori_image, double mouth_left_x,
                                               double mouth_left_y, double mouth_right_x,
                                               double mouth_right_y, int out_image_width,
                                               int out_image_height,
                                               double side_to_mouth_width_ratio,
                                               int minimum_mouth_dim, int interpolation) {
  require_finite(mouth_left_x, "mouth left x");
  require_finite(mouth_left_y, "mouth left y");
  require_finite(mouth_right_x, "mouth right x");
  require_finite(mouth_right_y, "mouth right y");
  require_finite(side_to_mouth_width_ratio, "mouth side ratio");

  // Only the horizontal distance counts; a tilted mouth is not measured longer.
  const double this_mouth_width = mouth_right_x - mouth_left_x;
  const int this_mouth_center_Y = truncate_to_int((mouth_left_y + mouth_right_y) / 2);
  // Compared as doubles, so a width of 9.9 against a minimum of 10 is refused, and so is any
  // negative width.
  if (this_mouth_width < minimum_mouth_dim) return {};

  // Example: corners at x 100 and 140, y 200 and 210, ratio 0.25 give width 40, margin 10, side
  // 60, half 30 and centre 205, so the box is (90, 175, 150, 235), 60 by 60. The horizontal sides
  // keep the corners' fractions while the vertical ones are whole, so with fractional corners the
  // box is square only to within a pixel.
  const int mouth_bbox_hor_side_margin =
      truncate_to_int(side_to_mouth_width_ratio * this_mouth_width);
  const double mouth_bbox_dim = this_mouth_width + 2 * mouth_bbox_hor_side_margin;
  const int half_dim = truncate_to_int(mouth_bbox_dim / 2);
  const std::array<double, 4> mouth_bbox{
      mouth_left_x - mouth_bbox_hor_side_margin,
      static_cast<double>(this_mouth_center_Y) - half_dim,
      mouth_right_x + mouth_bbox_hor_side_margin,
      static_cast<double>(this_mouth_center_Y) + half_dim,
  };
  return get_crop_and_resize_no_additional_margin_fitByExpandSides(
      ori_image, mouth_bbox, out_image_width, out_image_height, interpolation);
}

}  // namespace quorvane::imaging
