#pragma once

// Camera frames travel in R, G, B order while OpenCV captures and reads in
// B, G, R: this reverses the channel axis of a frame, whatever its depth.

#include <opencv2/core/mat.hpp>

namespace quorvane::camera {

cv::Mat reversed_channels(const cv::Mat& image);

}  // namespace quorvane::camera
