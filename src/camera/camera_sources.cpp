/*
 * Pairs the board camera picked from the set-up and libcamera's modules, with its information
 * line, with the USB opener; the waits keep their defaults.
 */
#include "camera/camera_sources.h"

#include "platform/board_camera_selection.h"

namespace quorvane::camera {

CameraSources camera_sources_for(const HostSetup& setup) {
  platform::BoardCameraSelection picam =
      platform::select_board_camera(setup.picam, *platform::libcamera_modules());
  return {std::move(picam.backend), usb_camera_opener_for(setup.usbcam), std::move(picam.line)};
}

}  // namespace quorvane::camera
