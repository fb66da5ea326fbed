#pragma once

// The USB-camera worker: finds the first working capture index of 0 to 3,
// publishes whether it found one, then streams the camera's frames, each
// decoded in R, G, B order, onto its camera queue, keeping only the newest
// waiting.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camera/usb_capture.h"
#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::camera {

struct UsbCameraWorkerArgs {
  runtime::Queue<pipeline::CameraFrame>& q_RBGimage_USB;  // decoded frames, R, G, B
  runtime::ModeCell& mode_value;
  runtime::SettingsStore& DEC_m_settings_dict;  // only `fnqvm` is read, once
  double sleep_duration_after_each_trial_s;     // the service passes 1
  runtime::Queue<std::string>& q_info_msg;
  runtime::FlagCell& m_usb_cam_available_value;
  runtime::FlagCell& m_usb_cam_test_completed_value;
  UsbCameraOpener open_camera;  // the capture indexes to probe
  std::chrono::milliseconds probe_start_wait{2000};
  pipeline::FramePreparer prepare_frame{};  // applied to each frame before the put
};

void p_loading_image_from_usb_camera(const UsbCameraWorkerArgs& args);

// What one read with retries gave: the number of the trial that delivered the
// frame (the failed reads before it), or the number of trials made and no frame.
struct MultiCamReadResult {
  int no_of_trial = 0;
  std::optional<cv::Mat> frame;
};

// Reads `cam` up to `max_no_of_read_error` + 1 times, sleeping
// `sleep_time_per_trial` seconds after each failed read. Stops without a frame
// as soon as `mode_value` is shutting down.
MultiCamReadResult multi_cam_read(UsbCapture& cam, int max_no_of_read_error,
                                  double sleep_time_per_trial, const runtime::ModeCell& mode_value);

// The read limit under `fnqvm`. An absent, non-integer, negative or huge value
// is replaced by 5 and reported with one line on `q_info_msg`.
int read_failure_limit(const runtime::SettingsStore& settings,
                       runtime::Queue<std::string>& q_info_msg);

}  // namespace quorvane::camera
