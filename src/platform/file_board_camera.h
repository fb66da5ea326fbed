#pragma once

// A board-camera stand-in that films a file: an image (the same picture every
// frame) or a video (its frames in order, from the start again after the last).

#include <memory>
#include <string>

#include "platform/board_camera.h"

namespace quorvane::platform {

// Each open reads `path` anew; an unreadable file makes the open fail.
std::unique_ptr<BoardCameraBackend> file_board_camera(std::string path);

}  // namespace quorvane::platform
