#include "camera/usb_camera_worker.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "camera/channel_order.h"
#include "camera/frame_preparation.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"
#include "runtime/debug.h"
#include "runtime/on_exit.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::camera {

namespace {

constexpr int last_probed_index = 3;
constexpr int default_read_failure_limit = 5;
// With one second after each failed read, more retries than this would leave a
// dead camera unreported for a quarter of an hour.
constexpr std::int64_t max_read_failure_limit = 1000;
constexpr char usbcam_category[] = "usbcam";

// A pause in seconds; nothing for a negative or NaN one, at most a day, so the
// conversion to a whole count of nanoseconds cannot overflow.
std::chrono::nanoseconds seconds(double s) {
  if (!(s > 0.0)) return std::chrono::nanoseconds(0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(std::min(s, 86400.0)));
}

// True when the capture of `index` opens and delivers a frame; the capture is
// left in `discovered_cam` either way.
bool index_works(const UsbCameraOpener& open_camera, int index,
                 std::unique_ptr<UsbCapture>& discovered_cam) {
  // At most one probe capture exists at a time.
  discovered_cam.reset();
  discovered_cam = open_camera(index);
  if (!discovered_cam || !discovered_cam->is_opened()) return false;
  cv::Mat probe_frame;  // proves the camera delivers; never queued
  return discovered_cam->read(probe_frame);
}

// The first index of 0 to 3 that works, or -1.
int probe(const UsbCameraOpener& open_camera, std::unique_ptr<UsbCapture>& discovered_cam) {
  for (int index = 0; index <= last_probed_index; ++index) {
    try {
      if (index_works(open_camera, index, discovered_cam)) return index;
    } catch (...) {
      runtime::debug_line(usbcam_category, runtime::shown_error(runtime::current_exception_text()));
    }
  }
  return -1;
}

std::string index_text(int index) {
  return std::to_string(index);
}

}  // namespace

MultiCamReadResult multi_cam_read(UsbCapture& cam, int max_no_of_read_error,
                                  double sleep_time_per_trial,
                                  const runtime::ModeCell& mode_value) {
  for (int trial = 0; trial <= max_no_of_read_error; ++trial) {
    // A dead camera must not hold up a shutdown for its whole retry budget.
    if (trial > 0 && runtime::shutting_down(mode_value)) return {trial, std::nullopt};
    cv::Mat frame;
    if (cam.read(frame)) return {trial, std::move(frame)};
    if (!runtime::sleep_unless_shutting_down(mode_value, seconds(sleep_time_per_trial)))
      return {trial + 1, std::nullopt};
  }
  return {max_no_of_read_error + 1, std::nullopt};
}

int read_failure_limit(const runtime::SettingsStore& settings,
                       runtime::Queue<std::string>& q_info_msg) {
  std::string shown = "nothing";
  if (settings.contains(pipeline::key::camera_failures_before_no_cam)) {
    const runtime::Value value = settings.get(pipeline::key::camera_failures_before_no_cam);
    if (value.is_number_integer()) {
      const std::int64_t limit = value.get<std::int64_t>();
      if (limit >= 0 && limit <= max_read_failure_limit) return static_cast<int>(limit);
    }
    shown = value.dump();
  }
  // A negative limit would give no read at all and a huge one would keep a
  // dead camera unreported, so either falls back to the default.
  q_info_msg.put("USB camera read retries (fnqvm) " + shown + " are not a whole number from 0 to " +
                 std::to_string(max_read_failure_limit) + "; using " +
                 std::to_string(default_read_failure_limit) + ".");
  return default_read_failure_limit;
}

void p_loading_image_from_usb_camera(const UsbCameraWorkerArgs& args) {
  // Whatever ends the worker, run's start barrier must see the probe as over.
  const runtime::OnExit mark_tested([&] { args.m_usb_cam_test_completed_value.store(true); });
  auto& info = args.q_info_msg;
  int first_working_usb_cam_idx = -1;
  std::unique_ptr<UsbCapture> discovered_cam;
  const auto report_error = [&] {
    info.put("Error at USB Cam(" + index_text(first_working_usb_cam_idx) +
             "): " + runtime::shown_error(runtime::current_exception_text()));
    args.m_usb_cam_available_value.store(false);
  };

  try {
    info.put("Checking for attached USB camera.");
    if (!runtime::sleep_unless_shutting_down(args.mode_value, args.probe_start_wait)) return;
    first_working_usb_cam_idx = probe(args.open_camera, discovered_cam);
    if (first_working_usb_cam_idx != -1) {
      args.m_usb_cam_available_value.store(true);
      info.put("USB camera found at index[" + index_text(first_working_usb_cam_idx) + "].");
    } else {
      args.m_usb_cam_available_value.store(false);
      info.put("No USB camera found.");
    }
    args.m_usb_cam_test_completed_value.store(true);
    if (!args.m_usb_cam_available_value.load()) return;
    runtime::debug_line(usbcam_category, "Starting USB camera.");
  } catch (...) {
    report_error();
    return;
  }

  const runtime::OnExit release([&] {
    if (discovered_cam) discovered_cam->release();
  });
  try {
    const int current_no_of_camera_read_failures_before_switch_to_no_cam =
        read_failure_limit(args.DEC_m_settings_dict, info);
    FramePreparation preparation(args.prepare_frame);
    while (true) {
      runtime::sleep_unless_shutting_down(args.mode_value, std::chrono::milliseconds(1));
      if (runtime::shutting_down(args.mode_value)) break;
      auto [no_of_trial, ori_BGR_image_np] = multi_cam_read(
          *discovered_cam, current_no_of_camera_read_failures_before_switch_to_no_cam,
          args.sleep_duration_after_each_trial_s, args.mode_value);
      if (!ori_BGR_image_np) {
        if (runtime::shutting_down(args.mode_value)) break;
        info.put("USB cam[" + index_text(first_working_usb_cam_idx) +
                 "] failed to read image after " +
                 std::to_string(current_no_of_camera_read_failures_before_switch_to_no_cam) +
                 " trials.");
        // No further frame will come: the error picture and the LED must say so.
        args.m_usb_cam_available_value.store(false);
        discovered_cam->release();
        break;
      }
      // The reordered frame is a new image, so the queue's item shares
      // nothing with the capture's buffers.
      pipeline::CameraFrame ori_RBG_img(reversed_channels(*ori_BGR_image_np));
      preparation.before_put(ori_RBG_img);
      // The queue keeps the newest frames: a put never waits.
      preparation.after_put(!args.q_RBGimage_USB.put(std::move(ori_RBG_img)));
    }
  } catch (...) {
    report_error();
  }
}

}  // namespace quorvane::camera
