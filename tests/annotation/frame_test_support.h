#pragma once

// What the frame annotation tests share: the shipped settings, frames to draw
// on, the colours and odd numbers they draw with, and a pixel-for-pixel
// comparison that says where two frames differ.

#include <gtest/gtest.h>

#include <limits>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace quorvane::annotation::testing {

inline const cv::Scalar kGreen(0, 255, 0), kWhite(255, 255, 255), kRed(0, 0, 255), kBlue(255, 0, 0),
    kDark(20, 20, 20), kBlack(0, 0, 0), kYellow(0, 255, 255), kMagenta(255, 0, 255),
    kCyan(255, 255, 0), kGrey(100, 100, 100), kLightGrey(180, 180, 180);
inline constexpr int kSimplex = cv::FONT_HERSHEY_SIMPLEX;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A frame of one dull colour, so that every drawn pixel shows.
inline cv::Mat blank_frame(int width, int height) {
  return cv::Mat(height, width, CV_8UC3, cv::Scalar(40, 50, 60));
}

inline ::testing::AssertionResult same_pixels(const cv::Mat& actual, const cv::Mat& expected) {
  if (actual.size() != expected.size() || actual.type() != expected.type())
    return ::testing::AssertionFailure() << "frames differ in size or type";
  int differing = 0;
  cv::Point first(-1, -1);
  for (int y = 0; y < actual.rows; ++y)
    for (int x = 0; x < actual.cols; ++x)
      if (actual.at<cv::Vec3b>(y, x) != expected.at<cv::Vec3b>(y, x)) {
        if (differing++ == 0) first = {x, y};
      }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << differing << " pixels differ, the first at (" << first.x << ", " << first.y
         << "): drawn " << actual.at<cv::Vec3b>(first) << ", expected "
         << expected.at<cv::Vec3b>(first);
}

inline cv::Size measured(const std::string& text, double scale) {
  int baseline = 0;
  return cv::getTextSize(text, cv::FONT_HERSHEY_SIMPLEX, scale, 1, &baseline);
}

// A text on a filled background, as every label is drawn: strip, then text.
inline void text_on_strip(cv::Mat& frame, const std::string& text, cv::Point origin,
                          cv::Point strip_from, cv::Point strip_to, double scale,
                          cv::Scalar text_colour, cv::Scalar strip_colour) {
  cv::rectangle(frame, strip_from, strip_to, strip_colour, cv::FILLED);
  cv::putText(frame, text, origin, cv::FONT_HERSHEY_SIMPLEX, scale, text_colour, 1);
}

// The frame labels as the shipped drawing settings draw them: black on white.
inline void camid_label(cv::Mat& m, const std::string& text) {
  const cv::Size s = measured(text, 0.6);
  text_on_strip(m, text, {0, m.rows - 3}, {0, m.rows - s.height - 5}, {s.width, m.rows}, 0.6,
                cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255));
}

inline void fps_label(cv::Mat& m, const std::string& text) {
  const cv::Size s = measured(text, 0.6);
  const int x = m.cols - s.width;
  text_on_strip(m, text, {x, m.rows - 3}, {x, m.rows - 3 - s.height}, {m.cols, m.rows - 1}, 0.6,
                cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255));
}

inline void camera_type_label(cv::Mat& m, const std::string& text, int x0) {
  const cv::Size s = measured(text, 0.6);
  text_on_strip(m, text, {x0, s.height}, {x0, 0}, {x0 + s.width - 2, s.height + 2}, 0.6,
                cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255));
}

}  // namespace quorvane::annotation::testing
