#pragma once

// run with the cameras made by the caller: the benchmark plays its own clip
// through a board camera of its own; run itself makes them from HostSetup.

#include <functional>

#include "camera/camera_sources.h"
#include "quorvane/parameters.h"
#include "quorvane/run.h"

namespace quorvane::startup {

// As run; `make_cameras` is called where run picks the cameras HostSetup
// names (HostSetup::picam and ::usbcam are then not used).
void run_service(const Parameters& parameters, const HostSetup& setup,
                 const std::function<camera::CameraSources()>& make_cameras);

}  // namespace quorvane::startup
