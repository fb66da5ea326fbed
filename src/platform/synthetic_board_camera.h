#pragma once

// A board-camera stand-in that films a moving test pattern, 640 x 480 until a
// resolution is set. Each open starts the pattern from its first frame.

#include <memory>

#include "platform/board_camera.h"

namespace quorvane::platform {

std::unique_ptr<BoardCameraBackend> synthetic_board_camera();

}  // namespace quorvane::platform
