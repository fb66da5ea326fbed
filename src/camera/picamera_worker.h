#pragma once

// The Pi-camera worker: probes which resolutions the board's camera accepts,
// chooses one, publishes whether the camera is usable, then runs the camera's
// continuous capture with the frame feeder until the service shuts down.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pipeline/records.h"
#include "platform/board_camera.h"
#include "quorvane/constants.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::camera {

// The camera's settling waits; tests shorten them.
struct PicameraWaits {
  double after_resolution_s = PICAM_SLEEP_TIME_AFTER_SETUP_S;  // before each probe still
  std::chrono::milliseconds before_capture{2000};              // after the capture set-up
};

struct PicameraWorkerArgs {
  runtime::Queue<pipeline::CameraFrame>& q_RBGimage_PICAM;  // decoded frames, R, G, B
  runtime::ModeCell& mode_value;
  runtime::Queue<std::string>& q_info_msg;
  runtime::FlagCell& m_picam_available_value;
  runtime::FlagCell& m_picam_test_completed_value;
  platform::BoardCameraBackend& camera;
  PicameraWaits waits{};
  pipeline::FramePreparer prepare_frame{};  // applied to each frame before the put
};

void p_loading_image_from_picamera(const PicameraWorkerArgs& args);

// The supported entry equal to `required`, else the first supported entry at
// least as wide and as high, in list order; nothing when neither exists.
std::optional<Resolution> choose_picam_resolution(const std::vector<int>& supported_resolution_idxs,
                                                  std::span<const Resolution> resolution_list,
                                                  Resolution required);

}  // namespace quorvane::camera
