// The embedding worker and the identification worker running together: a
// detection packet's faces get embeddings from a scripted network, are
// identified against a small stored face-ID store, and leave as a callback
// record, stream frames, a UDP copy and verification answers.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <thread>

#include "analysis/embedding_distance.h"
#include "crypto/secure_file.h"
#include "embedding/embedding_worker.h"
#include "embedding/fake_networks.h"
#include "identification/frame_packets.h"
#include "identification/identification_worker.h"
#include "identification/known_id_store.h"
#include "identification/loopback.h"
#include "pipeline/model_dictionaries.h"
#include "pipeline/setting_keys.h"
#include "platform/gpio.h"
#include "quorvane/constants.h"
#include "rig.h"
#include "support/embedding_worker_args.h"
#include "support/embeddings.h"

namespace quorvane::identification {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::at_angle;
using testing::Face;

constexpr int kWidth = 160, kHeight = 120;

// Two faces that pass the dimension tests: the scripted network gives the
// first an embedding near "anna" and the second one near nobody.
pipeline::DetectionPacket detection_packet(int type, std::optional<std::uint64_t> request_no = {}) {
  pipeline::DetectionPacket d =
      testing::packet_of(type, {Face{{10, 20, 70, 80, 0.99}}, Face{{90, 20, 150, 80, 0.98}}},
                         kWidth, kHeight)
          .detection;
  d.this_small_RBG_img_np = imaging::decode_image_from_jpeg_np(d.this_large_RBG_img_bytes);
  d.request_no = request_no;
  return d;
}

class IdentificationChain : public ::testing::Test {
 protected:
  IdentificationChain() {
    // The rig's worker runs as a thread here, with a UDP copy and callback
    // records, and without a face-ID folder.
    args.UDP_server_AddressPort = "127.0.0.1:" + std::to_string(udp.port);
    args.g_need_to_send_data_to_callback_function = true;
    args.faceids_images_root_folder_pathname = std::nullopt;
    networks.script = [](const std::string&, int row) {
      return row == 0 ? at_angle(5) : at_angle(80, 3);
    };
    // The camera faces come from the lite full-face network (fast mode, no
    // covered mouth); the other matrices hold anna elsewhere, so a frame
    // compared through the wrong network would not find her.
    KnownIdStore store;
    store.my_known_id_list = {"anna"};
    const std::vector<pipeline::Embedding> anna = {at_angle(0)}, elsewhere = {at_angle(90, 2)};
    store.my_known_heavy_enet_embeddingNP = analysis::embedding_rows(elsewhere);
    store.my_known_heavy_fnet_embeddingNP = analysis::embedding_rows(elsewhere);
    store.my_known_lite_enet_embeddingNP = analysis::embedding_rows(elsewhere);
    store.my_known_lite_fnet_embeddingNP = analysis::embedding_rows(anna);
    store.my_known_sample_BGRimage_np_list = {cv::Mat(168, 168, CV_8UC3, cv::Scalar(1, 2, 3))};
    crypto::FilesNotRead not_read;
    EXPECT_TRUE(crypto::handle_secure_write_object_to_file(
        known_id_store_record(store), args.g_known_idL_embeddingNP_tuple_file_pathname,
        crypto::cAES_CBC_PKCS7(), args.device_IV_bytes, quorvane::testing::test_device_key(),
        rig.info, rig.mode, not_read));
  }
  ~IdentificationChain() override {
    rig.mode.store(SYS_MODE_SHUTTING_DOWN_INT);
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }

  void start() {
    threads.emplace_back([this] { embedding::p_EF(ef_args); });
    threads.emplace_back([this] { p_embedding_processor(args); });
  }

  double conf(const pipeline::Embedding& a, const pipeline::Embedding& b) {
    const quorvane::testing::Statistics& s = rig.s;
    return analysis::get_same_person_conf_percent_from_embedding_dist(
        analysis::cosine_distance(a, b),
        analysis::network_statistics(s.inter_mean, s.inter_stdev, s.intra_mean, s.intra_stdev,
                                     "gnvyf"));
  }

  quorvane::testing::Rig rig{true};
  IdentificationWorkerArgs& args = rig.args;
  runtime::SettingsStore& settings = rig.settings;
  runtime::Queue<pipeline::EmbeddingPacket>& processing = rig.processing;
  runtime::Queue<pipeline::StreamFrame>&app_stream = rig.app_stream,
  &general_stream = rig.general_stream;
  runtime::Queue<pipeline::VerificationAnswer>& answers = rig.verification;
  runtime::Queue<pipeline::CallbackPacket>& callbacks = rig.callback;
  runtime::CounterCell& counter = rig.counter;
  runtime::CounterCell ef_counter;
  quorvane::testing::FakeNetworks networks;
  runtime::Value ef_dictionary =
      pipeline::make_model_dictionaries(rig.dir.path().string()).DEC_g_EF_settings_dict;
  runtime::Queue<pipeline::DetectionPacket>&camera =
      rig.queues.my_q_output_packet_from_PROM_to_EF_for_camera,
  &verification = rig.queues.my_q_output_packet_from_PROM_to_EF_for_verification,
  &id_creation = rig.queues.my_q_output_packet_from_PROM_to_EF_for_id_creation;
  testing::UdpListener udp;
  embedding::EmbeddingWorkerArgs ef_args = quorvane::testing::embedding_worker_args(
      rig.settings,
      {.camera = camera,
       .verification = verification,
       .id_creation = id_creation,
       .processing = rig.processing,
       .id_output = rig.id_creation,
       .verification_output = rig.verification_packets},
      ef_dictionary, rig.mode, ef_counter, rig.info, networks.opener());
  std::vector<std::thread> threads;
};

TEST_F(IdentificationChain, AKnownAndAnUnknownFaceReachTheCallbackTheStreamsAndTheUdpCopy) {
  start();
  camera.put(detection_packet(eImageType_MONO));
  ASSERT_TRUE(
      testing::wait_for([&] { return callbacks.size() == 1 && general_stream.size() == 1; }));
  const pipeline::CallbackPacket record = *callbacks.try_take();
  EXPECT_EQ(record.this_faceID_list, (std::vector<std::string>{"anna", "UNREGISTERED"}));
  ASSERT_EQ(record.this_faces_confPercent_list.size(), 2u);
  EXPECT_DOUBLE_EQ(record.this_faces_confPercent_list[0], conf(at_angle(5), at_angle(0)));
  EXPECT_DOUBLE_EQ(record.this_faces_confPercent_list[1], conf(at_angle(80, 3), at_angle(0)));
  EXPECT_EQ(record.this_faces_is_dimensional_check_passed_list, (std::vector<bool>{true, true}));
  EXPECT_EQ(record.this_faces_is_masked_list, (std::vector<bool>{false, false}));
  EXPECT_EQ(record.this_faces_abs_minXminYmaxXmaxY_list,
            (std::vector<std::array<double, 4>>{{10, 20, 70, 80}, {90, 20, 150, 80}}));
  EXPECT_EQ(record.this_drawn_image_np.size(), cv::Size(kWidth, kHeight));
  // The known face's box is green on the drawn frame and on the stream.
  EXPECT_EQ(record.this_drawn_image_np.at<cv::Vec3b>(50, 10), cv::Vec3b(0, 255, 0));
  const cv::Mat streamed =
      imaging::decode_image_from_jpeg_np(general_stream.try_take()->http_stream_image_jpeg_bytes);
  EXPECT_EQ(streamed.size(), cv::Size(kWidth, kHeight));
  EXPECT_EQ(app_stream.size(), 1u);

  const auto datagram = udp.receive();
  ASSERT_TRUE(datagram);
  const runtime::Value copy =
      crypto::unpickle_bytes_to_obj(pipeline::Bytes(datagram->begin() + 8, datagram->end()));
  EXPECT_EQ(copy[2], runtime::Value::parse(R"(["anna", "UNREGISTERED"])"));
  EXPECT_GE(counter.value(), 1);
}

TEST_F(IdentificationChain, AVerificationRequestIsAnsweredWithItsRequestNumber) {
  settings.set(pipeline::key::verification_server_mode, true);
  start();
  verification.put(detection_packet(eImageType_VER_W_IMG_REQ, 9));
  camera.put(detection_packet(eImageType_MONO));
  ASSERT_TRUE(testing::wait_for([&] { return answers.size() == 1; }));
  const pipeline::VerificationAnswer answer = *answers.try_take();
  EXPECT_EQ(answer.request_no, 9u);
  const runtime::Value& r = answer.response_dict;
  EXPECT_EQ(r["num_of_faces"], 2);
  EXPECT_EQ(r["image_width"], kWidth);
  EXPECT_EQ(r["image_height"], kHeight);
  // The reference's largest face is the first (equal areas): at_angle(5).
  EXPECT_DOUBLE_EQ(r["faces"][0]["conf_percentage"].get<double>(), conf(at_angle(5), at_angle(5)));
  EXPECT_DOUBLE_EQ(r["faces"][1]["conf_percentage"].get<double>(),
                   conf(at_angle(80, 3), at_angle(5)));
  runtime::Value face1 = r["faces"][1];
  face1["conf_percentage"] = 0;
  EXPECT_EQ(face1.dump(), R"({"conf_percentage":0,"top":20,"left":90,"width":60,"height":60})");
  EXPECT_TRUE(r["return_image"].is_string());
  // In verification mode no face is identified; the callback record carries
  // the verification confidences.
  ASSERT_TRUE(testing::wait_for([&] { return callbacks.size() == 1; }));
  const pipeline::CallbackPacket record = *callbacks.try_take();
  EXPECT_EQ(record.this_faceID_list, (std::vector<std::string>{"UNREGISTERED", "UNREGISTERED"}));
  EXPECT_DOUBLE_EQ(record.this_faces_confPercent_list[0], conf(at_angle(5), at_angle(5)));
}

// A reference as detection sends it when it could not examine it: without
// faces or images. Made in a function of its own: inlined into a test body,
// GCC 12's sanitizer build takes its optional text for uninitialised.
[[gnu::noinline]] pipeline::DetectionPacket unexamined_reference(std::uint64_t request_no) {
  pipeline::DetectionPacket d;
  d.this_imgType = eImageType_VER_W_IMG_REQ;
  d.request_no = request_no;
  d.not_examined = std::string("the cascade failed");
  return d;
}

// A reference that detection could not examine: its request is refused at
// once, with no camera frame needed, in verification mode or not.
TEST_F(IdentificationChain, AnUnexaminedReferenceIsRefusedAtOnce) {
  start();
  for (const bool verification_mode : {true, false}) {
    settings.set(pipeline::key::verification_server_mode, verification_mode);
    const std::uint64_t request_no = verification_mode ? 11 : 12;
    verification.put(unexamined_reference(request_no));
    ASSERT_TRUE(testing::wait_for([&] { return answers.size() == 1; }));
    const pipeline::VerificationAnswer answer = *answers.try_take();
    EXPECT_EQ(answer.request_no, request_no);
    EXPECT_EQ(answer.error, "Error during face detection of reference image.");
  }
  EXPECT_TRUE(callbacks.empty());
  EXPECT_EQ(rig.lines(), std::vector<std::string>{});
}

// While the identification worker is held up (here: not yet taking at all)
// and camera packets keep coming, far more than any queue holds, a
// verification packet already on its way is still answered once the worker
// gets to it.
TEST_F(IdentificationChain, AVerificationOnItsWayIsAnsweredAfterTheWorkerWasHeldUp) {
  settings.set(pipeline::key::verification_server_mode, true);
  threads.emplace_back([this] { embedding::p_EF(ef_args); });
  verification.put(detection_packet(eImageType_VER_W_IMG_REQ, 7));
  ASSERT_TRUE(testing::wait_for([&] { return rig.verification_packets.size() == 1; }));
  for (int i = 0; i < 40; ++i) {
    camera.put(detection_packet(eImageType_MONO));
    ASSERT_TRUE(testing::wait_for([&] { return camera.empty(); }));
  }
  EXPECT_EQ(rig.verification_packets.size(), 1u);
  threads.emplace_back([this] { p_embedding_processor(args); });
  // Frames go on coming until the answer is there.
  ASSERT_TRUE(testing::wait_for([&] {
    if (camera.empty()) camera.put(detection_packet(eImageType_MONO));
    return answers.size() == 1;
  }));
  EXPECT_EQ(answers.try_take()->request_no, 7u);
}

// A verification packet comes on a queue of its own, so no frame packet can
// push it out, and it is served before the frames waiting.
TEST_F(IdentificationChain, TheIntakeKeepsAVerificationImage) {
  settings.set(pipeline::key::verification_server_mode, true);
  WorkerState state = start_identification_worker(steps_of(args));
  pipeline::EmbeddingPacket ver = testing::packet_of(eImageType_VER, {[] {
                                                       Face f{{10, 20, 70, 80, 0.99}};
                                                       f.embedding = at_angle(0);
                                                       f.network = "gnvyf";
                                                       return f;
                                                     }()});
  processing.put(testing::packet_of(eImageType_MONO, {}, kWidth, kHeight));
  rig.verification_packets.put(ver);
  for (int i = 0; i < 5; ++i)
    processing.put(testing::packet_of(eImageType_MONO, {}, kWidth, kHeight));
  EXPECT_EQ(processing.size(), 2u);  // the newest frames only
  EXPECT_TRUE(run_identification_pass(steps_of(args), state));
  EXPECT_TRUE(state.last_ref_image_eyeonly_fullface_embedding_timestamp_imageType_tuple);
  EXPECT_TRUE(rig.verification_packets.empty());
  EXPECT_EQ(processing.size(), 2u);
}

}  // namespace
}  // namespace quorvane::identification
