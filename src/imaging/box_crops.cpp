/*
 * Turns a detector box into a crop, usually resized. read_box checks and unpacks the first four
 * values. The public functions then move the sides by margins and to the output's aspect. crop
 * hands the sides to crop_box_with_black_fill, which fills black where they leave the image, and
 * resized scales the result. Sides stay doubles until the crop, so half pixels from even splits
 * reach it and are rounded down there.
 */
#include "imaging/box_crops.h"

#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "imaging/black_fill.h"
#include "imaging/whole_numbers.h"

namespace quorvane::imaging {
namespace {

// Sides in the image's pixel coordinates: left and top inclusive, right and bottom exclusive, any
// of them fractional or outside the image.
struct BoxSides {
  double leftX;
  double topY;
  double rightX;
  double btmY;
};

// Every later step casts these to whole pixels; a NaN or an infinity is
// refused here, before any cast could make it undefined.
BoxSides read_box(std::span<const double> bboxes_leftX_topY_rightX_btmY) {
  // A short row is refused here; values past the fourth are ignored.
  if (bboxes_leftX_topY_rightX_btmY.size() < 4) {
    throw std::invalid_argument("a box needs four values");
  }
  const BoxSides box{bboxes_leftX_topY_rightX_btmY[0], bboxes_leftX_topY_rightX_btmY[1],
                     bboxes_leftX_topY_rightX_btmY[2], bboxes_leftX_topY_rightX_btmY[3]};
  require_finite(box.leftX, "box left x");
  require_finite(box.topY, "box top y");
  require_finite(box.rightX, "box right x");
  require_finite(box.btmY, "box bottom y");
  return box;
}

// Top, bottom and sides moved by shares of the box's own size.
BoxSides ratio_margined(const BoxSides& box, double top_margin_ratio, double btm_margin_ratio,
                        double leftRight_margin_ratio) {
  require_finite(top_margin_ratio, "top margin ratio");
  require_finite(btm_margin_ratio, "bottom margin ratio");
  require_finite(leftRight_margin_ratio, "side margin ratio");
  // Margins are shares of the unmargined box. A 100 x 200 box with top 0.2, bottom 0.1 and side
  // 0.1 moves left by -10, right by +10, top by -40 and bottom by +20; a negative share moves a
  // side inwards.
  const double box_width = box.rightX - box.leftX;
  const double box_height = box.btmY - box.topY;
  const double leftRight_margin = box_width * leftRight_margin_ratio;
  const double top_margin = box_height * top_margin_ratio;
  const double btm_margin = box_height * btm_margin_ratio;
  return BoxSides{box.leftX - leftRight_margin, box.topY - top_margin,
                  box.rightX + leftRight_margin, box.btmY + btm_margin};
}

// Every path crops through the same black-filled routine, so an inverted or degenerate box comes
// back as an empty Mat.
cv::Mat crop(const cv::Mat& ori_image, const BoxSides& extended) {
  return crop_box_with_black_fill(ori_image, extended.leftX, extended.topY, extended.rightX,
                                  extended.btmY);
}

// With fx and fy zero the size alone sets the scale; an empty crop makes cv::resize throw, which
// is how a degenerate box surfaces here.
cv::Mat resized(const cv::Mat& cropped_img, int out_image_width, int out_image_height,
                int interpolation) {
  cv::Mat resized_cropped_image;
  cv::resize(cropped_img, resized_cropped_image, cv::Size(out_image_width, out_image_height), 0, 0,
             interpolation);
  return resized_cropped_image;
}

}  // namespace

cv::Mat get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
    const cv::Mat& ori_image, std::span<const double> bboxes_leftX_topY_rightX_btmY,
    double top_margin_ratio, double btm_margin_ratio, double leftRight_margin_ratio,
    int out_image_width, int out_image_height, int interpolation) {
  require_output_size(out_image_width, out_image_height);
  const double final_image_WH_ratio =
      static_cast<double>(out_image_width) / static_cast<double>(out_image_height);
  BoxSides extended = ratio_margined(read_box(bboxes_leftX_topY_rightX_btmY), top_margin_ratio,
                                     btm_margin_ratio, leftRight_margin_ratio);
  const double temp_bbox_width = extended.rightX - extended.leftX;
  const double temp_bbox_height = extended.btmY - extended.topY;
  // Height is kept and width set from it. A margined 120 x 260 box for a 96 x 128 output (ratio
  // 0.75) targets 195, so delta is 75 and each side moves out 37.5. A box wider than the target
  // gets a negative delta, and both sides move in.
  const int target_temp_bbox_width = truncate_to_int(temp_bbox_height * final_image_WH_ratio);
  // Exact halves: an odd change leaves both sides on half pixels.
  const double delta_width = target_temp_bbox_width - temp_bbox_width;
  extended.rightX = extended.rightX + delta_width / 2;
  extended.leftX = extended.leftX - delta_width / 2;
  return resized(crop(ori_image, extended), out_image_width, out_image_height, interpolation);
}

cv::Mat get_crop_and_resize_no_additional_margin_fitByExpandSides(
    const cv::Mat& ori_image, std::span<const double> bboxes_leftX_topY_rightX_btmY,
    int out_image_width, int out_image_height, int interpolation) {
  require_output_size(out_image_width, out_image_height);
  const BoxSides box = read_box(bboxes_leftX_topY_rightX_btmY);
  const double bbox_width = box.rightX - box.leftX;
  const double bbox_height = box.btmY - box.topY;
  // The aspect below divides by the height.
  if (bbox_height == 0.0) throw std::invalid_argument("box of zero height has no aspect ratio");
  const double bbox_WH_ratio = bbox_width / bbox_height;
  const double output_WH_ratio =
      static_cast<double>(out_image_width) / static_cast<double>(out_image_height);

  double intermediate_width = 0.0;
  double intermediate_height = 0.0;
  // The axis too short for the output aspect grows and the other is kept. A 100 x 50 box for a
  // square output has ratio 2 > 1, so it becomes 100 x 100, with 25 rows added above and below.
  if (bbox_WH_ratio > output_WH_ratio) {
    intermediate_width = bbox_width;
    intermediate_height = bbox_width / output_WH_ratio;
  } else {
    intermediate_width = bbox_height * output_WH_ratio;
    intermediate_height = bbox_height;
  }
  // Whole pixels per side: the grown axis may fall up to two pixels short of
  // the exact aspect, which the resize absorbs.
  const int halve_delta_width = truncate_to_int((intermediate_width - bbox_width) / 2);
  const int halve_delta_height = truncate_to_int((intermediate_height - bbox_height) / 2);
  const BoxSides extended{box.leftX - halve_delta_width, box.topY - halve_delta_height,
                          box.rightX + halve_delta_width, box.btmY + halve_delta_height};
  return resized(crop(ori_image, extended), out_image_width, out_image_height, interpolation);
}

cv::Mat get_crop_and_resize_ratioMargined_squareByExpandSides(
    const cv::Mat& ori_image, std::span<const double> bboxes_leftX_topY_rightX_btmY,
    double top_margin_ratio, double btm_margin_ratio, double leftRight_margin_ratio,
    int out_image_size, int interpolation) {
  BoxSides extended = ratio_margined(read_box(bboxes_leftX_topY_rightX_btmY), top_margin_ratio,
                                     btm_margin_ratio, leftRight_margin_ratio);
  const double temp_bbox_width = extended.rightX - extended.leftX;
  const double temp_bbox_height = extended.btmY - extended.topY;
  // Width is brought to the margined height with no whole-pixel step: a 120 x 150 box gains 15
  // columns per side and becomes 150 x 150, while a wider box narrows the same way.
  const double delta_width = temp_bbox_height - temp_bbox_width;
  extended.rightX = extended.rightX + delta_width / 2;
  extended.leftX = extended.leftX - delta_width / 2;
  const cv::Mat cropped_img = crop(ori_image, extended);
  require_output_size(out_image_size, out_image_size);
  return resized(cropped_img, out_image_size, out_image_size, interpolation);
}

cv::Mat get_crop_ratio_margined_image(const cv::Mat& ori_image,
                                      std::span<const double> bboxes_leftX_topY_rightX_btmY,
                                      double total_margin_ratio) {
  require_finite(total_margin_ratio, "total margin ratio");
  const BoxSides box = read_box(bboxes_leftX_topY_rightX_btmY);
  const double box_width = box.rightX - box.leftX;
  const double box_height = box.btmY - box.topY;
  // The ratio is the total growth per axis, split evenly: 0.5 on a 100 x 80 box adds 25 columns
  // and 20 rows per side, giving 150 x 120.
  const double total_horizontal_margin = box_width * total_margin_ratio;
  const double total_vertical_margin = box_height * total_margin_ratio;
  const double left_right_margin = total_horizontal_margin / 2;
  const double up_down_margin = total_vertical_margin / 2;
  const BoxSides extended{box.leftX - left_right_margin, box.topY - up_down_margin,
                          box.rightX + left_right_margin, box.btmY + up_down_margin};
  return crop(ori_image, extended);
}

cv::Mat get_crop_and_resize_ratio_margined_image(
    const cv::Mat& ori_image, std::span<const double> bboxes_leftX_topY_rightX_btmY,
    double total_margin_ratio, int out_image_size) {
  const cv::Mat cropped_img =
      get_crop_ratio_margined_image(ori_image, bboxes_leftX_topY_rightX_btmY, total_margin_ratio);
  require_output_size(out_image_size, out_image_size);
  // Interpolation is fixed here; the other resizing paths take it from the caller.
  return resized(cropped_img, out_image_size, out_image_size, cv::INTER_LINEAR);
}

}  // namespace quorvane::imaging
