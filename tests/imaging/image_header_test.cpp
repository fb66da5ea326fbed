/*
 * Checks that image_size_from_header reads the width and height a file states in its header,
 * across formats and without decoding pixels, and that jpeg_has_end tells a complete JPEG from one
 * cut short. Test files are flat images encoded by OpenCV and then changed by helpers that pad,
 * cut, trail or insert bytes. A format this OpenCV build cannot encode gives an empty file and is
 * skipped. Unknown, truncated or misordered input must give no size.
 */
#include "imaging/image_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/jpeg_variants.h"

namespace quorvane::imaging {
namespace {

using quorvane::testing::cut;
using quorvane::testing::inserted;
using quorvane::testing::padded;
using quorvane::testing::segment_at;
using quorvane::testing::trailed;
using quorvane::testing::with_stray_byte;

std::vector<std::uint8_t> encoded(const std::string& extension, int height, int width,
                                  int type = CV_8UC3) {
  const cv::Mat image(height, width, type, cv::Scalar::all(90));
  std::vector<std::uint8_t> file;
  try {
    // A false return from imencode becomes an empty vector, which callers read as no encoder for
    // the format.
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
    // The sides differ within each pair, and the larger side switches between pairs, so a swap of
    // the two fields fails.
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
  // Grey and four-channel sources are encoded in each format, and the stated size must not depend
  // on the channel count.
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
  // Each case has clearly unequal sides, from 300 x 5 to 3 x 64, so reading either side into the
  // other field fails.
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
  // The length bytes count themselves, so the segment is the 2-byte marker plus 60000 bytes. The
  // reader must step over it by its stated length to reach the frame header.
  app1.resize(60000 + 2, 0x45);
  // Inserted at offset 2, straight after the start-of-image marker.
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
    // Keeps the 8 signature bytes plus the header chunk's length, type, 13 data bytes and CRC. The
    // CRC is not updated after the sizes are patched.
    file.resize(33);  // the signature and the header chunk only
    // The width sits at offset 16 and the height at 20, after the signature, chunk length and
    // chunk type.
    std::copy(std::begin(c.side_bytes), std::end(c.side_bytes), file.begin() + 16);
    std::copy(std::begin(c.side_bytes), std::end(c.side_bytes), file.begin() + 20);
    const auto size = image_size_from_header(file);
    ASSERT_TRUE(size) << c.side;
    EXPECT_EQ(size->width, c.side);
    EXPECT_EQ(size->height, c.side);
    // 100000 squared is 10^10, beyond 32-bit range, and the product must still match the 64-bit
    // one.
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
  // The first 20 bytes of this small JPEG stop before its frame header, so no size can be read.
  EXPECT_FALSE(image_size_from_header(std::span(jpeg).first(20)));
}

TEST(JpegEnd, OnlyAWholeFileHasItsEndMarkerAfterItsScan) {
  cv::Mat picture(120, 160, CV_8UC3);
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(255));
  std::vector<std::uint8_t> jpeg, progressive;
  ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg));
  ASSERT_TRUE(cv::imencode(".jpg", picture, progressive, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  // Binds picture so that every case's thumbnail comes from the same image.
  auto with_thumbnail = [&](const std::vector<std::uint8_t>& bytes) {
    return quorvane::testing::with_thumbnail(bytes, picture);
  };
  // 0xFF 0x00 starts no marker: a decoder skips it too.
  const std::vector<std::uint8_t> stray_bytes =
      inserted(jpeg, segment_at(jpeg, 0xDA), {0x2A, 0xFF, 0x00, 0x17});
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool whole;
  } cases[] = {
      {"whole", jpeg, true},
      {"zero padded", padded(jpeg, 0x00), true},
      {"FF padded", padded(jpeg, 0xFF), true},
      {"padded half", padded(cut(jpeg, 0.5), 0x00), false},
      {"half", cut(jpeg, 0.5), false},
      {"ninety", cut(jpeg, 0.9), false},
      {"no end marker", std::vector<std::uint8_t>(jpeg.begin(), jpeg.end() - 2), false},
      {"trailed", trailed(jpeg), true},
      {"thumbnail", with_thumbnail(jpeg), true},
      {"thumbnail half", with_thumbnail(cut(jpeg, 0.5)), false},
      {"progressive", progressive, true},
      {"progressive ninety", cut(progressive, 0.9), false},
      {"stray byte", with_stray_byte(jpeg), true},
      {"stray byte half", cut(with_stray_byte(jpeg), 0.5), false},
      {"stray byte no end marker", with_stray_byte({jpeg.begin(), jpeg.end() - 2}), false},
      {"stray bytes", stray_bytes, true},
      {"stray byte before the frame", with_stray_byte(jpeg, 0xC0), true},
      {"stray byte thumbnail", with_thumbnail(with_stray_byte(jpeg)), true},
      {"stray byte thumbnail half", with_thumbnail(cut(with_stray_byte(jpeg), 0.5)), false},
      {"header only", std::vector<std::uint8_t>(jpeg.begin(), jpeg.begin() + 20), false},
      {"a PNG", encoded(".png", 20, 20), false},
  };
  // The padded and trailed cases show that bytes after the end marker do not hide it. Every cut
  // case and every case without an end marker must give false.
  for (const auto& c : cases) EXPECT_EQ(jpeg_has_end(c.bytes), c.whole) << c.name;

  // The stray bytes are no damage: the decoder gives the clean file's pixels.
  const cv::Mat clean = cv::imdecode(jpeg, cv::IMREAD_UNCHANGED);
  ASSERT_FALSE(clean.empty());
  // Each altered file must decode to exactly the clean pixels: the same size, the same type, and a
  // largest difference of zero.
  for (const auto& stray : {with_stray_byte(jpeg), with_stray_byte(jpeg, 0xC0), stray_bytes}) {
    const cv::Mat decoded = cv::imdecode(stray, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(decoded.size(), clean.size());
    ASSERT_EQ(decoded.type(), clean.type());
    EXPECT_EQ(cv::norm(decoded, clean, cv::NORM_INF), 0.0);
  }
}

// A stray byte before the frame header hides no size from the header reader.
TEST(JpegEnd, AStrayByteBeforeTheFrameHeaderStillStatesTheSize) {
  const auto jpeg = encoded(".jpg", 34, 12);
  // The stray byte goes in before the 0xC0 frame marker, so the reader must step past it to find
  // width 12 and height 34.
  const auto size = image_size_from_header(with_stray_byte(jpeg, 0xC0));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->height, 34);
  EXPECT_EQ(size->width, 12);
}

}  // namespace
}  // namespace quorvane::imaging
