#pragma once

// The cameras a host's set-up names, ready for the two camera workers.

#include <chrono>
#include <memory>
#include <string>

#include "camera/picamera_worker.h"
#include "camera/usb_capture.h"
#include "platform/board_camera.h"
#include "quorvane/run.h"

namespace quorvane::camera {

struct CameraSources {
  std::unique_ptr<platform::BoardCameraBackend> picam;
  UsbCameraOpener usbcam;
  // The information line saying which board camera is used.
  std::string picam_line;
  // The workers' settling waits, for real devices; a stand-in that needs none
  // (the benchmark's camera) may shorten them.
  PicameraWaits picam_waits = {};
  std::chrono::milliseconds usb_probe_start_wait{2000};
};

// From HostSetup::picam and HostSetup::usbcam, looking for the camera module
// through libcamera when the set-up leaves the choice to the machine. Throws
// std::invalid_argument when the board camera's file does not exist.
CameraSources camera_sources_for(const HostSetup& setup);

}  // namespace quorvane::camera
