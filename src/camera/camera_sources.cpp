#include "camera/camera_sources.h"

#include "platform/board_camera_selection.h"

namespace quorvane::camera {

CameraSources camera_sources_for(const HostSetup& setup) {
  return camera_sources_for(setup, *platform::libcamera_modules());
}

CameraSources camera_sources_for(const HostSetup& setup, platform::CameraModules& modules) {
  platform::BoardCameraSelection picam = platform::select_board_camera(setup.picam, modules);
  return {std::move(picam.backend), usb_camera_opener_for(setup.usbcam), std::move(picam.line)};
}

}  // namespace quorvane::camera
