/*
 * Checks the opener that usb_camera_opener_for builds from a setting. The opener maps a camera
 * index to a capture object, and a video file or an image-sequence pattern acts as a camera only
 * at index 0. Each test writes its media into a temporary directory, opens it, and reads the
 * frames back in order until the source runs out.
 */
#include "camera/usb_capture.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "support/test_paths.h"

namespace quorvane::camera {
namespace {

TEST(UsbCameraOpener, FileIsACameraAtIndexZeroOnly) {
  quorvane::testing::TempDir dir;
  const std::string path = (dir / "clip.avi").string();
  {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25, cv::Size(32, 24));
    for (int i = 0; i < 3; ++i) writer.write(cv::Mat(24, 32, CV_8UC3, cv::Scalar(i * 80, 0, 0)));
  }
  const UsbCameraOpener open = usb_camera_opener_for(path);
  for (int index : {1, 2, 3}) EXPECT_FALSE(open(index)->is_opened());
  auto capture = open(0);
  ASSERT_TRUE(capture->is_opened());
  cv::Mat frame;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(capture->read(frame));
    EXPECT_EQ(frame.size(), cv::Size(32, 24));
    // MJPG is lossy, so the blue mean can drift; a tolerance of 3 still tells apart frames whose
    // means are 0, 80 and 160.
    EXPECT_NEAR(cv::mean(frame)[0], i * 80, 3);  // in order, B, G, R
  }
  EXPECT_FALSE(capture->read(frame));  // played once, like an unplugged camera
  capture->release();
  EXPECT_FALSE(capture->is_opened());
}

TEST(UsbCameraOpener, ImageSequence) {
  quorvane::testing::TempDir dir;
  for (int i = 0; i < 3; ++i)
    cv::imwrite((dir / cv::format("f%d.png", i)).string(),
                cv::Mat(8, 8, CV_8UC3, cv::Scalar(0, i * 50, 0)));
  auto capture = usb_camera_opener_for((dir / "f%d.png").string())(0);
  ASSERT_TRUE(capture->is_opened());
  cv::Mat frame;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(capture->read(frame));
    // PNG is lossless, so the green mean must match exactly.
    EXPECT_EQ(cv::mean(frame)[1], i * 50);
  }
}

TEST(UsbCameraOpener, NoneAndMissingFilesHaveNoCamera) {
  for (const std::string setting : {"none", "/nonexistent/clip.avi"}) {
    const UsbCameraOpener open = usb_camera_opener_for(setting);
    for (int index = 0; index < 4; ++index) {
      auto capture = open(index);
      EXPECT_FALSE(capture->is_opened()) << setting << " " << index;
      cv::Mat frame;
      EXPECT_FALSE(capture->read(frame));
    }
  }
}

}  // namespace
}  // namespace quorvane::camera
