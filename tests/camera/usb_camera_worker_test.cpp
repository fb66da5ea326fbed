/*
 * Drives p_loading_image_from_usb_camera against ScriptedUsb, whose opener hands out one scripted
 * capture per index and records opens, releases and reads. A table of end paths checks messages,
 * the available and completed flags, releases, and whether frames were queued. Single tests check
 * which indexes are probed, the channel order of queued frames, and how a shutdown at different
 * points ends the run. Others check how the fnqvm retry limit is range-checked and kept once read.
 * The last test calls multi_cam_read on its own to pin down its trial count.
 */
#include "camera/usb_camera_worker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "runtime/worker.h"
#include "scripted_cameras.h"

namespace quorvane::camera {
namespace {

using testing::drain;
using testing::ScriptedUsb;
using testing::UsbScript;

using Frames = testing::CameraFrames;

// One worker run against scripted cameras, in the test's own thread.
struct UsbRun {
  Frames frames;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  runtime::SettingsStore settings;
  runtime::Queue<std::string> info;
  runtime::FlagCell available{false};
  runtime::FlagCell completed{false};

  // fnqvm is the read retry limit; a value of five gives the "after 5 trials" report that the end
  // paths expect.
  UsbRun() { settings.set("fnqvm", 5); }

  // The arguments borrow this run's cells, so the run must outlive the worker. A test that needs a
  // different pause changes the returned struct before the call.
  UsbCameraWorkerArgs args(UsbCameraOpener opener) {
    return {frames,
            mode,
            settings,
            0.001,
            info,
            available,
            completed,
            std::move(opener),
            std::chrono::milliseconds(0)};
  }
};

struct UsbEndPath {
  const char* name;
  std::map<int, UsbScript> cameras;
  std::vector<std::string> messages;
  bool available;
  int releases;
  bool frames_put;
};

class UsbEndPaths : public ::testing::TestWithParam<UsbEndPath> {};

TEST_P(UsbEndPaths, MessagesFlagsAndCapture) {
  const UsbEndPath& path = GetParam();
  UsbRun run;
  ScriptedUsb usb(path.cameras, run.mode);
  p_loading_image_from_usb_camera(run.args(usb.opener()));

  EXPECT_EQ(drain(run.info), path.messages);
  EXPECT_EQ(run.available.load(), path.available);
  EXPECT_TRUE(run.completed.load());
  EXPECT_EQ(usb.record.releases, path.releases);
  EXPECT_EQ(run.frames.size() > 0, path.frames_put);
  EXPECT_LE(run.frames.size(), 2u);  // limit 1: never more than two wait
  // The worker must never hold two captures alive at once, even while probing several indexes.
  EXPECT_LE(usb.record.max_live_captures, 1);
}

const std::string usb_checking = "Checking for attached USB camera.";

// In ReadLimitReached the camera gives two good frames, then every read fails until the limit of
// five, and the run expects available cleared and two releases. When index 0 opens but fails its
// probe read, or throws on open, it is skipped and index 1 is used. In the driver-text path the
// escape and the inner newline are shown as \x1B and \x0A, and the trailing newline is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, UsbEndPaths,
    ::testing::Values(
        UsbEndPath{"NoCamera", {}, {usb_checking, "No USB camera found."}, false, 0, false},
        UsbEndPath{"ShutdownWhileStreaming",
                   {{0, {.shutdown_after_frames = 3}}},
                   {usb_checking, "USB camera found at index[0]."},
                   true,
                   1,
                   true},
        // The camera stops delivering: the flag tells the truth afterwards.
        UsbEndPath{"ReadLimitReached",
                   {{0, {.good_frames = 2}}},
                   {usb_checking, "USB camera found at index[0].",
                    "USB cam[0] failed to read image after 5 trials."},
                   false,
                   2,
                   true},
        UsbEndPath{
            "ErrorInFrameLoop",
            {{0, {.good_frames = 2, .dead_read_throws = true}}},
            {usb_checking, "USB camera found at index[0].", "Error at USB Cam(0): device lost"},
            false,
            1,
            true},
        // A driver's text is shown on one line, without the line break it ends in.
        UsbEndPath{"DriverTextInFrameLoop",
                   {{0,
                     {.good_frames = 2,
                      .dead_read_throws = true,
                      .dead_read_error = "select()\x1B[2J\ntimeout\n"}}},
                   {usb_checking, "USB camera found at index[0].",
                    "Error at USB Cam(0): select()\\x1B[2J\\x0Atimeout"},
                   false,
                   1,
                   true},
        UsbEndPath{"OnlyIndexTwoWorks",
                   {{2, {.shutdown_after_frames = 1}}},
                   {usb_checking, "USB camera found at index[2]."},
                   true,
                   1,
                   true},
        UsbEndPath{"IndexZeroOpensButDeliversNothing",
                   {{0, {.probe_read_ok = false}}, {1, {.shutdown_after_frames = 1}}},
                   {usb_checking, "USB camera found at index[1]."},
                   true,
                   1,
                   true},
        UsbEndPath{"IndexZeroThrowsOnOpen",
                   {{0, {.open_throws = true}}, {1, {.shutdown_after_frames = 1}}},
                   {usb_checking, "USB camera found at index[1]."},
                   true,
                   1,
                   true}),
    [](const auto& info) { return std::string(info.param.name); });

// Index 1 has a working script but must never be opened once index 0 works.
TEST(UsbCameraWorker, UsesTheFirstWorkingIndexAndNeverOpensTheNext) {
  UsbRun run;
  ScriptedUsb usb({{0, {.shutdown_after_frames = 1}}, {1, {}}}, run.mode);
  p_loading_image_from_usb_camera(run.args(usb.opener()));
  EXPECT_EQ(usb.record.opened, std::vector<int>{0});
}

// A camera at index 4 stays unseen: indexes 0 to 3 are each tried once and none is found.
TEST(UsbCameraWorker, ProbesOnlyIndexesZeroToThree) {
  UsbRun run;
  ScriptedUsb usb({{4, {}}}, run.mode);
  p_loading_image_from_usb_camera(run.args(usb.opener()));
  EXPECT_EQ(usb.record.opened, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(run.available.load());
}

// The shutdown comes after the first loop frame, so exactly one item is queued. The scripted pixel
// is 10, 20, 30 in BGR order, and the item holds 30, 20, 10 with the channels reversed.
TEST(UsbCameraWorker, ItemsAreTheFramesInRgbOrder) {
  UsbRun run;
  ScriptedUsb usb({{0, {.shutdown_after_frames = 1}}}, run.mode);
  p_loading_image_from_usb_camera(run.args(usb.opener()));
  const auto items = drain(run.frames);
  ASSERT_EQ(items.size(), 1u);  // the probe's frame is never queued
  ASSERT_EQ(items[0].image.size(), cv::Size(6, 4));
  ASSERT_EQ(items[0].image.type(), CV_8UC3);
  const cv::Vec3b pixel = items[0].image.at<cv::Vec3b>(1, 2);
  // Stored as R, G, B: the camera's red value first, exactly.
  EXPECT_EQ(pixel[0], testing::scripted_bgr[2]);
  EXPECT_EQ(pixel[1], testing::scripted_bgr[1]);
  EXPECT_EQ(pixel[2], testing::scripted_bgr[0]);
}

// The wrapped opener flips the mode right after the capture is made. The probe still succeeds and
// available is set, but the loop must not read, and one release is expected.
TEST(UsbCameraWorker, ShutdownBeforeTheLoopReadsNothing) {
  UsbRun run;
  ScriptedUsb usb({{0, {}}}, run.mode);
  auto opener = usb.opener();
  // The mode turns to shutting down as the probe finds the camera.
  auto args = run.args([&](int index) {
    auto capture = opener(index);
    run.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
    return capture;
  });
  p_loading_image_from_usb_camera(args);
  EXPECT_EQ(usb.record.loop_reads, 0);
  EXPECT_EQ(usb.record.releases, 1);
  EXPECT_TRUE(run.available.load());
  EXPECT_TRUE(run.frames.empty());
}

// Error mode is not a stop signal: the loop reads four frames, until the script's own shutdown.
TEST(UsbCameraWorker, ErrorModeKeepsFramesFlowing) {
  UsbRun run;
  run.mode.store(SYS_MODE_ERROR_OCCURRED_INT);
  ScriptedUsb usb({{0, {.shutdown_after_frames = 4}}}, run.mode);
  p_loading_image_from_usb_camera(run.args(usb.opener()));
  EXPECT_EQ(usb.record.loop_reads, 4);
}

// A shutdown during the retries of a dead camera ends the worker at once,
// without the read-failure report and without touching the flag.
TEST(UsbCameraWorker, ShutdownCutsTheRetriesShort) {
  UsbRun run;
  run.settings.set("fnqvm", 1000);
  ScriptedUsb usb({{0, {.good_frames = 0}}}, run.mode);
  auto args = run.args(usb.opener());
  args.sleep_duration_after_each_trial_s = 3600;  // a retry would outlast the test
  runtime::Worker worker;
  worker.start("usbcam-test", [&] { p_loading_image_from_usb_camera(args); });
  // Every loop read fails. The test waits for the first failure, then switches to shutdown while
  // the worker sits in its hour-long pause. Exactly one failed read shows that both the pause and
  // the retries were cut short.
  while (usb.record.failed_loop_reads == 0 && !worker.finished())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  worker.join();
  EXPECT_EQ(usb.record.failed_loop_reads, 1);
  EXPECT_EQ(drain(run.info).back(), "USB camera found at index[0].");
  EXPECT_TRUE(run.available.load());
  EXPECT_EQ(usb.record.releases, 1);
}

struct LimitCase {
  const char* name;
  runtime::Value setting;
  // These are the failed loop reads expected: the effective limit plus one.
  int reads_per_frame;
  // This is the range message expected when the setting is refused and 5 is used instead.
  std::optional<std::string> report;
};

class UsbReadLimit : public ::testing::TestWithParam<LimitCase> {};

// Every loop read fails, so the worker reads limit plus one times and then reports. The report's
// count is the limit, or 5 when the fallback was used. Five gives six reads and "after 5 trials",
// while Zero gives one read and "after 0 trials". A refused setting adds its message as the third
// message, making four in all.
TEST_P(UsbReadLimit, IsRangeCheckedWhereItIsRead) {
  const LimitCase& limit = GetParam();
  UsbRun run;
  run.settings.set("fnqvm", limit.setting);
  ScriptedUsb usb({{0, {.good_frames = 0}}}, run.mode);
  p_loading_image_from_usb_camera(run.args(usb.opener()));
  EXPECT_EQ(usb.record.failed_loop_reads, limit.reads_per_frame);
  auto messages = drain(run.info);
  ASSERT_GE(messages.size(), 3u);
  const int shown = limit.report ? 5 : limit.reads_per_frame - 1;
  EXPECT_EQ(messages.back(),
            "USB cam[0] failed to read image after " + std::to_string(shown) + " trials.");
  if (limit.report) {
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[2], *limit.report);
  } else {
    EXPECT_EQ(messages.size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UsbReadLimit,
    ::testing::Values(
        LimitCase{"Zero", 0, 1, std::nullopt}, LimitCase{"Five", 5, 6, std::nullopt},
        LimitCase{"Thousand", 1000, 1001, std::nullopt},
        LimitCase{"Negative", -1, 6,
                  "USB camera read retries (fnqvm) -1 are not a whole number from 0 to 1000; "
                  "using 5."},
        LimitCase{"JustTooHigh", 1001, 6,
                  "USB camera read retries (fnqvm) 1001 are not a whole number from 0 to 1000; "
                  "using 5."},
        LimitCase{"Huge", std::int64_t{1} << 40, 6,
                  "USB camera read retries (fnqvm) 1099511627776 are not a whole number from 0 "
                  "to 1000; using 5."},
        LimitCase{"Text", "5", 6,
                  "USB camera read retries (fnqvm) \"5\" are not a whole number from 0 to 1000; "
                  "using 5."},
        LimitCase{"Fraction", 2.5, 6,
                  "USB camera read retries (fnqvm) 2.5 are not a whole number from 0 to 1000; "
                  "using 5."}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit of 2 is read before the first loop read, so changing it to 9 afterwards has no effect.
// The three scripted good frames are followed by 2 + 1 = 3 failed reads and an "after 2 trials"
// report.
TEST(UsbCameraWorker, KeepsTheLimitItReadWhenTheSettingChanges) {
  UsbRun run;
  run.settings.set("fnqvm", 2);
  ScriptedUsb usb({{0, {.good_frames = 3}}}, run.mode);
  auto args = run.args(usb.opener());
  runtime::Worker worker;
  worker.start("usbcam-test", [&] { p_loading_image_from_usb_camera(args); });
  while (usb.record.loop_reads == 0 && !worker.finished())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.settings.set("fnqvm", 9);
  worker.join();
  EXPECT_EQ(usb.record.failed_loop_reads, 3);
  EXPECT_EQ(drain(run.info).back(), "USB cam[0] failed to read image after 2 trials.");
}

// The read with retries on its own.
struct ReadCase {
  int good_after;  // failed reads before a good one; -1 = never
  int limit;
  // This is the expected no_of_trial: the number of failed reads before a good one, or the limit
  // plus one when no good read came.
  int trial;
  bool frame;
  int reads;
};

TEST(MultiCamRead, CountsTrialsAndStopsAtTheLimit) {
  // Trace {-1, 5}: the camera never delivers, so reads go from 1 to 6 and no_of_trial ends at 6
  // without a frame. A limit of -1 or -3 makes no read at all, yet no_of_trial still reports the
  // limit plus one, that is 0 and -2.
  const ReadCase cases[] = {
      {0, 5, 0, true, 1},   {1, 5, 1, true, 2},    {5, 5, 5, true, 6},     {-1, 5, 6, false, 6},
      {-1, 0, 1, false, 1}, {-1, -1, 0, false, 0}, {-1, -3, -2, false, 0},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE("good after " + std::to_string(c.good_after) + ", limit " +
                 std::to_string(c.limit));
    // Each read fails until good_after reads have been made; a negative good_after never delivers
    // a frame.
    struct Flaky : UsbCapture {
      int good_after = 0;
      int reads = 0;
      bool is_opened() override { return true; }
      bool read(cv::Mat& frame) override {
        const bool good = good_after >= 0 && reads >= good_after;
        ++reads;
        if (!good) return false;
        frame = cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
        return true;
      }
      void release() override {}
    } cam;
    cam.good_after = c.good_after;
    runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
    // A negative or NaN pause counts as none.
    const auto result = multi_cam_read(cam, c.limit, c.limit % 2 ? -1.0 : std::nan(""), mode);
    EXPECT_EQ(result.no_of_trial, c.trial);
    EXPECT_EQ(result.frame.has_value(), c.frame);
    EXPECT_EQ(cam.reads, c.reads);
  }
}

}  // namespace
}  // namespace quorvane::camera
