#include "imaging/jpeg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <vector>

namespace quorvane::imaging {
namespace {

// Four flat quadrants whose colours tell the channels apart: channel 0 high
// at the top left, channel 2 high at the top right.
cv::Mat quadrant_image() {
  cv::Mat image(120, 160, CV_8UC3);
  image(cv::Rect(0, 0, 80, 60)).setTo(cv::Scalar(250, 10, 10));
  image(cv::Rect(80, 0, 80, 60)).setTo(cv::Scalar(10, 10, 250));
  image(cv::Rect(0, 60, 80, 60)).setTo(cv::Scalar(10, 250, 10));
  image(cv::Rect(80, 60, 80, 60)).setTo(cv::Scalar(128, 128, 128));
  return image;
}

cv::Vec3b centre_of(const cv::Mat& image, int x, int y) {
  return image.at<cv::Vec3b>(y, x);
}

TEST(JpegCodec, RoundTripKeepsSizeAndChannelOrder) {
  const cv::Mat image = quadrant_image();
  const std::vector<std::uint8_t> jpeg = encode_image_to_jpeg_np(image, 99);
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);  // a complete JPEG file starts with the SOI marker
  EXPECT_EQ(jpeg[1], 0xD8);

  const cv::Mat decoded = decode_image_from_jpeg_np(jpeg);
  ASSERT_EQ(decoded.type(), CV_8UC3);
  ASSERT_EQ(decoded.size(), image.size());
  // Lossy, so close rather than equal; a swap of channels 0 and 2 would be off by 240.
  const std::pair<int, int> probes[] = {{40, 30}, {120, 30}, {40, 90}, {120, 90}};
  for (const auto& [x, y] : probes) {
    const cv::Vec3b got = centre_of(decoded, x, y);
    const cv::Vec3b want = centre_of(image, x, y);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 8) << x << "," << y << " ch " << c;
  }
}

TEST(JpegCodec, HigherQualityGivesLargerBufferForDetailedImage) {
  cv::Mat noisy(240, 320, CV_8UC3);
  cv::RNG rng(7);
  rng.fill(noisy, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noisy, noisy, cv::Size(3, 3), 0);
  EXPECT_GT(encode_image_to_jpeg_np(noisy, 99).size(), encode_image_to_jpeg_np(noisy, 90).size());
}

TEST(JpegCodec, DecodesStoredChannelCounts) {
  cv::Mat grey(20, 30, CV_8UC1, cv::Scalar(90));
  const cv::Mat grey_decoded = decode_image_from_jpeg_np(encode_image_to_jpeg_np(grey, 95));
  EXPECT_EQ(grey_decoded.type(), CV_8UC1);
  EXPECT_EQ(grey_decoded.size(), grey.size());

  // Another format in the buffer is decoded too, alpha channel included.
  cv::Mat rgba(10, 12, CV_8UC4, cv::Scalar(1, 2, 3, 4));
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(cv::imencode(".png", rgba, png));
  const cv::Mat rgba_decoded = decode_image_from_jpeg_np(png);
  EXPECT_EQ(rgba_decoded.type(), CV_8UC4);
  EXPECT_EQ(cv::norm(rgba_decoded, rgba, cv::NORM_INF), 0.0);
}

TEST(JpegCodec, UndecodableBytesGiveEmptyImage) {
  const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_TRUE(decode_image_from_jpeg_np(junk).empty());

  // A JPEG cut short after its header is no image either.
  std::vector<std::uint8_t> cut = encode_image_to_jpeg_np(quadrant_image(), 90);
  cut.resize(20);
  EXPECT_TRUE(decode_image_from_jpeg_np(cut).empty());
}

TEST(JpegCodec, EmptyBufferIsAnError) {
  EXPECT_THROW(decode_image_from_jpeg_np(std::vector<std::uint8_t>{}), std::invalid_argument);
}

TEST(JpegCodec, FailedEncodingIsAnErrorNotAnEmptyBuffer) {
  // Beyond JPEG's largest dimension (65500), and cheap to allocate.
  const cv::Mat too_wide(1, 70000, CV_8UC3, cv::Scalar(1, 2, 3));
  EXPECT_ANY_THROW(encode_image_to_jpeg_np(too_wide, 90));
  EXPECT_ANY_THROW(encode_image_to_jpeg_np(cv::Mat(), 90));
}

}  // namespace
}  // namespace quorvane::imaging
