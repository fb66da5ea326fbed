#pragma once

// Opens a video file or an image sequence ("frames/%03d.png") for reading with
// the file back ends only, never a streaming framework: those probe devices
// and plug-ins that have nothing to do with a file.

#include <opencv2/videoio.hpp>
#include <string>

namespace quorvane::platform {

// The capture may come back not opened.
cv::VideoCapture open_video_file(const std::string& path);

}  // namespace quorvane::platform
