/*
 * Drives p_loading_image_from_picamera against the scripted board camera in the test's own thread.
 * A table of end paths checks the info messages, the available and completed flags, open and close
 * counts, and capture sequences. Further tests check that the flags are set before the capture
 * starts and that queued frames are separate copies at the required size. Others check that a
 * shutdown during the set-up wait starts no capture, and how choose_picam_resolution picks an
 * entry.
 */
#include "camera/picamera_worker.h"

#include <gtest/gtest.h>

#include <thread>

#include "runtime/worker.h"
#include "scripted_cameras.h"

namespace quorvane::camera {
namespace {

using testing::drain;
using testing::PiScript;
using testing::ScriptedBoardCamera;

using Frames = testing::CameraFrames;

// This is every entry but the last. The path that accepts only these expects the probe to find no
// suitable resolution, which shows that the last entry is REQUIRED_PICAM_RES.
const std::vector<Resolution> all_but_required{PICAM_RES_LIST.begin(), PICAM_RES_LIST.end() - 1};

// One worker run against a scripted camera, in the test's own thread.
struct PiRun {
  Frames frames;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  runtime::Queue<std::string> info;
  runtime::FlagCell available{false};
  runtime::FlagCell completed{false};

  // The camera keeps pointers to available and completed so it can record them at capture time, so
  // it must not outlive this PiRun.
  ScriptedBoardCamera camera(PiScript script) {
    return ScriptedBoardCamera(std::move(script), mode, &available, &completed);
  }
  // A zero sleep and a zero wait keep the run immediate; the set-up wait test passes an hour
  // instead.
  void run(platform::BoardCameraBackend& backend) {
    p_loading_image_from_picamera(
        {frames, mode, info, available, completed, backend, {0.0, std::chrono::milliseconds(0)}});
  }
};

const std::string checking = "Checking for attached Picamera.";
const std::string found = "Picamera found.";
const std::string no_resolution =
    "Error at PI Cam: no suitable resolution was chosen, so the camera is not started.";

struct EndPath {
  const char* name;
  PiScript script;
  std::vector<std::string> messages;
  bool available;
  int opens;      // six probe opens, then the capture's
  int sequences;  // continuous captures run
};

class PiEndPaths : public ::testing::TestWithParam<EndPath> {};

TEST_P(PiEndPaths, MessagesAndFlags) {
  const EndPath& path = GetParam();
  PiRun run;
  auto camera = run.camera(path.script);
  run.run(camera);

  EXPECT_EQ(drain(run.info), path.messages);
  EXPECT_EQ(run.available.load(), path.available);
  EXPECT_TRUE(run.completed.load());
  EXPECT_EQ(camera.record.opens, path.opens);
  EXPECT_EQ(camera.record.closes, path.opens);  // every open camera is closed
  // This is zero when the camera was never opened, and otherwise exactly one at a time.
  EXPECT_EQ(camera.record.max_open_at_once, std::min(path.opens, 1));
  EXPECT_EQ(camera.record.sequences, path.sequences);
  EXPECT_LE(run.frames.size(), 2u);
}

// Opens count the six probe opens plus one for the capture. Paths that reach the capture expect 7,
// and paths whose probe leaves no usable resolution expect 6. NoCamera expects 0 because open
// throws, and CloseFailsDuringTheProbe expects 1 because the first close throws. SetUpFails
// reaches the seventh open but runs no sequence, since the frame rate call throws first.
INSTANTIATE_TEST_SUITE_P(
    Table, PiEndPaths,
    ::testing::Values(
        EndPath{"CameraWorksAndShutsDown",
                {.frames_before_shutdown = 3},
                {checking, found},
                true,
                7,
                1},
        EndPath{"OnlyTheRequiredResolutionPasses",
                {.accepted = {REQUIRED_PICAM_RES}, .frames_before_shutdown = 1},
                {checking, found},
                true,
                7,
                1},
        // No camera call is made without a resolution: the line says why.
        EndPath{"RequiredResolutionFails",
                {.accepted = all_but_required},
                {checking, found, "Failed to get suitable resolution for picam.", no_resolution},
                false,
                6,
                0},
        EndPath{"StillOfTheRequiredResolutionFails",
                {.still_fails = {REQUIRED_PICAM_RES}},
                {checking, found, "Failed to get suitable resolution for picam.", no_resolution},
                false,
                6,
                0},
        EndPath{"NoCamera",
                {.attached = false},
                {checking, "No Picamera found.", no_resolution},
                false,
                0,
                0},
        EndPath{"SetUpFails",
                {.framerate_throws = true},
                {checking, found, "Error at PI Cam: frame rate refused"},
                false,
                7,
                0},
        EndPath{"CaptureFailsAfterFramesFlowed",
                {.frames_before_failure = 4},
                {checking, found, "Error at PI Cam: sensor timeout"},
                false,
                7,
                1},
        // A driver's text is shown on one line, without the line break it ends in.
        EndPath{"CaptureFailsWithADriverText",
                {.frames_before_failure = 4, .failure_text = "dequeue\x1B[2J\nfailed\n"},
                {checking, found, "Error at PI Cam: dequeue\\x1B[2J\\x0Afailed"},
                false,
                7,
                1},
        // A camera that cannot be closed during the probe ends the worker, and
        // the start barrier still sees the test as over.
        EndPath{"CloseFailsDuringTheProbe",
                {.close_throws = true},
                {checking, "Error at PI Cam: close failed"},
                false,
                1,
                0}),
    [](const auto& info) { return std::string(info.param.name); });

// completed_at_capture_open starts true and is overwritten only by a set_resolution after the
// sixth open. Expecting false therefore means completed was still unset when the capture camera
// got its resolution, while both flags were set by the time the sequence began.
TEST(PicameraWorker, PublishesAvailableBeforeCompletedAndCompletedBeforeFrames) {
  PiRun run;
  auto camera = run.camera({.frames_before_shutdown = 2});
  run.run(camera);
  EXPECT_FALSE(camera.record.completed_at_capture_open);  // not before the set-up
  EXPECT_TRUE(camera.record.available_at_capture);
  EXPECT_TRUE(camera.record.completed_at_capture);
  EXPECT_EQ(camera.record.rotation, 0);
  EXPECT_EQ(camera.record.framerate, 30);
  ASSERT_FALSE(camera.record.resolutions_set.empty());
  EXPECT_EQ(camera.record.resolutions_set.back(), REQUIRED_PICAM_RES);
}

// Five buffers are written before the script switches to shutdown, and the queue keeps only the
// newest two. The camera fills each buffer with 30, 20, 10 as R, G, B, so channel 0 reads 30.
TEST(PicameraWorker, FramesAreCopiesOfTheBufferAtTheChosenResolution) {
  PiRun run;
  auto camera = run.camera({.frames_before_shutdown = 5});
  run.run(camera);
  EXPECT_EQ(camera.record.frames_written, 5);
  const auto items = drain(run.frames);
  ASSERT_EQ(items.size(), 2u);                          // limit 1: the two newest wait
  EXPECT_NE(items[0].image.data, items[1].image.data);  // each item has its own pixels
  EXPECT_EQ(items.back().image.size(),
            cv::Size(REQUIRED_PICAM_RES.width, REQUIRED_PICAM_RES.height));
  const cv::Vec3b pixel = items.back().image.at<cv::Vec3b>(100, 100);
  EXPECT_EQ(pixel[0], 30);  // R, as the camera wrote it
  EXPECT_EQ(pixel[2], 10);
}

// The worker runs on its own thread with an hour-long set-up wait. The test waits for the seventh
// open, the capture camera, then switches to shutdown. It expects the worker to return without any
// sequence and with all seven cameras closed.
TEST(PicameraWorker, ShutdownDuringTheSetUpWaitStartsNoCapture) {
  PiRun run;
  auto camera = run.camera({});
  runtime::Worker worker;
  worker.start("picam-test", [&] {
    p_loading_image_from_picamera({run.frames,
                                   run.mode,
                                   run.info,
                                   run.available,
                                   run.completed,
                                   camera,
                                   {0.0, std::chrono::hours(1)}});
  });
  // Polling also stops if the worker ends early, so a failing worker cannot hang the test.
  while (camera.record.opens < 7 && !worker.finished())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  worker.join();
  EXPECT_EQ(camera.record.sequences, 0);
  EXPECT_EQ(camera.record.closes, 7);
  EXPECT_TRUE(run.completed.load());
  EXPECT_EQ(drain(run.info), (std::vector<std::string>{checking, found}));
}

struct ChoiceCase {
  std::vector<int> supported;
  Resolution required;
  std::optional<Resolution> chosen;
};

// With a required size of 330x240 nothing matches exactly, so the first fitting entry in list
// order, 384x288, is chosen. Limiting the supported indexes to 0 and 1 leaves no entry that fits,
// so nothing is chosen.
TEST(ChoosePicamResolution, ExactFirstThenFirstFitInListOrder) {
  const ChoiceCase cases[] = {
      {{0, 1, 2, 3, 4, 5}, {640, 480}, Resolution{640, 480}},
      {{5}, {640, 480}, Resolution{640, 480}},
      {{0, 1, 2, 3, 4}, {640, 480}, std::nullopt},
      {{}, {640, 480}, std::nullopt},
      // First fit takes list order, not the nearest size.
      {{0, 1, 2, 3, 4, 5}, {330, 240}, Resolution{384, 288}},
      {{0, 1, 2, 3, 4, 5}, {416, 256}, Resolution{416, 256}},
      {{0, 1}, {330, 240}, std::nullopt},
  };
  for (const ChoiceCase& c : cases) {
    const auto chosen = choose_picam_resolution(c.supported, PICAM_RES_LIST, c.required);
    EXPECT_EQ(chosen.has_value(), c.chosen.has_value());
    // Values are compared only when both sides hold one; the has_value check above covers the
    // other cases.
    if (chosen && c.chosen) {
      EXPECT_EQ(*chosen, *c.chosen);
    }
  }
}

}  // namespace
}  // namespace quorvane::camera
