#include "platform/packed_rgb.h"

#include <gtest/gtest.h>
#include <libcamera/formats.h>

#include <vector>

#include "platform/board_camera.h"

namespace quorvane::platform {
namespace {

// A 3 x 2 picture with a distinct colour per pixel, as R, G, B.
constexpr int columns = 3;
constexpr int rows = 2;
const cv::Vec3b picture[rows][columns] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                          {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}};

// Writes the picture in a format given by where R, G and B go within a pixel
// of `bytes_per_pixel` bytes; padding bytes and the row gap hold a marker, so
// a copy of either shows.
std::vector<std::uint8_t> frame(int bytes_per_pixel, int r, int g, int b, std::size_t stride) {
  std::vector<std::uint8_t> bytes(stride * rows, 0xEE);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      std::uint8_t* pixel = bytes.data() + y * stride + x * bytes_per_pixel;
      pixel[r] = picture[y][x][0];
      pixel[g] = picture[y][x][1];
      pixel[b] = picture[y][x][2];
    }
  return bytes;
}

TEST(PackedToRgb, EveryReadableFormatGivesTheSamePicture) {
  struct Case {
    libcamera::PixelFormat format;
    int bytes_per_pixel, r, g, b;  // the bytes in memory
  } cases[] = {
      {libcamera::formats::BGR888, 3, 0, 1, 2},
      {libcamera::formats::RGB888, 3, 2, 1, 0},
      {libcamera::formats::XBGR8888, 4, 0, 1, 2},
      {libcamera::formats::XRGB8888, 4, 2, 1, 0},
  };
  ASSERT_EQ(readable_formats().size(), std::size(cases));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.toString());
    EXPECT_TRUE(is_readable_format(c.format));
    for (std::size_t gap : {std::size_t{0}, std::size_t{7}}) {  // packed rows, padded rows
      const std::size_t stride = columns * c.bytes_per_pixel + gap;
      const auto bytes = frame(c.bytes_per_pixel, c.r, c.g, c.b, stride);
      cv::Mat output(rows, columns, CV_8UC3, cv::Scalar::all(0));
      const uchar* const data = output.data;
      packed_to_rgb(c.format, bytes, stride, output);
      EXPECT_EQ(output.data, data) << "the caller's buffer was replaced";
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
          EXPECT_EQ(output.at<cv::Vec3b>(y, x), picture[y][x]) << "at " << x << "," << y;
    }
  }
}

TEST(PackedToRgb, RefusesWhatItCannotReadSafely) {
  const auto bytes = frame(3, 0, 1, 2, columns * 3);
  cv::Mat output(rows, columns, CV_8UC3);
  // A planar format.
  EXPECT_FALSE(is_readable_format(libcamera::formats::YUV420));
  EXPECT_THROW(packed_to_rgb(libcamera::formats::YUV420, bytes, columns * 3, output), CameraError);
  // A frame one byte short, and rows closer than a row's pixels.
  EXPECT_THROW(packed_to_rgb(libcamera::formats::BGR888, std::span(bytes).first(bytes.size() - 1),
                             columns * 3, output),
               CameraError);
  EXPECT_THROW(packed_to_rgb(libcamera::formats::BGR888, bytes, columns * 3 - 1, output),
               CameraError);
  // An output that is no R, G, B buffer.
  cv::Mat grey(rows, columns, CV_8UC1);
  EXPECT_THROW(packed_to_rgb(libcamera::formats::BGR888, bytes, columns * 3, grey), CameraError);
  cv::Mat none;
  EXPECT_THROW(packed_to_rgb(libcamera::formats::BGR888, bytes, columns * 3, none), CameraError);
}

}  // namespace
}  // namespace quorvane::platform
