/*
 * Tries FFmpeg first, then the image-sequence reader; the returned capture may be unopened.
 */
#include "platform/video_file.h"

namespace quorvane::platform {

cv::VideoCapture open_video_file(const std::string& path) {
  cv::VideoCapture capture;
  if (capture.open(path, cv::CAP_FFMPEG)) return capture;
  capture.open(path, cv::CAP_IMAGES);
  return capture;
}

}  // namespace quorvane::platform
