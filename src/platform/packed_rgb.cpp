#include "platform/packed_rgb.h"

#include <libcamera/formats.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/board_camera.h"

namespace quorvane::platform {

namespace {

const libcamera::PixelFormat formats[] = {libcamera::formats::BGR888, libcamera::formats::RGB888,
                                          libcamera::formats::XBGR8888,
                                          libcamera::formats::XRGB8888};

}  // namespace

std::span<const libcamera::PixelFormat> readable_formats() {
  return formats;
}

bool is_readable_format(const libcamera::PixelFormat& format) {
  return std::find(std::begin(formats), std::end(formats), format) != std::end(formats);
}

void packed_to_rgb(const libcamera::PixelFormat& format, std::span<const std::uint8_t> frame,
                   std::size_t stride, cv::Mat& output) {
  // libcamera names packed formats after DRM fourccs, which spell a pixel as a
  // little-endian word from its most significant byte, so the bytes in memory
  // run against the name: BGR888 is R, G, B; RGB888 is B, G, R; XBGR8888 is
  // R, G, B, X; XRGB8888 is B, G, R, X.
  int source_type = CV_8UC3;
  int conversion = -1;  // none: the bytes are already R, G, B
  if (format == libcamera::formats::RGB888)
    conversion = cv::COLOR_BGR2RGB;
  else if (format == libcamera::formats::XBGR8888)
    source_type = CV_8UC4, conversion = cv::COLOR_RGBA2RGB;
  else if (format == libcamera::formats::XRGB8888)
    source_type = CV_8UC4, conversion = cv::COLOR_BGRA2RGB;
  else if (format != libcamera::formats::BGR888)
    throw CameraError("the camera's pixel format " + format.toString() + " cannot be read");

  if (output.type() != CV_8UC3 || !output.isContinuous() || output.empty())
    throw CameraError("the output buffer is no R, G, B frame");
  const std::size_t row_bytes = static_cast<std::size_t>(output.cols) * CV_ELEM_SIZE(source_type);
  const std::size_t needed = stride * static_cast<std::size_t>(output.rows - 1) + row_bytes;
  if (stride < row_bytes || frame.size() < needed)
    throw CameraError("the camera's frame is too small for " + std::to_string(output.cols) + "x" +
                      std::to_string(output.rows));

  const cv::Mat source(output.rows, output.cols, source_type,
                       const_cast<std::uint8_t*>(frame.data()), stride);
  const uchar* const data = output.data;
  if (conversion < 0)
    source.copyTo(output);
  else
    cv::cvtColor(source, output, conversion);
  // The caller's buffer is the frame; a reallocated one would be lost.
  if (output.data != data) throw CameraError("the output buffer was replaced");
}

}  // namespace quorvane::platform
