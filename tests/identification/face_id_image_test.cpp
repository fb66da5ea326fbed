// Which files a face-ID folder takes: JPEG, PNG and BMP, whatever else the
// header reader could size.

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <stdexcept>
#include <string>

#include "identification/folder_sync.h"
#include "support/test_paths.h"

namespace quorvane::identification {
namespace {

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
    if (!written) continue;  // no encoder for it in this build
    if (c.read) {
      EXPECT_FALSE(read_face_id_image(path, 40 * 30, 90).empty()) << c.file_name;
      continue;
    }
    try {
      read_face_id_image(path, 40 * 30, 90);
      ADD_FAILURE() << c.file_name << " was read";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "not a JPEG, PNG or BMP image") << c.file_name;
    }
  }
}

}  // namespace
}  // namespace quorvane::identification
