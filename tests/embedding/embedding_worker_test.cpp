// The embedding worker as a thread: intake priority, the newest-camera
// drain, routing, liveness, the periodic threshold read, errors and shutdown.

#include "embedding/embedding_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "embedding/fake_networks.h"
#include "embedding/packets.h"
#include "graphs/embedding_networks.h"
#include "pipeline/queues.h"
#include "pipeline/setting_keys.h"
#include "runtime/fault_reporter.h"
#include "support/embedding_worker_args.h"
#include "support/embeddings.h"
#include "support/shown_lines.h"
#include "support/test_paths.h"

namespace quorvane::embedding {
namespace {

using namespace std::chrono_literals;
using testing::face_at;
using testing::packet_of;

// Generous: a passing wait ends as soon as its state holds, and a sanitizer
// build on a busy machine takes seconds to open and first run a real graph.
template <class Predicate>
bool wait_for(Predicate done, std::chrono::milliseconds limit = 30s) {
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
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  // Bounded as in the service, with the service's rules.
  pipeline::Queues queues{mode};
  runtime::Queue<pipeline::DetectionPacket>& camera =
      queues.my_q_output_packet_from_PROM_to_EF_for_camera;
  runtime::Queue<pipeline::DetectionPacket>& verification =
      queues.my_q_output_packet_from_PROM_to_EF_for_verification;
  runtime::Queue<pipeline::DetectionPacket>& id_creation =
      queues.my_q_output_packet_from_PROM_to_EF_for_id_creation;
  runtime::Queue<pipeline::EmbeddingPacket>& processing =
      queues.my_q_output_packet_from_EF_for_processing;
  runtime::Queue<pipeline::EmbeddingPacket>& verification_output =
      queues.my_q_output_packet_from_EF_for_verification;
  runtime::Queue<pipeline::EmbeddingPacket>& id_output =
      queues.my_q_output_packet_from_EF_for_id_creation;
  runtime::Value dictionary = testing::ef_model_dictionary("/x");
  runtime::CounterCell counter;
  runtime::Queue<std::string> info;
  EmbeddingWorkerArgs args =
      testing::embedding_worker_args(settings,
                                     {.camera = camera,
                                      .verification = verification,
                                      .id_creation = id_creation,
                                      .processing = processing,
                                      .id_output = id_output,
                                      .verification_output = verification_output},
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
  ASSERT_TRUE(wait_for([&] {
    return processing.size() == 1 && verification_output.size() == 2 && id_output.size() == 2;
  }));
  std::this_thread::sleep_for(20ms);  // nothing more comes
  stop();
  std::vector<std::string> order;
  while (auto p = verification_output.try_take()) order.push_back(p->detection.device_id);
  while (auto p = processing.try_take()) order.push_back(p->detection.device_id);
  while (auto p = id_output.try_take()) order.push_back(p->detection.device_id);
  EXPECT_EQ(order, (std::vector<std::string>{"v1", "v2", "c4", "i1", "i2"}));
  EXPECT_TRUE(camera.empty());
  EXPECT_TRUE(lines().empty());
}

// With the identification worker held up or ended, an enrolment or
// verification packet must neither be dropped nor hold the worker in a put:
// it stays on the input until its output has room, camera packets go on
// (the newest only), and nothing is lost.
TEST_F(Worker, AFullEnrolmentOrVerificationOutputHoldsThatIntakeAndLosesNothing) {
  struct Case {
    int type;
    runtime::Queue<pipeline::DetectionPacket>* input;
    runtime::Queue<pipeline::EmbeddingPacket>* output;
  };
  const Case cases[] = {{eImageType_VER, &verification, &verification_output},
                        {eImageType_LOCAL_ID, &id_creation, &id_output}};
  for (const Case& c : cases) {
    mode.store(SYS_MODE_OPERATION_INT);
    start();
    const std::size_t bound = c.output->bound().items;
    int sent = 0;
    for (; sent < static_cast<int>(bound + c.input->bound().items); ++sent)
      c.input->put(named(packet_of(c.type, {}), std::to_string(sent)));
    ASSERT_TRUE(wait_for([&] { return c.output->size() == bound; })) << c.type;
    // Camera packets still pass while the held ones wait.
    for (int i = 0; i < 3; ++i) {
      camera.put(named(packet_of(eImageType_MONO, {}), "camera"));
      ASSERT_TRUE(wait_for([&] { return processing.size() == 1; })) << c.type;
      processing.clear();
    }
    EXPECT_EQ(c.input->size(), static_cast<std::size_t>(sent) - bound) << c.type;
    // Once the identification worker takes again, every packet comes through, in order.
    std::vector<std::string> seen;
    ASSERT_TRUE(wait_for([&] {
      while (auto p = c.output->try_take()) seen.push_back(p->detection.device_id);
      return static_cast<int>(seen.size()) == sent;
    })) << c.type;
    for (int i = 0; i < sent; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], std::to_string(i));
    stop();
    EXPECT_TRUE(lines().empty()) << c.type;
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

// An enrolment or verification image the networks fail on goes on marked as
// not examined, so enrolment keeps the picture instead of rejecting it as one
// without a face; each enrolment picture's line names it, once.
TEST_F(Worker, AnEnrolmentOrVerificationImageThatFailsGoesOnUnexamined) {
  start();
  // A first packet that passes: the worker is past its start.
  camera.put(packet_of(eImageType_MONO, {face_at(200, 150)}));
  ASSERT_TRUE(wait_for([&] { return processing.size() == 1; }));
  processing.clear();
  networks.fail_runs = true;
  for (const std::string name : {"a\nb.jpg", "c.jpg"}) {
    pipeline::DetectionPacket enrolment = packet_of(eImageType_LOCAL_ID, {face_at(200, 150)});
    enrolment.this_ref_id_str = "anna";
    enrolment.this_id_no_of_images = 2;
    enrolment.this_image_file_pathname = "/faces/anna/" + name;
    id_creation.put(std::move(enrolment));
    ASSERT_TRUE(wait_for([&] { return id_output.size() == 1; }));
    const pipeline::EmbeddingPacket out = *id_output.try_take();
    EXPECT_EQ(out.detection.num_bbox_right_b4_EF_net_this_sample, 0);
    ASSERT_TRUE(out.detection.not_examined);
    EXPECT_FALSE(out.detection.not_examined->empty());
  }
  const std::vector<std::string> told = lines();
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].rfind("Error: embedding worker, network run: the image /faces/anna/a\\x0Ab.jpg "
                          "cannot be used: ",
                          0),
            0u)
      << told[0];
  EXPECT_TRUE(told[1].ends_with("; it goes on unexamined")) << told[1];

  verification.put(packet_of(eImageType_VER, {face_at(200, 150)}));
  ASSERT_TRUE(wait_for([&] { return verification_output.size() == 1; }));
  EXPECT_TRUE(verification_output.try_take()->detection.not_examined);

  camera.put(packet_of(eImageType_MONO, {face_at(200, 150)}));
  ASSERT_TRUE(wait_for([&] { return processing.size() == 1; }));
  EXPECT_FALSE(processing.try_take()->detection.not_examined);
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
    const auto line = info.take_for(30s);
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

// Every line that carries an error text of the networks or of their loading
// shows it on one line.
TEST_F(Worker, ErrorTextsAreShownOnOneLine) {
  using quorvane::testing::error_text;
  struct Case {
    const char* name;
    std::function<void()> drive;  // ends once the line is put
    const char* line_start;
  };
  const Case cases[] = {
      {"start",
       [&] {
         EmbeddingWorkerArgs failing = args;
         failing.open_session =
             [](const std::filesystem::path&) -> std::unique_ptr<analysis::GraphSession> {
           throw std::runtime_error(error_text);
         };
         p_EF(failing);
       },
       "Error: embedding worker could not start: "},
      {"camera frame",
       [&] {
         camera.put(packet_of(eImageType_MONO, {face_at(200, 150)}));
         ASSERT_TRUE(wait_for([&] { return info.size() == 1; }));
       },
       "Error: embedding worker, network run: "},
      {"enrolment image",
       [&] {
         pipeline::DetectionPacket enrolment = packet_of(eImageType_LOCAL_ID, {face_at(200, 150)});
         enrolment.this_ref_id_str = "anna";
         enrolment.this_id_no_of_images = 1;
         enrolment.this_image_file_pathname = "/faces/anna/a.jpg";
         id_creation.put(std::move(enrolment));
         ASSERT_TRUE(wait_for([&] { return info.size() == 1; }));
       },
       "Error: embedding worker, network run: the image /faces/anna/a.jpg cannot be used: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case's worker ends at its start; the others share one, past
    // its start (which runs the networks) before they fail.
    if (&c != &cases[0] && !thread.joinable()) {
      start();
      camera.put(packet_of(eImageType_MONO, {face_at(200, 150)}));
      ASSERT_TRUE(wait_for([&] { return processing.size() == 1; }));
      processing.clear();
      networks.script = [](const std::string&, int) -> std::vector<double> {
        throw std::runtime_error(error_text);
      };
    }
    c.drive();
    const std::vector<std::string> told = lines();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind(c.line_start, 0), 0u) << told[0];
    EXPECT_TRUE(quorvane::testing::shows_error_text(told[0]));
  }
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
  ASSERT_TRUE(wait_for([&] { return processing.size() == 1 && verification_output.size() == 1; }))
      << ::testing::PrintToString(lines());
  const pipeline::EmbeddingPacket ver = *verification_output.try_take();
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
