#pragma once

// Which board camera a starting service uses: the camera module when
// libcamera lists one, otherwise none, or what the host names.

#include <memory>
#include <string>
#include <string_view>

#include "platform/board_camera.h"
#include "platform/libcamera_board_camera.h"

namespace quorvane::platform {

struct BoardCameraSelection {
  std::unique_ptr<BoardCameraBackend> backend;
  // The information line saying which camera it is.
  std::string line;
};

// `picam`: "" or "auto" (the camera module when libcamera lists one, otherwise
// none), "board" (the camera module through libcamera, whether listed or not:
// opening it then fails with the reason), or a stand-in that
// board_camera_backend_for knows. Throws std::invalid_argument as that does.
BoardCameraSelection select_board_camera(std::string_view picam, CameraModules& modules);

}  // namespace quorvane::platform
