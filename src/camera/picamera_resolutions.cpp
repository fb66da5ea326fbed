#include "camera/picamera_resolutions.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "runtime/debug.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::camera {

namespace {

constexpr char resolutions_category[] = "picam";

// Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
// "literal" + std::string, and a Release build with -Werror stopped here.
std::string pair_text(Resolution resolution) {
  return std::string("(")
      .append(std::to_string(resolution.width))
      .append(", ")
      .append(std::to_string(resolution.height))
      .append(")");
}

// False when the shutdown began during the wait.
bool settle(double seconds, const runtime::ModeCell* mode_value) {
  // A week or more is no settling time but a mistake, and would overflow below.
  if (!(seconds >= 0.0) || !(seconds < 604800.0))
    throw std::invalid_argument("invalid settling time " + std::to_string(seconds) + " s");
  const auto wait =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  if (!mode_value) {
    std::this_thread::sleep_for(wait);
    return true;
  }
  return runtime::sleep_unless_shutting_down(*mode_value, wait);
}

}  // namespace

std::vector<int> get_supported_picamera_resolutions(
    platform::BoardCameraBackend& camera, double sleep_time_after_setup_s,
    std::span<const Resolution> test_resolution_list, const runtime::ModeCell* mode_value) {
  std::vector<int> supported_resolution_idxs;
  for (std::size_t idx = 0; idx < test_resolution_list.size(); ++idx) {
    const Resolution resolution = test_resolution_list[idx];
    runtime::debug_line(
        resolutions_category,
        std::string("('Testing picamera resolution:', ").append(pair_text(resolution)).append(")"));
    std::unique_ptr<platform::BoardCamera> picam;
    bool interrupted = false;
    try {
      picam = camera.open();
      picam->set_resolution(resolution);
      interrupted = !settle(sleep_time_after_setup_s, mode_value);
      if (!interrupted) {
        cv::Mat output(resolution.height, resolution.width, CV_8UC3);
        picam->capture_still_rgb(output);
        supported_resolution_idxs.push_back(static_cast<int>(idx));
      }
    } catch (...) {
      runtime::debug_line(resolutions_category,
                          runtime::shown_error(runtime::current_exception_text()));
    }
    // Not guarded: a camera that cannot be closed cannot be probed further.
    if (picam) picam->close();
    if (interrupted) break;
  }
  return supported_resolution_idxs;
}

}  // namespace quorvane::camera
