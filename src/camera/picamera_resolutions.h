#pragma once

// Which resolutions of a list the board's camera accepts: for each one the
// camera is opened, set to it, left to settle and asked for one still.

#include <span>
#include <vector>

#include "platform/board_camera.h"
#include "quorvane/constants.h"
#include "runtime/cells.h"

namespace quorvane::camera {

// The positions in `test_resolution_list` (from 0, increasing) whose still
// capture succeeded. A failed attempt leaves its position out; an error while
// closing the camera ends the probe. When `mode_value` is given and the service
// starts shutting down during a settling wait, the probe stops there and returns
// the positions found so far.
std::vector<int> get_supported_picamera_resolutions(
    platform::BoardCameraBackend& camera, double sleep_time_after_setup_s,
    std::span<const Resolution> test_resolution_list,
    const runtime::ModeCell* mode_value = nullptr);

}  // namespace quorvane::camera
