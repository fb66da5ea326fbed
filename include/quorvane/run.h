#pragma once

#include <string>

#include "quorvane/export.h"
#include "quorvane/parameters.h"
#include "quorvane/secrets.h"

namespace quorvane {

// What the board around the library is made of. This is the host's business,
// not one of run's parameters: on a board the defaults use the real devices;
// elsewhere the host picks stand-ins.
struct HostSetup {
  // Folder of the service's files (settings, graphs, logs); empty means the
  // library's: the folder "quorvane" beside the loaded library when there is
  // one (an installed library), otherwise the library's own folder.
  std::string module_folder;
  // Board camera: "" or "auto" (the camera module when libcamera lists one,
  // otherwise none), "board" (the camera module through libcamera), "none" (no
  // camera module), "synthetic" (a moving pattern), or the path of an image or
  // video file played in a loop.
  std::string picam;
  // USB camera: "" opens the camera by index as usual, "none" has no camera,
  // otherwise the path of a video file or image sequence opened in its place.
  std::string usbcam;
  // GPIO: "" or "auto" (the board's GPIO chip when this machine has one,
  // otherwise the simulated GPIO), "real" (the board's chip; without it every
  // pin is refused) or "simulated".
  std::string gpio;
  // The built-in secrets, or a deployment's own values.
  Secrets secrets;
};

// Runs the service until its shutdown button is pressed; returns once every
// worker has ended. Throws std::runtime_error when the service could not start
// or ended abnormally.
QV_API void run(const Parameters& parameters, const HostSetup& setup = {});

// Presses the shutdown button of the running service: every GPIO input reads
// high until the service has ended (boards without the button, and hosts that
// turn a signal into a shutdown). A press while no service runs yet (while
// `run` is starting) is kept, and the next start ends at once through the
// shutdown path. Safe to call from any thread.
QV_API void press_shutdown_button();

}  // namespace quorvane
