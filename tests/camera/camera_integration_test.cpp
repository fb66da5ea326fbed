// Both camera workers on files, as threads of the service: the USB worker on a
// video written here, the Pi worker on the file-backed board camera.

#include <gtest/gtest.h>

#include <future>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "camera/picamera_worker.h"
#include "camera/usb_camera_worker.h"
#include "platform/file_board_camera.h"
#include "runtime/worker.h"
#include "scripted_cameras.h"
#include "support/test_paths.h"

namespace quorvane::camera {
namespace {

using Frames = testing::CameraFrames;

constexpr int frame_count = 60;
constexpr int level_step = 4;
const cv::Size video_size(160, 120);

// Frame i is flat with blue i * 4 and red 255 - i * 4 (B, G, R as written). The
// USB stand-in plays the file once at its frame rate, so `frames_per_second`
// sets how long a test has before that camera goes quiet.
std::string write_video(const quorvane::testing::TempDir& dir, int frames,
                        double frames_per_second = 30) {
  const std::string path = (dir / "camera.avi").string();
  cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), frames_per_second,
                         video_size);
  if (!writer.isOpened()) throw std::runtime_error("cannot write " + path);
  for (int i = 0; i < frames; ++i)
    writer.write(
        cv::Mat(video_size, CV_8UC3, cv::Scalar(i * level_step, 128, 255 - i * level_step)));
  return path;
}

// The frame number an item shows, checking that it holds R, G, B.
int frame_number(const cv::Mat& rgb, cv::Size expected_size) {
  EXPECT_EQ(rgb.size(), expected_size);
  const cv::Scalar mean = cv::mean(rgb);
  const double blue = mean[2] / level_step;
  const double red = (255 - mean[0]) / level_step;
  // The video's JPEG round trip moves each flat level by up to a few units, so the two
  // readings may differ by a step or so. Swapped channels give equal readings
  // that count backwards, which the order checks of the callers catch.
  EXPECT_NEAR(blue, red, 2.0) << "blue and red disagree on the frame";
  return static_cast<int>(std::lround((blue + red) / 2));
}

struct Cells {
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  runtime::SettingsStore settings;
  runtime::Queue<std::string> info;
  Frames usb_frames, pi_frames;
  runtime::FlagCell usb_available{false}, usb_completed{false};
  runtime::FlagCell pi_available{false}, pi_completed{false};
  Cells() { settings.set("fnqvm", 5); }
};

// Joins `worker` and tells whether that ended within `limit`.
bool joins_within(runtime::Worker& worker, std::chrono::seconds limit) {
  auto joined = std::async(std::launch::async, [&] { worker.join(); });
  return joined.wait_for(limit) == std::future_status::ready;
}

TEST(CameraWorkers, FramesFlowInOrderAtTheirSizeAndShutdownEndsBoth) {
  quorvane::testing::TempDir dir;
  // Eight frames a second: the file lasts 7.5 s, so even a slow sanitizer build
  // shuts down before the USB camera runs out, while the Pi stand-in loops.
  const std::string video = write_video(dir, frame_count, 8);
  Cells cells;
  auto board_camera = platform::file_board_camera(video);
  const UsbCameraWorkerArgs usb_args{cells.usb_frames,
                                     cells.mode,
                                     cells.settings,
                                     0.01,
                                     cells.info,
                                     cells.usb_available,
                                     cells.usb_completed,
                                     file_usb_camera_opener(video),
                                     std::chrono::milliseconds(0)};
  const PicameraWorkerArgs pi_args{cells.pi_frames,
                                   cells.mode,
                                   cells.info,
                                   cells.pi_available,
                                   cells.pi_completed,
                                   *board_camera,
                                   {0.01, std::chrono::milliseconds(10)}};

  // Started as run starts them: the Pi camera first, each after the barrier of the one before.
  runtime::Worker pi, usb;
  pi.start("picam", [&] { p_loading_image_from_picamera(pi_args); });
  while (!cells.pi_completed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(cells.pi_available.load());
  usb.start("usbcam", [&] { p_loading_image_from_usb_camera(usb_args); });
  while (!cells.usb_completed.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(cells.usb_available.load());

  std::vector<int> usb_seen, pi_seen;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < give_up &&
         (usb_seen.size() < 8 || pi_seen.size() < 12)) {
    if (auto item = cells.usb_frames.take_for(std::chrono::milliseconds(2)))
      usb_seen.push_back(frame_number(item->image, video_size));
    if (auto item = cells.pi_frames.take_for(std::chrono::milliseconds(2)))
      pi_seen.push_back(frame_number(item->image, cv::Size(640, 480)));
  }
  ASSERT_GE(usb_seen.size(), 8u);
  ASSERT_GE(pi_seen.size(), 12u);
  // The probe's frame (0) never reaches the queue; the file plays once.
  EXPECT_GE(usb_seen.front(), 1);
  for (std::size_t i = 1; i < usb_seen.size(); ++i) EXPECT_GT(usb_seen[i], usb_seen[i - 1]);
  // The board camera loops the file: each frame is a little later, modulo its length.
  for (std::size_t i = 1; i < pi_seen.size(); ++i) {
    const int step = (pi_seen[i] - pi_seen[i - 1] + frame_count) % frame_count;
    EXPECT_TRUE(step >= 1 && step < frame_count / 2) << pi_seen[i - 1] << " -> " << pi_seen[i];
  }

  cells.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  EXPECT_TRUE(joins_within(pi, std::chrono::seconds(5)));
  EXPECT_TRUE(joins_within(usb, std::chrono::seconds(5)));
  EXPECT_FALSE(pi.failure());
  EXPECT_FALSE(usb.failure());
  EXPECT_TRUE(cells.pi_available.load());
  EXPECT_TRUE(cells.usb_available.load());
  std::vector<std::string> messages;
  while (auto line = cells.info.try_take()) messages.push_back(*line);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Checking for attached Picamera.", "Picamera found.",
                          "Checking for attached USB camera.", "USB camera found at index[0]."}));
}

TEST(CameraWorkers, UsbWorkerReportsTheEndOfItsFile) {
  quorvane::testing::TempDir dir;
  const std::string video = write_video(dir, 4);
  Cells cells;
  const UsbCameraWorkerArgs args{cells.usb_frames,
                                 cells.mode,
                                 cells.settings,
                                 0.001,
                                 cells.info,
                                 cells.usb_available,
                                 cells.usb_completed,
                                 file_usb_camera_opener(video),
                                 std::chrono::milliseconds(0)};
  p_loading_image_from_usb_camera(args);
  std::vector<std::string> messages;
  while (auto line = cells.info.try_take()) messages.push_back(*line);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "USB cam[0] failed to read image after 5 trials.");
  EXPECT_FALSE(cells.usb_available.load());
  EXPECT_TRUE(cells.usb_completed.load());
  // Three frames after the probe's; limit 1 keeps the last two.
  ASSERT_EQ(cells.usb_frames.size(), 2u);
  EXPECT_EQ(frame_number(cells.usb_frames.try_take()->image, video_size), 2);
  EXPECT_EQ(frame_number(cells.usb_frames.try_take()->image, video_size), 3);
}

}  // namespace
}  // namespace quorvane::camera
