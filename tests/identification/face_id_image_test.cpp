// Which files a face-ID folder takes: JPEG, PNG and BMP, whatever else the
// header reader could size, and only whole ones.

#include <gtest/gtest.h>

#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "identification/folder_sync.h"
#include "support/jpeg_variants.h"
#include "support/test_paths.h"

namespace quorvane::identification {
namespace {

// Each case writes the same 40 x 30 three-channel picture under a different extension and expects
// the reader to take it or refuse it by format.
TEST(FaceIdImage, OnlyJpegPngAndBmpFilesAreRead) {
  struct Case {
    const char* file_name;
    bool read;
  };
  const Case cases[] = {
      {"a.jpg", true},   {"a.png", true},  {"a.bmp", true},  {"a.webp", false},
      {"a.tiff", false}, {"a.ppm", false}, {"a.pam", false},
  };
  const quorvane::testing::TempDir folder;
  const cv::Mat image(40, 30, CV_8UC3, cv::Scalar(20, 90, 160));
  for (const Case& c : cases) {
    const std::string path = (folder / c.file_name).string();
    bool written = false;
    try {
      written = cv::imwrite(path, image);
    } catch (const cv::Exception&) {
    }
    // An extension this OpenCV build cannot encode leaves no file, so that case proves nothing and
    // is skipped rather than failed.
    if (!written) continue;  // no encoder for it in this build
    if (c.read) {
      // The pixel limit of 40 * 30 = 1200 equals the picture's own pixel count, so a picture
      // exactly at the limit must still be taken.
      EXPECT_FALSE(read_face_id_image(path, 40 * 30, 90).empty()) << c.file_name;
      continue;
    }
    try {
      read_face_id_image(path, 40 * 30, 90);
      // Reached only when the call returned; a refused format must throw, not hand back an empty
      // image.
      ADD_FAILURE() << c.file_name << " was read";
    } catch (const std::runtime_error& e) {
      // The message is compared as exact text, so changing its wording in the reader breaks this
      // check.
      EXPECT_STREQ(e.what(), "not a JPEG, PNG or BMP image") << c.file_name;
    }
  }
}

// A picture cut short, as a copy broken off leaves it, is refused: the
// decoder would give the part it could read.
TEST(FaceIdImage, APictureCutShortIsRefused) {
  cv::Mat picture(120, 160, CV_8UC3);
  // Random pixels keep the encoders from shrinking the picture to a few bytes, so a cut at a
  // fraction of the length removes real picture data.
  cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(255));
  std::vector<std::uint8_t> jpeg, png, bmp;
  ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg));
  ASSERT_TRUE(cv::imencode(".png", picture, png));
  ASSERT_TRUE(cv::imencode(".bmp", picture, bmp));
  using quorvane::testing::cut;
  using quorvane::testing::padded;
  using quorvane::testing::trailed;
  using quorvane::testing::with_stray_byte;
  // Binds the picture, so the thumbnail cases below pass only the bytes.
  auto with_thumbnail = [&](const std::vector<std::uint8_t>& bytes) {
    return quorvane::testing::with_thumbnail(bytes, picture);
  };
  std::vector<std::uint8_t> progressive;
  ASSERT_TRUE(cv::imencode(".jpg", picture, progressive, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
  struct Case {
    const char* file_name;
    std::vector<std::uint8_t> bytes;
    bool read;
  };
  // Extra data after or inside a whole stream (padding, trailing bytes, a stray byte, a thumbnail,
  // progressive encoding) is taken, while any of these over a cut stream is refused. The
  // no_end_marker fraction 1 - 2/size keeps size - 2 bytes, for example 4998 of 5000.
  const Case cases[] = {
      {"whole.jpg", jpeg, true},
      {"zero_padded.jpg", padded(jpeg, 0x00), true},
      {"ff_padded.jpg", padded(jpeg, 0xFF), true},
      {"padded_half.jpg", padded(cut(jpeg, 0.5), 0x00), false},
      {"half.jpg", cut(jpeg, 0.5), false},
      {"ninety.jpg", cut(jpeg, 0.9), false},
      {"no_end_marker.jpg", cut(jpeg, 1.0 - 2.0 / static_cast<double>(jpeg.size())), false},
      {"trailed.jpg", trailed(jpeg), true},
      {"stray_byte.jpg", with_stray_byte(jpeg), true},
      {"stray_byte_half.jpg", cut(with_stray_byte(jpeg), 0.5), false},
      {"thumbnail.jpg", with_thumbnail(jpeg), true},
      {"thumbnail_half.jpg", with_thumbnail(cut(jpeg, 0.5)), false},
      {"progressive.jpg", progressive, true},
      {"progressive_ninety.jpg", cut(progressive, 0.9), false},
      {"whole.png", png, true},
      {"half.png", cut(png, 0.5), false},
      {"ninety.png", cut(png, 0.9), false},
      {"whole.bmp", bmp, true},
      {"half.bmp", cut(bmp, 0.5), false},
  };
  const quorvane::testing::TempDir folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    const std::string path = (folder / c.file_name).string();
    // The temporary stream writes the raw bytes in binary mode and closes at the end of the
    // statement, so the file is complete before it is decoded.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.bytes.data()),
               static_cast<std::streamsize>(c.bytes.size()));
    if (c.read) {
      // The limit of 160 * 120 = 19200 is the picture's own pixel count, and the size check shows
      // the whole picture came back rather than part of it.
      EXPECT_EQ(decode_face_id_image(path, 160 * 120).size(), picture.size());
      continue;
    }
    EXPECT_THROW(decode_face_id_image(path, 160 * 120), std::runtime_error);
  }
}

}  // namespace
}  // namespace quorvane::identification
