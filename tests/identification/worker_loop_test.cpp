// The identification worker's main loop: one item per pass, in the order
// ID-creation packet, script list, embedding packet; the intake that keeps at
// most one packet waiting; the liveness counter; the frame rate; the
// threshold re-read; the shutdown.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "identification/identification_worker.h"
#include "identification/rig.h"
#include "imaging/jpeg.h"

namespace quorvane::identification {
namespace {

using namespace std::chrono_literals;

// A frame without faces; camera frames are drawn and streamed, so it holds a
// small picture.
pipeline::EmbeddingPacket packet_named(const std::string& name, int type = eImageType_MONO) {
  // Encoded on the first call and then shared by every packet the helpers build, so all test
  // packets carry the same bytes.
  static const pipeline::Bytes frame =
      imaging::encode_image_to_jpeg_np(cv::Mat(48, 64, CV_8UC3, cv::Scalar::all(90)), 90);
  pipeline::EmbeddingPacket packet;
  packet.detection.device_id = name;
  packet.detection.this_imgType = type;
  // The shape matches the 48-row, 64-column, three-channel picture encoded above, so shape and
  // bytes describe one image.
  packet.detection.this_large_RBG_img_shape = {48, 64, 3};
  packet.detection.this_large_RBG_img_bytes = frame;
  return packet;
}

// An ID-creation packet of an image that holds no face, for an ID of `images` images.
pipeline::EmbeddingPacket id_packet(const std::string& id, int images, const std::string& path) {
  // The ID also becomes the device name, through packet_named.
  pipeline::EmbeddingPacket packet = packet_named(id, eImageType_LOCAL_ID);
  packet.detection.this_ref_id_str = id;
  packet.detection.this_id_no_of_images = images;
  // Joining the ID and the path gives each image path of one ID its own hash.
  packet.detection.this_image_hash = id + path;
  packet.detection.this_image_file_pathname = path;
  return packet;
}

class Loop : public ::testing::Test {
 protected:
  // Each test starts from a rig with no images root folder, so start() has no folder of face-ID
  // images to read.
  Loop() { rig.args.faceids_images_root_folder_pathname.reset(); }
  // Builds a fresh worker state from the rig's steps; tests call it before the first pass, and
  // again whenever they change the rig's arguments.
  WorkerState start() { return start_identification_worker(rig.steps()); }
  quorvane::testing::Rig rig;
};

TEST_F(Loop, IntakeKeepsAtMostOnePacketWaiting) {
  struct Case {
    int waiting;
    std::int64_t processed;  // liveness counter after one pass
    std::vector<std::string> left;
  };
  // Traced: with one waiting, it is processed and the counter reads 1; with two, one is processed
  // and p2 stays; with three, one is processed, only the newest, p3, stays, and the third leaves
  // without being counted; with none the pass is idle and the counter stays 0.
  const Case cases[] = {{1, 1, {}}, {2, 1, {"p2"}}, {3, 1, {"p3"}}, {0, 0, {}}};
  for (const Case& c : cases) {
    // A separate rig for each case, so the queues and the counter start empty every time.
    quorvane::testing::Rig r;
    r.args.faceids_images_root_folder_pathname.reset();
    WorkerState state = start_identification_worker(r.steps());
    // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
    for (int i = 1; i <= c.waiting; ++i)
      r.processing.put(packet_named(std::string("p").append(std::to_string(i))));
    // A pass returns true unless the worker is shutting down, as the shutdown test shows.
    ASSERT_TRUE(run_identification_pass(r.steps(), state));
    std::vector<std::string> left;
    while (auto p = r.processing.try_take()) left.push_back(p->detection.device_id);
    EXPECT_EQ(left, c.left) << c.waiting << " waiting";
    EXPECT_EQ(r.counter.value(), c.processed) << c.waiting << " waiting";
  }
}

TEST_F(Loop, OneItemPerPassIdCreationFirstThenScriptsThenFrames) {
  WorkerState state = start();
  rig.processing.put(packet_named("frame"));
  rig.scripts.put(pipeline::ScriptList{});
  rig.id_creation.put(id_packet("anna", 2, "/nowhere/anna/a.png"));

  // With all three queues filled, the first pass takes only the ID-creation packet, and the
  // counter stays at 0: an ID-creation packet is not counted as a processed frame.
  ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_TRUE(rig.id_creation.empty());
  EXPECT_EQ(rig.scripts.size(), 1u);
  EXPECT_EQ(rig.processing.size(), 1u);
  EXPECT_EQ(rig.counter.value(), 0);

  // The second pass takes the script list and still leaves the frame waiting.
  ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_TRUE(rig.scripts.empty());
  EXPECT_EQ(rig.processing.size(), 1u);
  EXPECT_EQ(rig.counter.value(), 0);

  // Only the third pass reaches the frame. The empty lines show that enrolling a faceless image
  // from a path that does not exist reported nothing.
  ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_TRUE(rig.processing.empty());
  EXPECT_EQ(rig.counter.value(), 1);
  EXPECT_TRUE(rig.lines().empty());
}

TEST_F(Loop, IdlePassesLeaveTheCounterAndRereadTheThresholdEveryTenPasses) {
  WorkerState state = start();
  // 95 is the threshold the rig's settings hold at start.
  EXPECT_EQ(state.current_detect_conf_percent, 95.0);
  rig.settings.set(pipeline::key::detect_conf_percent, 80.0);
  // These passes stop one short of the interval, so the changed setting is not yet seen.
  for (int pass = 1; pass < check_counter_interval; ++pass)
    ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_EQ(state.current_detect_conf_percent, 95.0);
  // The pass that completes the interval re-reads the setting and resets check_counter to 0. Idle
  // passes never move the liveness counter.
  ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_EQ(state.current_detect_conf_percent, 80.0);
  EXPECT_EQ(state.check_counter, 0);
  EXPECT_EQ(rig.counter.value(), 0);
}

TEST_F(Loop, FrameRateIsEightOverTheLastEightIntervals) {
  WorkerState state = start();
  std::vector<double> intervals;
  for (int frame = 1; frame <= 10; ++frame) {
    // The gaps grow by 0.05 s, from 0.05 to 0.50. The clock moves before each pass, so the first
    // gap is measured from start().
    const double gap = 0.05 * frame;
    rig.clock.advance(
        std::chrono::duration_cast<runtime::Clock::duration>(std::chrono::duration<double>(gap)));
    intervals.push_back(gap);
    rig.processing.put(packet_named("f"));
    ASSERT_TRUE(run_identification_pass(rig.steps(), state));
    // The rate stays 0 until eight intervals are known.
    if (frame < 8) {
      EXPECT_EQ(state.current_average_fps, 0.0) << "frame " << frame;
    } else {
      // At frame 8 the sum is 0.05 × 36 = 1.8 s, so the rate is 8 / 1.8 ≈ 4.44; at frame 10 the
      // last eight gaps are 0.15 to 0.50, summing to 2.6 s, about 3.08.
      double sum = 0;
      for (std::size_t i = intervals.size() - 8; i < intervals.size(); ++i) sum += intervals[i];
      EXPECT_NEAR(state.current_average_fps, 8.0 / sum, 1e-6) << "frame " << frame;
    }
  }
}

TEST_F(Loop, ShutdownEndsThePassBeforeItTakesAnything) {
  WorkerState state = start();
  rig.processing.put(packet_named("f"));
  rig.id_creation.put(id_packet("anna", 2, "/nowhere/anna/a.png"));
  // The mode is set after both queues are filled, so the pass must check it before it takes from
  // either.
  rig.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  EXPECT_FALSE(run_identification_pass(rig.steps(), state));
  EXPECT_EQ(rig.processing.size(), 1u);
  EXPECT_EQ(rig.id_creation.size(), 1u);
}

TEST_F(Loop, AnErrorModeChangesNothing) {
  WorkerState state = start();
  // The error mode neither stops the pass nor keeps the frame from being processed and counted.
  rig.mode.store(SYS_MODE_ERROR_OCCURRED_INT);
  rig.processing.put(packet_named("f"));
  EXPECT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_EQ(rig.counter.value(), 1);
}

TEST_F(Loop, NoUdpAddressMakesNoSocket) {
  WorkerState state = start();
  // The rig gives no UDP address by default, so the worker neither sends copies nor opens a
  // socket.
  EXPECT_FALSE(state.need_to_send_copy_data_to_UDP_server);
  EXPECT_FALSE(state.UDP_data_socket.has_value());
  // Once an address is set, a second start() opens the socket and turns sending on.
  rig.args.UDP_server_AddressPort = "127.0.0.1:9999";
  WorkerState with = start();
  EXPECT_TRUE(with.need_to_send_copy_data_to_UDP_server);
  EXPECT_TRUE(with.UDP_data_socket.has_value());
}

TEST_F(Loop, ABadPacketIsReportedOnceAndTheWorkerGoesOn) {
  WorkerState state = start();
  // An ID-creation packet with no ID string, so its enrolment fails.
  pipeline::EmbeddingPacket broken = packet_named("x", eImageType_LOCAL_ID);  // no face ID
  rig.id_creation.put(broken);
  ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  const auto lines = rig.lines();
  ASSERT_EQ(lines.size(), 1u);
  // rfind from position 0 returns 0 only when the line begins with the prefix.
  EXPECT_EQ(lines[0].rfind("Error: identification worker, enrolment: ", 0), 0u) << lines[0];
  // The failure does not stop the worker: the next frame is processed and counted.
  rig.processing.put(packet_named("f"));
  ASSERT_TRUE(run_identification_pass(rig.steps(), state));
  EXPECT_EQ(rig.counter.value(), 1);
}

TEST_F(Loop, AFrameFaultIsToldAtOnceThenOnceAMinuteWithItsCount) {
  WorkerState state = start();
  pipeline::EmbeddingPacket broken = packet_named("b");
  broken.detection.num_bbox_right_b4_EF_net_this_sample = 1;  // and no box for it
  const std::string line =
      "Error: identification worker, frame: the embedding packet holds 0 boxes for 1 faces";
  // Builds the line expected for a fault that happened `times` times since it was last told, in
  // the form FaultReporter::repeated gives.
  const auto repeated = [&line](std::size_t times) {
    return std::vector<std::string>{runtime::FaultReporter::repeated(line, times)};
  };
  struct Step {
    std::chrono::seconds later;  // the clock moves on first
    int frames;                  // broken frames, or an idle pass for 0
    std::vector<std::string> lines;
  };
  // Traced: the first fault at 0 s is told; three more by 59 s are only counted; the frame at 60 s
  // raises the count to 4 and is told with it; two at 90 s are counted; an idle pass at 120 s
  // tells those 2; at 240 s there is nothing to tell, and a new fault is told at once.
  const Step steps[] = {
      {0s, 1, {line}},       // at once
      {0s, 2, {}},           // counted
      {59s, 1, {}},          // still within the minute
      {1s, 1, repeated(4)},  // back after the minute: told with its count
      {30s, 2, {}},          // counted again
      {29s, 0, {}},          // stopped, but its last line is not a minute old
      {1s, 0, repeated(2)},  // an idle pass tells what was counted
      {120s, 0, {}},         // nothing left to tell
      {0s, 1, {line}},       // a minute after its last line: told at once
  };
  for (const Step& step : steps) {
    rig.clock.advance(step.later);
    if (step.frames == 0) {
      ASSERT_TRUE(run_identification_pass(rig.steps(), state));
    } else {
      for (int i = 0; i < step.frames; ++i) {
        rig.processing.put(broken);
        ASSERT_TRUE(run_identification_pass(rig.steps(), state));
      }
    }
    // lines() gives only what was reported since its last call, as the per-step expectations
    // require.
    EXPECT_EQ(rig.lines(), step.lines) << step.later.count() << "s, " << step.frames;
  }
  // All eight broken frames still count as processed.
  EXPECT_EQ(rig.counter.value(), 8);
}

TEST(Worker, WithoutTheDeviceKeyItReportsAndEnds) {
  quorvane::testing::Rig rig(true);
  // Clearing the device key makes the worker fail before its loop.
  rig.settings.set(pipeline::key::device_key, nullptr);
  // It reports a single could-not-start line and does not throw.
  p_embedding_processor(rig.args);  // returns at once
  const auto lines = rig.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Error: identification worker could not start: ", 0), 0u) << lines[0];
}

TEST(Worker, AsAThreadItEndsSoonAfterTheShutdown) {
  quorvane::testing::Rig rig(true);
  rig.args.faceids_images_root_folder_pathname.reset();
  // The worker runs its own loop on this thread until the mode says it is shutting down.
  std::thread worker([&] { p_embedding_processor(rig.args); });
  for (int i = 0; i < 5; ++i) rig.processing.put(packet_named("f"));
  // Waits up to 5 s, polling every millisecond, for the worker to empty the queue.
  const auto limit = std::chrono::steady_clock::now() + 5s;
  while (!rig.processing.empty() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(rig.processing.empty());
  const auto before = std::chrono::steady_clock::now();
  // join must return within 500 ms of the mode change.
  rig.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  worker.join();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  EXPECT_TRUE(rig.lines().empty());
}

}  // namespace
}  // namespace quorvane::identification
