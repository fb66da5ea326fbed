#pragma once

// Scenes for the stand-in detection graphs, which take a bright square for a
// face: where a square must lie to be found at one level of the candidate
// pyramid, the face box the cascade then reports, and frames that hold them.

#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace quorvane::testing {

// The middle two thirds of the box of cell (i, j) at `level` of a pyramid, in
// pixels of the detection image: a face of the stand-in networks.
inline cv::Rect2d face_square(const std::vector<double>& scales, int level, int i, int j) {
  const double s = scales.at(level);
  const double x1 = std::trunc((2 * i + 1) / s), x2 = std::trunc((2 * i + 12) / s);
  const double y1 = std::trunc((2 * j + 1) / s), y2 = std::trunc((2 * j + 12) / s);
  return {x1 + (x2 - x1) / 6, y1 + (y2 - y1) / 6, (x2 - x1) * 2 / 3, (y2 - y1) * 2 / 3};
}

inline cv::Rect2d face_box(const cv::Rect2d& square) {
  return {square.x - square.width / 4, square.y - square.height / 4, square.width * 1.5,
          square.height * 1.5};
}

// A frame with bright squares at `squares` (detection pixels) mapped by
// `scale` and shifted by `offset_x` frame pixels.
inline cv::Mat frame_with(cv::Size size, const std::vector<cv::Rect2d>& squares, double scale,
                          double offset_x = 0) {
  cv::Mat frame(size, CV_8UC3, cv::Scalar::all(0));
  for (const auto& r : squares)
    cv::rectangle(frame,
                  cv::Rect(cv::Point(cvRound(r.x / scale + offset_x), cvRound(r.y / scale)),
                           cv::Point(cvRound((r.x + r.width) / scale + offset_x),
                                     cvRound((r.y + r.height) / scale))),
                  cv::Scalar::all(255), cv::FILLED);
  return frame;
}

}  // namespace quorvane::testing
