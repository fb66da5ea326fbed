// A camera's frame preparation: a failure leaves the frame uncut, and the
// preparation pauses while the camera outruns the detection.

#include "camera/frame_preparation.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quorvane::camera {
namespace {

pipeline::FramePreparer marking(int& calls) {
  return [&calls](pipeline::CameraFrame& frame) {
    ++calls;
    frame.cut.zoom = 1.0;
  };
}

TEST(FramePreparation, AFailedPreparationLeavesTheFrameUncut) {
  FramePreparation preparation([](pipeline::CameraFrame& frame) {
    frame.cut = {cv::Mat(2, 2, CV_8UC3), 1.0};
    throw std::runtime_error("no cut");
  });
  pipeline::CameraFrame frame(cv::Mat(4, 4, CV_8UC3));
  EXPECT_NO_THROW(preparation.before_put(frame));
  EXPECT_TRUE(frame.cut.image.empty());
  EXPECT_EQ(frame.cut.zoom, 0.0);
  FramePreparation none({});
  EXPECT_NO_THROW(none.before_put(frame));
}

// Frames a full queue drops unseen are not worth preparing: the preparation
// pauses while most puts drop one, and resumes once the detection keeps up.
TEST(FramePreparation, PausesWhileTheCameraOutrunsTheDetection) {
  int calls = 0;
  FramePreparation preparation(marking(calls));
  int marked = 0;
  const auto put = [&](std::size_t dropped) {
    pipeline::CameraFrame frame;
    preparation.before_put(frame);
    preparation.after_put(dropped);
    marked += frame.cut.zoom == 1.0;
    return frame.cut.zoom == 1.0;
  };
  // An occasional drop does not pause it.
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(put(i % 10 == 0 ? 1 : 0)) << i;
  // Every put dropping a frame: paused within a few puts.
  int prepared = 0;
  for (int i = 0; i < 50; ++i) prepared += put(1);
  EXPECT_LT(prepared, 10);
  EXPECT_TRUE(preparation.paused());
  // Two of three frames dropped: still paused.
  prepared = 0;
  for (int i = 0; i < 60; ++i) prepared += put(i % 3 == 0 ? 0 : 1);
  EXPECT_EQ(prepared, 0);
  // The detection keeps up again: resumed within a few dozen puts.
  prepared = 0;
  for (int i = 0; i < 50; ++i) prepared += put(0);
  EXPECT_GT(prepared, 20);
  EXPECT_FALSE(preparation.paused());
  EXPECT_EQ(calls, marked);  // a paused preparation does not run the preparer at all
}

}  // namespace
}  // namespace quorvane::camera
