#include "imaging/image_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

namespace quorvane::imaging {
namespace {

std::vector<std::uint8_t> encoded(const std::string& extension, int height, int width,
                                  int type = CV_8UC3) {
  const cv::Mat image(height, width, type, cv::Scalar::all(90));
  std::vector<std::uint8_t> file;
  try {
    if (!cv::imencode(extension, image, file)) file.clear();
  } catch (const cv::Exception&) {  // PBM and PGM take grey images only
    const cv::Mat grey(height, width, CV_8UC1, cv::Scalar::all(90));
    if (!cv::imencode(extension, grey, file)) file.clear();
  }
  return file;
}

TEST(ImageHeader, TheStatedSizeOfEveryFormatItReads) {
  const char* formats[] = {".jpg", ".png", ".bmp", ".webp", ".tiff",
                           ".ppm", ".pgm", ".pbm", ".pam"};
  for (const char* format : formats) {
    for (const auto& [height, width] : {std::pair{37, 501}, std::pair{480, 17}}) {
      const auto file = encoded(format, height, width);
      if (file.empty()) continue;  // no encoder for it in this build
      const auto size = image_size_from_header(file);
      ASSERT_TRUE(size) << format;
      EXPECT_EQ(size->height, height) << format;
      EXPECT_EQ(size->width, width) << format;
    }
  }
}

TEST(ImageHeader, GreyAndAlphaImagesToo) {
  for (const int type : {CV_8UC1, CV_8UC4}) {
    for (const char* format : {".png", ".jpg", ".bmp", ".tiff"}) {
      const auto file = encoded(format, 64, 48, type);
      if (file.empty()) continue;
      const auto size = image_size_from_header(file);
      ASSERT_TRUE(size) << format;
      EXPECT_EQ(size->height, 64);
      EXPECT_EQ(size->width, 48);
    }
  }
}

TEST(ImageHeader, HeightAndWidthAreNotSwapped) {
  struct Case {
    const char* format;
    int height, width;
  };
  for (const Case& c : {Case{".jpg", 21, 37}, Case{".png", 300, 5}, Case{".bmp", 3, 64}}) {
    const auto size = image_size_from_header(encoded(c.format, c.height, c.width));
    ASSERT_TRUE(size) << c.format;
    EXPECT_EQ(size->height, c.height) << c.format;
    EXPECT_EQ(size->width, c.width) << c.format;
  }
}

TEST(ImageHeader, AJpegFrameHeaderAfterALargeSegmentIsFound) {
  std::vector<std::uint8_t> jpeg = encoded(".jpg", 34, 12);
  // An APP1 segment of 60000 bytes right after the start marker.
  std::vector<std::uint8_t> app1 = {0xFF, 0xE1, 0xEA, 0x60};
  app1.resize(60000 + 2, 0x45);
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  const auto size = image_size_from_header(jpeg);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 12);
  EXPECT_EQ(size->height, 34);
}

// A PNG of 40 bytes can state an image of billions of pixels.
TEST(ImageHeader, AHugeStatedSizeIsReadWithoutDecoding) {
  struct Case {
    std::uint8_t side_bytes[4];  // the width's and the height's, big-endian
    std::int64_t side;
  };
  for (const Case& c :
       {Case{{0x00, 0x01, 0x00, 0x00}, 65536}, Case{{0x00, 0x01, 0x86, 0xA0}, 100000}}) {
    auto file = encoded(".png", 8, 8);
    file.resize(33);  // the signature and the header chunk only
    std::copy(std::begin(c.side_bytes), std::end(c.side_bytes), file.begin() + 16);
    std::copy(std::begin(c.side_bytes), std::end(c.side_bytes), file.begin() + 20);
    const auto size = image_size_from_header(file);
    ASSERT_TRUE(size) << c.side;
    EXPECT_EQ(size->width, c.side);
    EXPECT_EQ(size->height, c.side);
    EXPECT_EQ(size->width * size->height, c.side * c.side);
  }
}

TEST(ImageHeader, UnknownOrCutShortGivesNothing) {
  const std::vector<std::vector<std::uint8_t>> files = {
      {},
      {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
      {'n', 'o', ' ', 'p', 'i', 'c'},
      {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02},  // a scan before any frame header
      // ... though compressed data after it looks like one
      {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10},
      // the image's end before any frame header
      {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10},
      // a frame header too short to hold its own length
      {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x01, 0x08, 0x00, 0x10, 0x00, 0x10},
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00},                 // cut short in a length
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},  // cut short before the header chunk
      {'B', 'M', 0, 0},
      {'P', '6', ' ', '#'},
      {'I', 'I', '*', 0, 200, 0, 0, 0},
  };
  for (const auto& file : files) EXPECT_FALSE(image_size_from_header(file)) << file.size();
  const auto jpeg = encoded(".jpg", 20, 20);
  EXPECT_FALSE(image_size_from_header(std::span(jpeg).first(20)));
}

}  // namespace
}  // namespace quorvane::imaging
