#include "imaging/image_header.h"

#include <gtest/gtest.h>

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

// A PNG of 40 bytes can state an image of four billion pixels.
TEST(ImageHeader, AHugeStatedSizeIsReadWithoutDecoding) {
  auto file = encoded(".png", 8, 8);
  file.resize(33);  // the signature and the header chunk only
  file[16] = 0x00, file[17] = 0x01, file[18] = 0x00, file[19] = 0x00;  // width 65536
  file[20] = 0x00, file[21] = 0x01, file[22] = 0x00, file[23] = 0x00;  // height 65536
  const auto size = image_size_from_header(file);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 65536);
  EXPECT_EQ(size->height, 65536);
}

TEST(ImageHeader, UnknownOrCutShortGivesNothing) {
  const std::vector<std::vector<std::uint8_t>> files = {
      {},
      {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00},
      {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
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
