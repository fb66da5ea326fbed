#include "imaging/center_crops.h"

#include <cmath>
#include <stdexcept>

#include "imaging/black_fill.h"
#include "imaging/whole_numbers.h"

namespace quorvane::imaging {
namespace {

void require_image(const cv::Mat& input_image) {
  if (input_image.empty()) throw std::invalid_argument("empty input image");
}

}  // namespace

cv::Mat center_crop_resize_image(const cv::Mat& input_image, int out_img_height, int out_img_width,
                                 int interpolation) {
  require_output_size(out_img_width, out_img_height);
  require_image(input_image);
  const int ori_img_height = input_image.rows;
  const int ori_img_width = input_image.cols;
  const double input_image_WH_ratio = static_cast<double>(ori_img_width) / ori_img_height;
  const double out_image_WH_ratio = static_cast<double>(out_img_width) / out_img_height;

  int temp_image_height = 0;
  int temp_image_width = 0;
  int temp_image_start_y = 0;
  int temp_image_start_x = 0;
  if (input_image_WH_ratio > out_image_WH_ratio) {
    temp_image_height = ori_img_height;
    temp_image_width = truncate_to_int(ori_img_height * out_image_WH_ratio);
    temp_image_start_x = floor_to_int((ori_img_width - temp_image_width) / 2.0);
  } else {
    temp_image_width = ori_img_width;
    temp_image_height = truncate_to_int(ori_img_width / out_image_WH_ratio);
    temp_image_start_y = floor_to_int((ori_img_height - temp_image_height) / 2.0);
  }
  return resized_region_with_black_fill(
      input_image, temp_image_start_x, temp_image_start_y, temp_image_start_x + temp_image_width,
      temp_image_start_y + temp_image_height, {out_img_width, out_img_height}, interpolation);
}

cv::Mat center_crop_resize_zoom_image(bool is_crop_IN, const cv::Mat& input_image,
                                      double zoom_ratio, int out_img_height, int out_img_width,
                                      int interpolation) {
  require_finite(zoom_ratio, "zoom ratio");
  if (zoom_ratio == 0.0) throw std::invalid_argument("zoom ratio is zero");
  require_output_size(out_img_width, out_img_height);
  require_image(input_image);
  const int ori_img_height = input_image.rows;
  const int ori_img_width = input_image.cols;
  const double input_image_WH_ratio = static_cast<double>(ori_img_width) / ori_img_height;
  const double out_image_WH_ratio = static_cast<double>(out_img_width) / out_img_height;

  // The side copied from the image is set first; the other is derived from it.
  const bool input_wider = input_image_WH_ratio > out_image_WH_ratio;
  double temp_crop_height = 0.0;
  double temp_crop_width = 0.0;
  if (is_crop_IN == input_wider) {
    temp_crop_height = ori_img_height;
    temp_crop_width = temp_crop_height * out_image_WH_ratio;
  } else {
    temp_crop_width = ori_img_width;
    temp_crop_height = temp_crop_width / out_image_WH_ratio;
  }

  const int final_crop_width = truncate_to_int(temp_crop_width / zoom_ratio);
  const int final_crop_height = truncate_to_int(temp_crop_height / zoom_ratio);
  const int final_crop_start_y =
      floor_to_int((ori_img_height - static_cast<double>(final_crop_height)) / 2);
  const int final_crop_start_x =
      floor_to_int((ori_img_width - static_cast<double>(final_crop_width)) / 2);

  // A negative start pads that axis with as many black rows (columns) on each
  // side; the region then begins at the canvas's first one, so it is the
  // image region from the negative start onwards, black outside the image.
  // Resized without building that canvas: a wide picture's would be
  // thousands of rows of black, gigabytes for one folder picture.
  return resized_region_with_black_fill(
      input_image, final_crop_start_x, final_crop_start_y, final_crop_start_x + final_crop_width,
      final_crop_start_y + final_crop_height, {out_img_width, out_img_height}, interpolation);
}

cv::Mat center_expand_resize_image(const cv::Mat& input_image, int out_img_height,
                                   int out_img_width, int interpolation) {
  require_output_size(out_img_width, out_img_height);
  require_image(input_image);
  const cv::Mat three_channel_image = as_three_channels(input_image);
  const int ori_img_height = input_image.rows;
  const int ori_img_width = input_image.cols;
  const double input_image_WH_ratio = static_cast<double>(ori_img_width) / ori_img_height;
  const double out_image_WH_ratio = static_cast<double>(out_img_width) / out_img_height;

  int temp_image_height = ori_img_height;
  int temp_image_width = ori_img_width;
  int temp_image_start_y = 0;
  int temp_image_start_x = 0;
  if (input_image_WH_ratio > out_image_WH_ratio) {
    temp_image_height = truncate_to_int(ori_img_width / out_image_WH_ratio);
    temp_image_start_y = floor_to_int((temp_image_height - ori_img_height) / 2.0);
  } else if (input_image_WH_ratio < out_image_WH_ratio) {
    temp_image_width = truncate_to_int(ori_img_height * out_image_WH_ratio);
    temp_image_start_x = floor_to_int((temp_image_width - ori_img_width) / 2.0);
  }
  // Equal ratios keep the input's own width: deriving it could come out one
  // column short in double precision, and the input would not fit the canvas.

  // The canvas, seen from the image: it starts above and left of the image.
  // It is never built whole; see resized_region_with_black_fill.
  return resized_region_with_black_fill(three_channel_image, -temp_image_start_x,
                                        -temp_image_start_y, temp_image_width - temp_image_start_x,
                                        temp_image_height - temp_image_start_y,
                                        {out_img_width, out_img_height}, interpolation);
}

}  // namespace quorvane::imaging
