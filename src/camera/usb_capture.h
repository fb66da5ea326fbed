#pragma once

// The seam between the USB-camera worker and OpenCV's capture: the worker opens
// capture indexes through a UsbCameraOpener and uses only the four capture
// operations it needs. On a board the opener is OpenCV's own; tests and demo
// runs point it at a video file or an image sequence instead.

#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>
#include <string_view>

namespace quorvane::camera {

class UsbCapture {
 public:
  virtual ~UsbCapture() = default;
  virtual bool is_opened() = 0;
  // One frame, 8-bit B, G, R at the device's own size; false when none came.
  virtual bool read(cv::Mat& frame) = 0;
  virtual void release() = 0;
};

// Creates the capture of one index (0, 1, ...). It may come back not opened.
using UsbCameraOpener = std::function<std::unique_ptr<UsbCapture>(int index)>;

// cv::VideoCapture on the device index, as on a board.
UsbCameraOpener opencv_usb_camera_opener();
// No camera at any index.
UsbCameraOpener absent_usb_camera_opener();
// A camera at index 0 that plays `path` (a video file, or an image sequence
// such as "frames/%03d.png") once at its own frame rate, then delivers no more
// frames, as an unplugged camera would; no camera at the other indexes.
UsbCameraOpener file_usb_camera_opener(std::string path);

// The opener a host asks for: "" (the real cameras), "none", or a path as for
// file_usb_camera_opener.
UsbCameraOpener usb_camera_opener_for(std::string_view usbcam);

}  // namespace quorvane::camera
