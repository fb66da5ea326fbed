#include "imaging/black_fill.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "imaging/whole_numbers.h"

namespace quorvane::imaging {
namespace {

int side_length(int from, int to) {
  const std::int64_t length = static_cast<std::int64_t>(to) - from;
  if (length > std::numeric_limits<int>::max()) throw std::out_of_range("region too large");
  return static_cast<int>(length);
}

}  // namespace

cv::Mat as_three_channels(const cv::Mat& image) {
  if (image.type() == CV_8UC3) return image;
  if (image.type() == CV_8UC1) {
    cv::Mat spread;
    cv::cvtColor(image, spread, cv::COLOR_GRAY2BGR);
    return spread;
  }
  throw std::invalid_argument("black fill needs an 8-bit image of one or three channels");
}

cv::Mat region_with_black_fill(const cv::Mat& image, int x0, int y0, int x1, int y1) {
  if (x1 <= x0 || y1 <= y0) return {};
  if (x0 >= 0 && y0 >= 0 && x1 <= image.cols && y1 <= image.rows) {
    return image(cv::Range(y0, y1), cv::Range(x0, x1));
  }
  if (image.type() != CV_8UC3 && image.type() != CV_8UC1) {
    throw std::invalid_argument("black fill needs an 8-bit image of one or three channels");
  }
  cv::Mat region(side_length(y0, y1), side_length(x0, x1), CV_8UC3, cv::Scalar::all(0));
  const int inside_x0 = std::max(x0, 0);
  const int inside_y0 = std::max(y0, 0);
  const int inside_x1 = std::min(x1, image.cols);
  const int inside_y1 = std::min(y1, image.rows);
  if (inside_x1 > inside_x0 && inside_y1 > inside_y0) {
    const cv::Mat source = image(cv::Range(inside_y0, inside_y1), cv::Range(inside_x0, inside_x1));
    as_three_channels(source).copyTo(region(cv::Range(inside_y0 - y0, inside_y1 - y0),
                                            cv::Range(inside_x0 - x0, inside_x1 - x0)));
  }
  return region;
}

cv::Mat crop_box_with_black_fill(const cv::Mat& image, double leftX, double topY, double rightX,
                                 double btmY) {
  const double width = image.cols;
  const double height = image.rows;
  int right_expansion = 0;
  int btm_expansion = 0;
  int left_expansion = 0;
  int top_expansion = 0;
  if (rightX > width) {
    right_expansion = floor_to_int(rightX - width);
    rightX = width;
  }
  if (btmY > height) {
    btm_expansion = floor_to_int(btmY - height);
    btmY = height;
  }
  if (leftX < 0) {
    left_expansion = floor_to_int(-leftX);
    leftX = 0;
  }
  if (topY < 0) {
    top_expansion = floor_to_int(-topY);
    topY = 0;
  }
  // Bounds on the canvas, which holds the image after the left and top fill.
  const int after_expansion_rightX = floor_to_int(rightX + right_expansion + left_expansion);
  const int after_expansion_btmY = floor_to_int(btmY + btm_expansion + top_expansion);
  const int after_expansion_leftX = floor_to_int(leftX);
  const int after_expansion_topY = floor_to_int(topY);
  // Taken as a slice, a right or bottom bound below zero would wrap around to
  // the far side of the canvas, and a left bound past the canvas would read
  // beyond it; such a box crops nothing.
  if (after_expansion_rightX <= after_expansion_leftX ||
      after_expansion_btmY <= after_expansion_topY) {
    return {};
  }
  // Canvas column c shows image column c - left_expansion; likewise rows.
  return region_with_black_fill(
      image, after_expansion_leftX - left_expansion, after_expansion_topY - top_expansion,
      after_expansion_rightX - left_expansion, after_expansion_btmY - top_expansion);
}

}  // namespace quorvane::imaging
