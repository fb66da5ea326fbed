/*
 * Runs the Pi-camera worker: it probes which listed resolutions the board camera accepts, picks
 * one, publishes whether the camera is available, then opens and sets up the camera and drives its
 * continuous capture with a PiImgLoader that fills the Pi-camera queue until shutdown. Errors go
 * to the information queue as one line and clear the availability flag instead of propagating. The
 * test-completed flag is set before the capture starts and again on every exit.
 */
#include "camera/picamera_worker.h"

#include <memory>
#include <string>

#include "camera/pi_img_loader.h"
#include "camera/picamera_resolutions.h"
#include "runtime/debug.h"
#include "runtime/on_exit.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::camera {

namespace {

constexpr char debug_category[] = "picam";
constexpr int capture_rotation = 0;
constexpr int capture_framerate = 30;

std::string size_text(Resolution resolution) {
  return std::to_string(resolution.width) + "x" + std::to_string(resolution.height);
}

}  // namespace

std::optional<Resolution> choose_picam_resolution(const std::vector<int>& supported_resolution_idxs,
                                                  std::span<const Resolution> resolution_list,
                                                  Resolution required) {
  // The first pass looks for an exact match among the accepted resolutions, in the probe's order.
  for (int idx : supported_resolution_idxs) {
    // The indices must be positions in `resolution_list`; the worker passes the same list it
    // probed.
    const Resolution this_res = resolution_list[static_cast<std::size_t>(idx)];
    if (this_res == required) {
      runtime::debug_line(debug_category, "Found EXACT picam res :" + size_text(required) + ".");
      return this_res;
    }
  }
  // Otherwise the first accepted resolution that is large enough in both dimensions wins, not the
  // smallest: for a required 640x480 with 1920x1080 accepted before 1280x720, the result is
  // 1920x1080.
  for (int idx : supported_resolution_idxs) {
    const Resolution this_res = resolution_list[static_cast<std::size_t>(idx)];
    if (this_res.width >= required.width && this_res.height >= required.height) {
      runtime::debug_line(debug_category, "Found CLOSEST picam res:" + size_text(this_res) + ".");
      return this_res;
    }
  }
  return std::nullopt;
}

void p_loading_image_from_picamera(const PicameraWorkerArgs& args) {
  // Whatever ends the worker, run's start barrier must see the test as over.
  const runtime::OnExit mark_tested([&] { args.m_picam_test_completed_value.store(true); });
  auto& info = args.q_info_msg;
  const auto shutting_down = [&] { return runtime::shutting_down(args.mode_value); };
  const auto report_error = [&] {
    info.put("Error at PI Cam: " + runtime::shown_error(runtime::current_exception_text()));
    args.m_picam_available_value.store(false);
  };

  std::optional<Resolution> decided_picam_res;
  try {
    info.put("Checking for attached Picamera.");
    const std::vector<int> supported_resolution_idxs = get_supported_picamera_resolutions(
        args.camera, args.waits.after_resolution_s, PICAM_RES_LIST, &args.mode_value);
    // A shutdown during the probe ends the worker and leaves the availability flag unchanged.
    if (shutting_down()) return;
    if (!supported_resolution_idxs.empty()) {
      info.put("Picamera found.");
      decided_picam_res =
          choose_picam_resolution(supported_resolution_idxs, PICAM_RES_LIST, REQUIRED_PICAM_RES);
      if (!decided_picam_res) info.put("Failed to get suitable resolution for picam.");
    } else {
      info.put("No Picamera found.");
    }
    args.m_picam_available_value.store(decided_picam_res.has_value());
  } catch (...) {
    report_error();
    return;
  }

  if (!decided_picam_res) {
    // Opening the camera only to fail on the missing resolution would tell the
    // log about the camera instead of the real cause.
    info.put("Error at PI Cam: no suitable resolution was chosen, so the camera is not started.");
    args.m_picam_available_value.store(false);
    return;
  }

  std::unique_ptr<platform::BoardCamera> picam;
  try {
    picam = args.camera.open();
    picam->set_resolution(*decided_picam_res);
    picam->set_rotation(capture_rotation);
    picam->set_framerate(capture_framerate);
    // This is false when the shutdown began during the wait, and then the capture is never
    // started.
    if (runtime::sleep_unless_shutting_down(args.mode_value, args.waits.before_capture)) {
      runtime::debug_line(debug_category, "Start picam.capture_sequence.");
      // The flag is set here because the capture below blocks until the feeder returns nullptr,
      // and run's start barrier waits for it.
      args.m_picam_test_completed_value.store(true);
      PiImgLoader feeder = PI_img_loader(args.mode_value, decided_picam_res, args.q_RBGimage_PICAM,
                                         args.prepare_frame);
      picam->capture_sequence_rgb(feeder);
      runtime::debug_line(debug_category, "Exit picam.capture_sequence.");
    }
  } catch (...) {
    report_error();
  }
  // The close has its own try, so the camera is also closed after a failed capture; a failure to
  // close is reported the same way.
  if (picam) {
    try {
      picam->close();
    } catch (...) {
      report_error();
    }
  }
}

}  // namespace quorvane::camera
