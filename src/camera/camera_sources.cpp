#include "camera/camera_sources.h"

namespace quorvane::camera {

CameraSources camera_sources_for(const HostSetup& setup) {
  return {platform::board_camera_backend_for(setup.picam), usb_camera_opener_for(setup.usbcam)};
}

}  // namespace quorvane::camera
