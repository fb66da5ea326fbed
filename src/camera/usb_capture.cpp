/*
 * Gives the USB-camera worker its captures: an opener maps a capture index to a UsbCapture, which
 * wraps OpenCV's device capture, a capture that never opens or reads, or a video file paced to its
 * own frame rate. usb_camera_opener_for picks the opener from a host's text. FileCapture reuses
 * OpenCvCapture's operations through the shared capture_ member and overrides only read.
 */
#include "camera/usb_capture.h"

#include <algorithm>
#include <chrono>
#include <opencv2/videoio.hpp>
#include <thread>

#include "platform/video_file.h"

namespace quorvane::camera {

namespace {

class OpenCvCapture : public UsbCapture {
 public:
  explicit OpenCvCapture(int index) : capture_(index) {}
  bool is_opened() override { return capture_.isOpened(); }
  bool read(cv::Mat& frame) override { return capture_.read(frame); }
  void release() override { capture_.release(); }

 protected:
  // Lets FileCapture start without opening a device and then assign its own capture_.
  OpenCvCapture() = default;
  cv::VideoCapture capture_;
};

class NoCapture : public UsbCapture {
 public:
  bool is_opened() override { return false; }
  bool read(cv::Mat&) override { return false; }
  void release() override {}
};

// A file read no faster than a camera would deliver it, so the pipeline behind
// it sees a camera's pace rather than a burst.
class FileCapture : public OpenCvCapture {
 public:
  explicit FileCapture(const std::string& path) {
    capture_ = platform::open_video_file(path);
    double frames_per_second = capture_.isOpened() ? capture_.get(cv::CAP_PROP_FPS) : 0.0;
    // The negated test also catches NaN. A file reporting 0 fps plays at 30, a period of about
    // 33.3 ms.
    if (!(frames_per_second >= 1.0 && frames_per_second <= 240.0)) frames_per_second = 30.0;
    period_ = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(1.0 / frames_per_second));
    // Due now, so the first read is not delayed.
    due_ = clock::now();
  }

  bool read(cv::Mat& frame) override {
    std::this_thread::sleep_until(due_);
    // The max stops catch-up bursts: with reads arriving 100 ms apart at a 33 ms period, due_
    // restarts from now rather than falling behind.
    due_ = std::max(due_ + period_, clock::now());
    return capture_.read(frame);
  }

 private:
  using clock = std::chrono::steady_clock;
  clock::duration period_{};
  clock::time_point due_;
};

}  // namespace

UsbCameraOpener opencv_usb_camera_opener() {
  return [](int index) -> std::unique_ptr<UsbCapture> {
    return std::make_unique<OpenCvCapture>(index);
  };
}

UsbCameraOpener absent_usb_camera_opener() {
  return [](int) -> std::unique_ptr<UsbCapture> { return std::make_unique<NoCapture>(); };
}

UsbCameraOpener file_usb_camera_opener(std::string path) {
  return [path = std::move(path)](int index) -> std::unique_ptr<UsbCapture> {
    // Only index 0 plays the file, so the worker's probe of 0 to 3 finds it first.
    if (index != 0) return std::make_unique<NoCapture>();
    return std::make_unique<FileCapture>(path);
  };
}

UsbCameraOpener usb_camera_opener_for(std::string_view usbcam) {
  // Only the empty text means the real devices; only exactly "none" means no camera; any other
  // text is taken as a path.
  if (usbcam.empty()) return opencv_usb_camera_opener();
  if (usbcam == "none") return absent_usb_camera_opener();
  return file_usb_camera_opener(std::string(usbcam));
}

}  // namespace quorvane::camera
