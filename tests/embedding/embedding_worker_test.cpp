// The embedding worker as a thread: intake priority, the newest-camera
// drain, routing, liveness, the periodic threshold read, errors and shutdown.

#include "embedding/embedding_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "embedding/fake_networks.h"
#include "embedding/packets.h"
#include "graphs/embedding_networks.h"
#include "pipeline/run_constants.h"
#include "pipeline/setting_keys.h"
#include "runtime/fault_reporter.h"
#include "support/embedding_worker_args.h"
#include "support/embeddings.h"
#include "support/test_paths.h"

namespace quorvane::embedding {
namespace {

using namespace std::chrono_literals;
using testing::face_at;
using testing::packet_of;

template <class Predicate>
bool wait_for(Predicate done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

pipeline::DetectionPacket named(pipeline::DetectionPacket p, const std::string& name) {
  p.device_id = name;
  return p;
}

class Worker : public ::testing::Test {
 protected:
  Worker() { testing::put_default_settings(settings); }
  ~Worker() override { stop(); }

  void start() {
    thread = std::thread([this] { p_EF(args); });
  }
  void stop() {
    mode.store(SYS_MODE_SHUTTING_DOWN_INT);
    if (thread.joinable()) thread.join();
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    while (auto line = info.try_take()) out.push_back(*line);
    return out;
  }

  testing::FakeNetworks networks;
  runtime::FakeClock clock;
  runtime::SettingsStore settings;
  runtime::Queue<pipeline::DetectionPacket> camera, verification, id_creation;
  // Bounded as in the service.
  runtime::Queue<pipeline::EmbeddingPacket> processing{pipeline::g_max_embedding_packets_in_queue},
      id_output{pipeline::g_max_enrolment_items_in_queue};
  runtime::Value dictionary = testing::ef_model_dictionary("/x");
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  runtime::CounterCell counter;
  runtime::Queue<std::string> info;
  EmbeddingWorkerArgs args =
      testing::embedding_worker_args(settings,
                                     {.camera = camera,
                                      .verification = verification,
                                      .id_creation = id_creation,
                                      .processing = processing,
                                      .id_output = id_output},
                                     dictionary, mode, counter, info, networks.opener(), clock);
  std::thread thread;
};

TEST_F(Worker, EnrolmentThenVerificationThenOnlyTheNewestCameraPacket) {
  for (const char* name : {"c1", "c2", "c3", "c4"})
    camera.put(named(packet_of(eImageType_MONO, {face_at(200, 150)}), name));
  verification.put(named(packet_of(eImageType_VER, {}), "v1"));
  verification.put(named(packet_of(eImageType_VER_W_IMG_REQ, {}), "v2"));
  id_creation.put(named(packet_of(eImageType_REMOTE_ID, {face_at(200, 150)}), "i1"));
  id_creation.put(named(packet_of(eImageType_LOCAL_ID, {}), "i2"));
  start();
  ASSERT_TRUE(wait_for([&] { return processing.size() == 3 && id_output.size() == 2; }));
  std::this_thread::sleep_for(20ms);  // nothing more comes
  stop();
  std::vector<std::string> order;
  while (auto p = processing.try_take()) order.push_back(p->detection.device_id);
  while (auto p = id_output.try_take()) order.push_back(p->detection.device_id);
  EXPECT_EQ(order, (std::vector<std::string>{"v1", "v2", "c4", "i1", "i2"}));
  EXPECT_TRUE(camera.empty());
  EXPECT_TRUE(lines().empty());
}

// With the identification worker ended, every packet the embedding worker
// puts would otherwise stay: hundreds of megabytes within minutes.
TEST_F(Worker, AnOutputWithoutConsumerStaysAtItsBoundAndIsReportedOnce) {
  struct Case {
    int type;
    runtime::Queue<pipeline::EmbeddingPacket>* output;
    std::size_t bound;
    std::string line;
  };
  const Case cases[] = {
      {eImageType_VER, &processing, pipeline::g_max_embedding_packets_in_queue,
       "Error: frame packets from the embedding worker are being dropped: the identification "
       "worker does not take them."},
      {eImageType_LOCAL_ID, &id_output, pipeline::g_max_enrolment_items_in_queue,
       "Error: enrolment packets from the embedding worker are being dropped: the "
       "identification worker does not take them."},
  };
  for (const Case& c : cases) {
    mode.store(SYS_MODE_OPERATION_INT);
    start();
    const int packets = static_cast<int>(c.bound) * 3;
    auto& input = c.type == eImageType_VER ? verification : id_creation;
    for (int i = 0; i < packets; ++i) {
      input.put(named(packet_of(c.type, {}), std::to_string(i)));
      ASSERT_TRUE(wait_for([&] { return input.empty(); }));
    }
    stop();  // the packet taken last is put before the worker looks at the mode
    EXPECT_EQ(c.output->size(), c.bound) << c.line;
    std::string newest;
    while (auto p = c.output->try_take()) newest = p->detection.device_id;
    EXPECT_EQ(newest, std::to_string(packets - 1)) << c.line;
    EXPECT_EQ(lines(), std::vector<std::string>{c.line});
  }
}

TEST_F(Worker, RoutingFollowsThePacketsOwnType) {
  verification.put(named(packet_of(eImageType_LOCAL_ID, {}), "enrolment on the wrong queue"));
  start();
  ASSERT_TRUE(wait_for([&] { return id_output.size() == 1; }));
  EXPECT_TRUE(processing.empty());
}

TEST_F(Worker, KeepsItsCounterGoingWhileIdleAndEndsOnShutdown) {
  start();
  ASSERT_TRUE(wait_for([&] { return counter.value() > 20; }));
  const auto before = std::chrono::steady_clock::now();
  stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  const auto after_stop = counter.value();
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(counter.value(), after_stop);
}

TEST_F(Worker, RereadsTheThresholdWithinTenPasses) {
  settings.set(pipeline::key::detect_conf_percent, 101.0);  // no confirmation can pass
  networks.script = [](const std::string&, int) { return testing::at_angle(0); };
  start();
  for (int frame = 0; frame < 3; ++frame) {
    camera.put(packet_of(eImageType_MONO, {face_at(200, 150)}));
    ASSERT_TRUE(wait_for([&] { return processing.size() == 1; }));
    EXPECT_FALSE(processing.try_take()->var_current_image_second_time_embedding_list[0]);
  }
  settings.set(pipeline::key::detect_conf_percent, 50.0);
  const auto seen = counter.value();
  ASSERT_TRUE(wait_for([&] { return counter.value() > seen + 11; }));
  camera.put(packet_of(eImageType_MONO, {face_at(200, 150)}));
  ASSERT_TRUE(wait_for([&] { return processing.size() == 1; }));
  EXPECT_TRUE(processing.try_take()->var_current_image_second_time_embedding_list[0]);
}

TEST_F(Worker, APacketThatFailsIsStillRoutedWithoutFacesReportedOnceAndTrackingRestarts) {
  start();
  camera.put(packet_of(eImageType_MONO, {face_at(200, 150)}));
  ASSERT_TRUE(wait_for([&] { return processing.size() == 1; }));
  processing.clear();

  networks.fail_runs = true;
  for (int i = 0; i < 2; ++i) {
    camera.put(packet_of(eImageType_MONO, {face_at(200, 150), face_at(400, 100)}));
    ASSERT_TRUE(wait_for([&] { return processing.size() == 1; }));
    const pipeline::EmbeddingPacket out = *processing.try_take();
    EXPECT_EQ(out.detection.num_bbox_right_b4_EF_net_this_sample, 0);
    EXPECT_TRUE(out.detection.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf.empty());
    EXPECT_TRUE(out.detection.mouth_detection_int_list.empty());
    EXPECT_TRUE(out.var_current_image_first_time_embedding_list.empty());
    EXPECT_FALSE(out.detection.this_large_RBG_img_bytes.empty());
  }
  const std::vector<std::string> reported = lines();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].rfind("Error: embedding worker, network run: ", 0), 0u) << reported[0];

  // The face after the failures starts afresh instead of continuing the first frame.
  networks.fail_runs = false;
  camera.put(packet_of(eImageType_MONO, {face_at(200, 150)}));
  ASSERT_TRUE(wait_for([&] { return processing.size() == 1; }));
  const pipeline::EmbeddingPacket out = *processing.try_take();
  EXPECT_EQ(out.var_current_image_no_of_time_bboxes_reused_list, std::vector<int>{0});
  EXPECT_EQ(out.var_current_image_bboxes_is_refreshed_list, std::vector<bool>{true});
}

// A fault told is counted while it repeats within the interval; once the
// interval has passed, the worker tells the count, and a fault that comes
// back after a quiet interval is told again at once.
TEST_F(Worker, ARepeatedFaultIsCountedAndToldAgainAfterTheInterval) {
  start();
  // A first packet that passes: the worker is past its start.
  camera.put(packet_of(eImageType_MONO, {face_at(200, 150)}));
  ASSERT_TRUE(wait_for([&] { return processing.size() == 1; }));
  processing.clear();
  networks.fail_runs = true;
  const auto failing = [&](int packets) {
    for (int i = 0; i < packets; ++i) {
      camera.put(packet_of(eImageType_MONO, {face_at(200, 150)}));
      if (!wait_for([&] { return processing.size() == 1; })) return false;
      processing.clear();
    }
    return true;
  };
  const auto next_line = [&] {
    const auto line = info.take_for(5s);
    return line ? *line : std::string("(no line)");
  };

  ASSERT_TRUE(failing(1));
  const std::vector<std::string> first = lines();
  ASSERT_EQ(first.size(), 1u);
  const std::string line = first[0];
  EXPECT_EQ(line.rfind("Error: embedding worker, network run: ", 0), 0u) << line;

  ASSERT_TRUE(failing(2));
  EXPECT_TRUE(lines().empty());
  clock.advance(61s);
  EXPECT_EQ(next_line(), runtime::FaultReporter::repeated(line, 2));

  clock.advance(30s);
  ASSERT_TRUE(failing(1));  // within the interval of the last line
  EXPECT_TRUE(lines().empty());
  clock.advance(31s);
  EXPECT_EQ(next_line(), runtime::FaultReporter::repeated(line, 1));

  clock.advance(61s);
  ASSERT_TRUE(failing(1));
  EXPECT_EQ(lines(), std::vector<std::string>{line});
}

TEST_F(Worker, AMissingModelFileIsReportedAndEndsTheWorkerBeforeItsFirstPass) {
  testing::TempDir dir;
  dictionary = testing::ef_model_dictionary(dir.path().string());
  args.open_session = analysis::open_graph_session;
  start();
  thread.join();
  const std::vector<std::string> reported = lines();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].rfind("Error: embedding worker could not start: ", 0), 0u);
  EXPECT_EQ(counter.value(), 0);
}

TEST_F(Worker, AGeneratedGraphGivesEveryFaceA128ValueEmbeddingAndItsNetwork) {
  testing::TempDir dir;
  graphs::embedding_graph(false).write(dir / "ef.dat");
  dictionary = testing::ef_model_dictionary(dir.path().string());
  args.open_session = analysis::open_graph_session;
  // Both waiting before the start, so the verification packet comes out first.
  camera.put(packet_of(eImageType_MONO, {face_at(50, 50), face_at(350, 150, 150, 0)}));
  verification.put(packet_of(eImageType_VER, {face_at(200, 150)}));
  start();
  ASSERT_TRUE(wait_for([&] { return processing.size() == 2; }));
  const pipeline::EmbeddingPacket ver = *processing.try_take();
  ASSERT_TRUE(ver.lite_enet_embeddings_for_ver_and_id_image_type_list[0]);
  EXPECT_EQ(ver.lite_enet_embeddings_for_ver_and_id_image_type_list[0]->size(), 128u);
  EXPECT_EQ(ver.lite_fnet_embeddings_for_ver_and_id_image_type_list[0]->size(), 128u);
  const pipeline::EmbeddingPacket cam = *processing.try_take();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(cam.var_current_image_first_time_embedding_list[static_cast<std::size_t>(i)]);
    EXPECT_EQ(cam.var_current_image_first_time_embedding_list[static_cast<std::size_t>(i)]->size(),
              128u);
    EXPECT_EQ(cam.var_current_image_embedding_network_list[static_cast<std::size_t>(i)], "xvzfy");
  }
  EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace quorvane::embedding
