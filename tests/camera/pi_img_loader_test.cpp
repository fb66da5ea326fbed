/*
 * Tests the feeder that lends the board camera one reusable RGB buffer: the first next_buffer call
 * only hands it out, and each later call copies what was written into it onto the frame queue and
 * returns the same buffer again. A null return ends the sequence. The queue is trimmed to one
 * waiting frame before each put, so at most two wait. Shutdown mode ends the sequence after a last
 * put, error mode does not, and a missing or negative resolution throws at the first request and
 * leaves the feeder finished. A given debug image replaces every frame, and an optional preparer
 * runs on each copy before its put.
 */
#include "camera/pi_img_loader.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include "scripted_cameras.h"
#include "support/test_paths.h"

namespace quorvane::camera {
namespace {

using Frames = testing::CameraFrames;

// Each test gets a fresh mode cell in operation mode and an empty queue; make builds a feeder over
// them, at 640 by 480 unless told otherwise.
struct Feeder : ::testing::Test {
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  Frames frames;

  PiImgLoader make(std::optional<Resolution> resolution = Resolution{640, 480}) {
    return PI_img_loader(mode, resolution, frames);
  }
};

TEST_F(Feeder, FirstRequestHandsOutTheBufferAndPutsNothing) {
  PiImgLoader feeder = make(Resolution{224, 240});
  EXPECT_TRUE(frames.empty());  // creating it does nothing
  cv::Mat* buffer = feeder.next_buffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer->rows, 240);
  EXPECT_EQ(buffer->cols, 224);
  EXPECT_EQ(buffer->type(), CV_8UC3);
  EXPECT_TRUE(buffer->isContinuous());
  EXPECT_TRUE(frames.empty());
}

TEST_F(Feeder, EveryRequestPutsTheFrameWrittenBeforeItAndReturnsTheSameBuffer) {
  PiImgLoader feeder = make(Resolution{64, 48});
  cv::Mat* buffer = feeder.next_buffer();
  const uchar* data = buffer->data;
  for (int frame = 0; frame < 3; ++frame) {
    // Channel 0 is red, so frames 1 and 2 should come back with red 50 and 90.
    buffer->setTo(cv::Scalar(40 * frame + 10, 20, 200));  // R, G, B
    cv::Mat* next = feeder.next_buffer();
    ASSERT_EQ(next, buffer);
    EXPECT_EQ(next->data, data);  // no new buffer per frame
  }
  // Limit 1: the two newest frames wait, the oldest was taken off. Each is
  // its own copy: the camera's later writes into the buffer do not reach it.
  buffer->setTo(cv::Scalar::all(0));
  ASSERT_EQ(frames.size(), 2u);
  for (int frame : {1, 2}) {
    const cv::Mat item = frames.try_take()->image;
    ASSERT_EQ(item.size(), cv::Size(64, 48));
    EXPECT_NE(item.data, data);
    EXPECT_EQ(item.at<cv::Vec3b>(10, 10)[0], 40 * frame + 10);
    EXPECT_EQ(item.at<cv::Vec3b>(10, 10)[2], 200);
  }
}

TEST_F(Feeder, ShutdownEndsTheSequenceAfterPuttingTheLastFrame) {
  PiImgLoader feeder = make();
  ASSERT_NE(feeder.next_buffer(), nullptr);
  mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  EXPECT_EQ(feeder.next_buffer(), nullptr);
  EXPECT_EQ(frames.size(), 1u);  // the frame written before the shutdown
  EXPECT_EQ(feeder.next_buffer(), nullptr);
  EXPECT_EQ(frames.size(), 1u);
}

TEST_F(Feeder, ShutdownBeforeTheFirstRequestHandsOutNothing) {
  mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  PiImgLoader feeder = make();
  EXPECT_EQ(feeder.next_buffer(), nullptr);
  EXPECT_TRUE(frames.empty());
}

TEST_F(Feeder, ErrorModeKeepsFramesFlowing) {
  mode.store(SYS_MODE_ERROR_OCCURRED_INT);
  PiImgLoader feeder = make();
  for (int i = 0; i < 4; ++i) ASSERT_NE(feeder.next_buffer(), nullptr);
  // Four requests mean one hand-out and three puts; trimming to one before each put leaves two.
  EXPECT_EQ(frames.size(), 2u);
}

TEST_F(Feeder, TrimsTheQueueToTheLimitBeforePutting) {
  const auto marked = [](int mark) { return cv::Mat(1, 1, CV_8UC3, cv::Scalar::all(mark)); };
  const cv::Mat old = marked(1), older = marked(2), oldest = marked(3);
  struct Case {
    std::size_t waiting;
    std::size_t after;
  };
  // For three waiting frames, the trim before the single put keeps only the newest, old, and the
  // put adds a second: two.
  for (const Case c : {Case{0, 1}, Case{1, 2}, Case{3, 2}}) {
    frames.clear();
    const std::vector<cv::Mat> waiting{oldest, older, old};
    // Queues the newest c.waiting of the three marked frames, oldest first.
    for (std::size_t i = 3 - c.waiting; i < 3; ++i) frames.put(waiting[i]);
    PiImgLoader feeder = make(Resolution{8, 8});
    // The first request only hands out the buffer; the second makes the one put.
    feeder.next_buffer();
    feeder.next_buffer();
    EXPECT_EQ(frames.size(), c.after);
    if (c.waiting == 3) {
      EXPECT_EQ(frames.try_take()->image.data, old.data);  // the oldest go first
    }
  }
}

TEST_F(Feeder, WithoutAResolutionTheFirstRequestFails) {
  for (std::optional<Resolution> resolution :
       {std::optional<Resolution>{}, std::optional<Resolution>{Resolution{-1, 480}}}) {
    PiImgLoader feeder = make(resolution);
    EXPECT_THROW(feeder.next_buffer(), std::invalid_argument);
    EXPECT_TRUE(feeder.finished());
    EXPECT_EQ(feeder.next_buffer(), nullptr);  // nothing after an error
    EXPECT_TRUE(frames.empty());
  }
}

TEST_F(Feeder, DebugImageReplacesEveryFrame) {
  quorvane::testing::TempDir dir;
  const auto path = (dir / "debug.jpg").string();
  cv::imwrite(path, cv::Mat(30, 40, CV_8UC3, cv::Scalar(200, 100, 20)));  // B, G, R
  PiImgLoader feeder(mode, Resolution{64, 48}, frames, true, path);
  cv::Mat* buffer = feeder.next_buffer();
  buffer->setTo(cv::Scalar(0, 0, 0));
  feeder.next_buffer();
  const cv::Mat item = frames.try_take()->image;
  ASSERT_EQ(item.size(), cv::Size(40, 30));
  // Written as B, G, R (200, 100, 20) and read back with red first; JPEG is lossy, hence the
  // tolerance of 3.
  EXPECT_NEAR(item.at<cv::Vec3b>(5, 5)[0], 20, 3);  // R first
  EXPECT_NEAR(item.at<cv::Vec3b>(5, 5)[2], 200, 3);
}

TEST_F(Feeder, MissingDebugImageFailsAtTheFirstFrame) {
  PiImgLoader feeder(mode, Resolution{64, 48}, frames, true, "/nonexistent/debug.jpg");
  ASSERT_NE(feeder.next_buffer(), nullptr);
  // The second request is the first put, where the debug image is read, so nothing reaches the
  // queue.
  EXPECT_THROW(feeder.next_buffer(), std::runtime_error);
  EXPECT_TRUE(frames.empty());
}

// The preparer runs on each frame before the put; one that fails leaves that
// frame as captured (the detection cuts it itself) and the capture goes on.
TEST_F(Feeder, EachFrameIsPreparedBeforeThePutAndAFailedPreparationLeavesItUncut) {
  int calls = 0;
  // A bound of four keeps all three frames, so each one's cut can be checked.
  runtime::Queue<pipeline::CameraFrame> four{runtime::Bound{4, runtime::Overflow::keep_newest}};
  PiImgLoader feeder(mode, Resolution{64, 48}, four, false, "",
                     [&calls](pipeline::CameraFrame& frame) {
                       // The zoom uses calls before its increment: the first frame gets 1.0, the
                       // second 2.0 before its throw, and the third 3.0.
                       frame.cut = {frame.image(cv::Rect(0, 0, 8, 6)), 1.0 + calls};
                       if (++calls == 2) throw std::runtime_error("no cut");
                     });
  cv::Mat* buffer = feeder.next_buffer();
  for (int frame = 0; frame < 3; ++frame) {
    buffer->setTo(cv::Scalar::all(frame));
    ASSERT_NE(feeder.next_buffer(), nullptr);
  }
  ASSERT_EQ(four.size(), 3u);
  // The failed second frame is reset to an empty cut with zoom 0.0.
  const double zooms[] = {1.0, 0.0, 3.0};
  for (double zoom : zooms) {
    const pipeline::CameraFrame item = *four.try_take();
    EXPECT_EQ(item.cut.zoom, zoom);
    EXPECT_EQ(item.cut.image.empty(), zoom == 0.0);
    if (!item.cut.image.empty()) {
      // The cut shares the queued image's data, so the preparer ran on the copy, not on the
      // camera's buffer.
      EXPECT_EQ(item.cut.image.data, item.image.data);  // cut from the queued copy
    }
  }
}

}  // namespace
}  // namespace quorvane::camera
