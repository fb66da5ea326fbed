#pragma once

// Applies a camera worker's frame preparer. The preparation is only a head
// start for the detection worker, which does the same work itself when a
// frame comes without it, and reports what goes wrong there; so a failure
// here leaves the frame as captured instead of ending the capture.

#include "pipeline/records.h"

namespace quorvane::camera {

inline void prepare(const pipeline::FramePreparer& prepare_frame, pipeline::CameraFrame& frame) {
  if (!prepare_frame) return;
  try {
    prepare_frame(frame);
  } catch (...) {
    frame.cut = {};
  }
}

}  // namespace quorvane::camera
