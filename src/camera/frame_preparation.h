#pragma once

// A camera worker's frame preparation. It is only a head start for the
// detection worker, which does the same work itself for a frame that comes
// without it and reports what goes wrong there; so a failure leaves the frame
// as captured instead of ending the capture.
//
// While the camera outruns the detection, its queue drops most frames unseen,
// and preparing those would spend a board's CPU for nothing. So the
// preparation pauses while more than a quarter of the recent puts dropped a
// waiting frame, and the detection prepares the frames it takes, as it would
// without a preparer.

#include <cstddef>
#include <utility>

#include "pipeline/records.h"

namespace quorvane::camera {

class FramePreparation {
 public:
  explicit FramePreparation(pipeline::FramePreparer prepare_frame)
      : prepare_frame_(std::move(prepare_frame)) {}

  void before_put(pipeline::CameraFrame& frame) {
    if (!prepare_frame_ || paused()) return;
    try {
      prepare_frame_(frame);
    } catch (...) {
      frame.cut = {};
    }
  }
  // `dropped`: whether the put dropped a waiting frame.
  void after_put(bool dropped) { drop_share_ += ((dropped ? 1.0 : 0.0) - drop_share_) * smoothing; }
  bool paused() const { return drop_share_ > max_drop_share; }

 private:
  static constexpr double max_drop_share = 0.25;
  static constexpr double smoothing = 1.0 / 16;  // about the last 16 puts

  pipeline::FramePreparer prepare_frame_;
  double drop_share_ = 0;
};

}  // namespace quorvane::camera
