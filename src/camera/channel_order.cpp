/*
 * Reverses the channel order of a non-empty image and throws on an empty one.
 */
#include "camera/channel_order.h"

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

namespace quorvane::camera {

cv::Mat reversed_channels(const cv::Mat& image) {
  if (image.empty()) throw std::invalid_argument("no image to reorder");
  cv::Mat reversed;
  if (image.channels() == 3) {
    cv::cvtColor(image, reversed, cv::COLOR_BGR2RGB);
    return reversed;
  }
  // Any other channel count is split into planes, which are reversed and merged, so a
  // single-channel image keeps its content.
  std::vector<cv::Mat> planes;
  cv::split(image, planes);
  std::reverse(planes.begin(), planes.end());
  cv::merge(planes, reversed);
  return reversed;
}

}  // namespace quorvane::camera
