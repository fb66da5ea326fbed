/*
 * Exercises the board camera backends: the one board_camera_backend_for picks from the host's
 * name, the file-backed camera for images and videos, and the synthetic camera. Buffers stands for
 * the capture's buffer source. It hands out one cv::Mat a set number of times and keeps a clone of
 * each frame once the camera asks for the next buffer. Tests set the resolution and, where needed,
 * the rotation and framerate before capturing. Colours are written in BGR with OpenCV and read
 * back as RGB.
 */
#include "platform/board_camera.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include "platform/file_board_camera.h"
#include "platform/synthetic_board_camera.h"
#include "support/test_paths.h"

namespace quorvane::platform {
namespace {

// Resolution is width then height, while cv::Mat takes rows first. {40, 30} gives 30 rows of 40
// three-channel 8-bit pixels.
cv::Mat buffer_for(Resolution r) {
  return cv::Mat(r.height, r.width, CV_8UC3);
}

// Hands out one buffer a given number of times, keeping a copy of each frame.
class Buffers : public FrameBufferSource {
 public:
  Buffers(Resolution r, int frames) : buffer_(buffer_for(r)), left_(frames) {}
  // A call means the camera is done with the last buffer, so that frame is cloned before the next
  // one is handed out. With frames = 2, the calls return the buffer, the buffer and then nullptr.
  // The second and third calls each save a frame, so written holds 2.
  cv::Mat* next_buffer() override {
    if (handed_out_) written.push_back(buffer_.clone());
    handed_out_ = left_-- > 0;
    return handed_out_ ? &buffer_ : nullptr;
  }
  std::vector<cv::Mat> written;

 private:
  cv::Mat buffer_;
  int left_;
  bool handed_out_ = false;
};

// "" and "none" both give a backend that exists but throws CameraError on open with the message
// shown. A missing file path is refused earlier, when the backend is chosen.
TEST(BoardCameraBackendFor, PicksTheStandInTheHostNames) {
  for (const char* absent : {"", "none"}) {
    auto backend = board_camera_backend_for(absent);
    try {
      backend->open();
      ADD_FAILURE() << "opened a camera for '" << absent << "'";
    } catch (const CameraError& e) {
      EXPECT_STREQ(e.what(), "no camera module is attached to this board");
    }
  }
  EXPECT_NE(board_camera_backend_for("synthetic")->open(), nullptr);
  EXPECT_THROW(board_camera_backend_for("/nonexistent/picam.avi"), std::invalid_argument);
}

// The PNG holds BGR (10,20,30) with a blue left half of BGR (200,0,0). Read as RGB, these become
// (30,20,10) and (0,0,200).
TEST(FileBoardCamera, ImageDeliveredInRgbAtTheSetResolution) {
  quorvane::testing::TempDir dir;
  const auto path = (dir / "scene.png").string();
  cv::Mat bgr(30, 40, CV_8UC3, cv::Scalar(10, 20, 30));
  bgr(cv::Rect(0, 0, 20, 30)).setTo(cv::Scalar(200, 0, 0));  // left half blue
  cv::imwrite(path, bgr);
  auto camera = board_camera_backend_for(path)->open();

  cv::Mat native = buffer_for({40, 30});
  camera->capture_still_rgb(native);  // the file's own size until one is set
  EXPECT_EQ(native.at<cv::Vec3b>(5, 35), cv::Vec3b(30, 20, 10));
  EXPECT_EQ(native.at<cv::Vec3b>(5, 5), cv::Vec3b(0, 0, 200));

  // After scaling to 64x48 and turning by 180 degrees, the blue half moves from the left to the
  // right. Column 60 is then blue and column 3 is not.
  camera->set_resolution({64, 48});
  camera->set_rotation(180);
  cv::Mat still = buffer_for({64, 48});
  const uchar* data = still.data;
  camera->capture_still_rgb(still);
  EXPECT_EQ(still.data, data);                                   // written in place
  EXPECT_EQ(still.at<cv::Vec3b>(10, 60), cv::Vec3b(0, 0, 200));  // blue now on the right
  EXPECT_EQ(still.at<cv::Vec3b>(10, 3), cv::Vec3b(30, 20, 10));

  // A buffer whose size differs from the set resolution is refused with CameraError, not resized.
  cv::Mat wrong = buffer_for({640, 480});
  EXPECT_THROW(camera->capture_still_rgb(wrong), CameraError);
}

// An image file gives the same picture at every capture, however it is turned:
// a turn must never change the picture the camera keeps.
TEST(FileBoardCamera, TurnedImageIsTheSameAtEveryCapture) {
  quorvane::testing::TempDir dir;
  const auto path = (dir / "square.png").string();
  cv::Mat bgr(32, 32, CV_8UC3, cv::Scalar(10, 20, 30));
  bgr(cv::Rect(0, 0, 16, 8)).setTo(cv::Scalar(200, 0, 0));  // blue at the top left
  cv::imwrite(path, bgr);
  struct Case {
    int rotation;
    cv::Point blue;  // (x, y) of a pixel that turns blue
  };
  // The blue block covers x 0-15 and y 0-7. Turned 90 degrees it lands at x 24-31 and y 0-15, so
  // (29, 2) is blue. Turned 180 it lands at x 16-31 and y 24-31. Turned 270 it lands at x 0-7 and
  // y 16-31.
  const Case cases[] = {{0, {2, 2}}, {90, {29, 2}}, {180, {29, 29}}, {270, {2, 29}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    auto camera = board_camera_backend_for(path)->open();
    camera->set_rotation(c.rotation);
    for (int capture = 0; capture < 3; ++capture) {
      SCOPED_TRACE(capture);
      cv::Mat still = buffer_for({32, 32});
      camera->capture_still_rgb(still);
      EXPECT_EQ(still.at<cv::Vec3b>(c.blue), cv::Vec3b(0, 0, 200));
      // reshape(1) counts channels, not pixels, and only the blue pixels carry a 200. Exactly 16 *
      // 8 = 128 means each turn keeps the block whole, and repeated captures do not turn it again.
      EXPECT_EQ(cv::countNonZero(still.reshape(1) == 200), 16 * 8);
    }
  }
}

TEST(FileBoardCamera, VideoLoopsThroughItsFramesInOrder) {
  quorvane::testing::TempDir dir;
  const auto path = (dir / "clip.avi").string();
  {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, cv::Size(32, 24));
    for (int i = 0; i < 3; ++i)
      writer.write(cv::Mat(24, 32, CV_8UC3, cv::Scalar(0, 0, 60 * i + 30)));
  }
  auto camera = file_board_camera(path)->open();
  camera->set_resolution({16, 16});
  camera->set_framerate(120);
  Buffers buffers({16, 16}, 7);
  camera->capture_sequence_rgb(buffers);
  ASSERT_EQ(buffers.written.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(buffers.written[i].size(), cv::Size(16, 16));
    // Frame i holds red 30, 90 or 150, cycling with i % 3 over the 7 captures, so the video loops.
    // A tolerance of 3 allows for MJPG being lossy.
    EXPECT_NEAR(buffers.written[i].at<cv::Vec3b>(8, 8)[0], 60 * (i % 3) + 30, 3) << i;  // red
  }
}

// The demo run's board camera.
TEST(FileBoardCamera, CommittedSampleVideoPlays) {
  const auto path = quorvane::testing::source_dir() / "data" / "camera_sample.avi";
  EXPECT_LT(std::filesystem::file_size(path), 200u * 1024u);
  auto camera = board_camera_backend_for(path.string())->open();
  camera->set_resolution(REQUIRED_PICAM_RES);
  camera->set_framerate(120);
  Buffers buffers(REQUIRED_PICAM_RES, 60);  // more than the file holds: it loops
  camera->capture_sequence_rgb(buffers);
  EXPECT_EQ(buffers.written.size(), 60u);
}

TEST(FileBoardCamera, UnreadableFileFailsToOpen) {
  quorvane::testing::TempDir dir;
  const auto path = (dir / "broken.avi").string();
  std::FILE* file = std::fopen(path.c_str(), "w");
  std::fputs("not a video", file);
  std::fclose(file);
  EXPECT_THROW(file_board_camera(path)->open(), CameraError);
}

// Only one open camera per backend at a time. Closing the camera, or dropping it, frees the
// backend for the next open.
TEST(SimulatedBoardCamera, OpensOnceAtATimeAndRefusesWhatTheModuleRefuses) {
  auto backend = synthetic_board_camera();
  auto camera = backend->open();
  EXPECT_THROW(backend->open(), CameraError);  // busy
  // Invalid settings are refused: a zero width, a rotation that is not a multiple of 90, and a
  // zero framerate.
  EXPECT_THROW(camera->set_resolution({0, 480}), CameraError);
  EXPECT_THROW(camera->set_rotation(45), CameraError);
  EXPECT_THROW(camera->set_framerate(0), CameraError);
  camera->close();
  cv::Mat still = buffer_for({640, 480});
  EXPECT_THROW(camera->capture_still_rgb(still), CameraError);  // closed
  camera = backend->open();                                     // free again once closed
  camera.reset();
  EXPECT_NE(backend->open(), nullptr);  // and once dropped
}

TEST(SimulatedBoardCamera, SequenceEndsWithItsBuffersAndPassesTheirErrorsOn) {
  auto camera = synthetic_board_camera()->open();
  camera->set_resolution({224, 240});
  camera->set_framerate(120);
  Buffers buffers({224, 240}, 3);
  camera->capture_sequence_rgb(buffers);
  ASSERT_EQ(buffers.written.size(), 3u);
  // A moving pattern: no two frames alike.
  EXPECT_GT(cv::norm(buffers.written[0], buffers.written[1], cv::NORM_L1), 0.0);
  EXPECT_GT(cv::norm(buffers.written[1], buffers.written[2], cv::NORM_L1), 0.0);

  // An exception thrown by the buffer source passes out of the capture as it is, not wrapped in
  // CameraError.
  struct Failing : FrameBufferSource {
    cv::Mat* next_buffer() override { throw std::runtime_error("encoder failed"); }
  } failing;
  EXPECT_THROW(camera->capture_sequence_rgb(failing), std::runtime_error);

  // This buffer is 640x480 against a set 224x240, so the capture throws CameraError instead of
  // writing into it.
  struct WrongSize : FrameBufferSource {
    cv::Mat buffer = buffer_for({640, 480});
    cv::Mat* next_buffer() override { return &buffer; }
  } wrong;
  EXPECT_THROW(camera->capture_sequence_rgb(wrong), CameraError);
}

}  // namespace
}  // namespace quorvane::platform
