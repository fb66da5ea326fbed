// The pixel size of a face-ID image read from its header, so that a huge
// image is refused before it is decoded.

#include "identification/image_header.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

namespace quorvane::identification {
namespace {

std::vector<std::uint8_t> encoded(const std::string& ext, cv::Size size) {
  std::vector<std::uint8_t> bytes;
  cv::imencode(ext, cv::Mat(size, CV_8UC3, cv::Scalar(1, 2, 3)), bytes);
  return bytes;
}

TEST(ImageHeader, SizesOfTheThreeFormats) {
  struct Case {
    const char* ext;
    cv::Size size;
  };
  for (const Case& c : {Case{".jpg", {37, 21}}, Case{".png", {5, 300}}, Case{".bmp", {64, 3}}}) {
    const auto size = image_size_from_header(encoded(c.ext, c.size));
    ASSERT_TRUE(size) << c.ext;
    EXPECT_EQ(size->width, c.size.width) << c.ext;
    EXPECT_EQ(size->height, c.size.height) << c.ext;
  }
}

TEST(ImageHeader, AJpegFrameHeaderAfterALargeSegmentIsFound) {
  std::vector<std::uint8_t> jpeg = encoded(".jpg", {12, 34});
  // An APP1 segment of 60000 bytes right after the start marker.
  std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0xEA, 0x60};
  app1.resize(60000 + 2, 0x45);
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  const auto size = image_size_from_header(jpeg);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 12);
  EXPECT_EQ(size->height, 34);
}

TEST(ImageHeader, AHugeSizeIsReadWithoutDecoding) {
  // A PNG header claiming 100000 x 100000 pixels, and nothing after it.
  std::vector<std::uint8_t> png = encoded(".png", {1, 1});
  png.resize(33);
  png[16] = 0x00, png[17] = 0x01, png[18] = 0x86, png[19] = 0xA0;
  png[20] = 0x00, png[21] = 0x01, png[22] = 0x86, png[23] = 0xA0;
  const auto size = image_size_from_header(png);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width * size->height, 10'000'000'000);
}

TEST(ImageHeader, OtherBytesHaveNoSize) {
  const std::vector<std::vector<std::uint8_t>> cases = {
      {},
      {'n', 'o', ' ', 'p', 'i', 'c'},
      {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02},           // a scan before any frame header
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00},                 // cut short in a length
      {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},  // cut short before IHDR
      {'B', 'M', 0, 0},
  };
  for (const auto& bytes : cases) EXPECT_FALSE(image_size_from_header(bytes)) << bytes.size();
}

}  // namespace
}  // namespace quorvane::identification
