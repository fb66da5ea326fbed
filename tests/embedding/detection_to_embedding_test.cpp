// The detection worker feeding the embedding worker, both as threads on the
// stand-in graphs: camera, verification and enrolment images in, embedding
// packets out on the processing and ID-creation queues.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "detection/cascade_stages.h"
#include "detection/detection_worker.h"
#include "embedding/embedding_worker.h"
#include "embedding/fake_networks.h"
#include "graphs/embedding_networks.h"
#include "imaging/jpeg.h"
#include "pipeline/model_dictionaries.h"
#include "quorvane/constants.h"
#include "runtime/worker.h"
#include "support/bright_squares.h"
#include "support/detection_rig.h"
#include "support/embedding_worker_args.h"
#include "support/embeddings.h"
#include "support/test_paths.h"

namespace quorvane::embedding {
namespace {

using namespace std::chrono_literals;
using pipeline::EmbeddingPacket;

class DetectionToEmbedding : public ::testing::Test, protected testing::DetectionRig {
 protected:
  DetectionToEmbedding() {
    // The graph file goes into dir_ before the model dictionaries are made from the same directory
    // path.
    graphs::embedding_graph(false).write(dir_ / "ef.dat");
    models_ = pipeline::make_model_dictionaries(dir_.path().string());
    testing::put_default_settings(settings_);
    pi_available_.store(true);
  }
  // The destructor calls stop(), so a test that leaves early through a failed ASSERT still has
  // both threads joined before the members they read go away.
  ~DetectionToEmbedding() override { stop(); }

  void start() {
    // The arguments live in optionals on the fixture because the thread lambdas capture this and
    // dereference them after start() has returned.
    prom_args_.emplace(args());
    ef_args_.emplace(testing::embedding_worker_args(settings_,
                                                    {.camera = camera_packets_,
                                                     .verification = ver_packets_,
                                                     .id_creation = id_packets_,
                                                     .processing = processing_,
                                                     .id_output = id_output_,
                                                     .verification_output = verification_output_},
                                                    models_.DEC_g_EF_settings_dict, mode_,
                                                    ef_count_, info_));
    // As run starts them: the embedding worker before the detection worker.
    ef_.start("p_EF", [this] { p_EF(*ef_args_); });
    prom_.start("p_PROM", [this] { detection::p_PROM(*prom_args_); });
  }

  // Setting the shutdown mode comes before the joins; the detection worker is joined first, then
  // the embedding worker that reads its output.
  void stop() {
    mode_.store(SYS_MODE_SHUTTING_DOWN_INT);
    prom_.join();
    ef_.join();
  }

  // These references bind into queues_ during member initialisation, which is safe because the
  // DetectionRig base is fully built before any member of this class.
  runtime::Queue<EmbeddingPacket>& processing_ = queues_.my_q_output_packet_from_EF_for_processing;
  runtime::Queue<EmbeddingPacket>& verification_output_ =
      queues_.my_q_output_packet_from_EF_for_verification;
  runtime::Queue<EmbeddingPacket>& id_output_ = queues_.my_q_output_packet_from_EF_for_id_creation;
  // Counter handed to the embedding worker; the route test requires it to have been raised by the
  // end.
  runtime::CounterCell ef_count_;
  std::optional<detection::PromArgs> prom_args_;
  std::optional<EmbeddingWorkerArgs> ef_args_;
  // Declared after the argument optionals, so the workers are destroyed first, though the
  // destructor has joined them by then.
  runtime::Worker ef_, prom_;
};

// Computed once at load; face_square places each test square with these scales and the arguments
// given to it.
const std::vector<double> kMonoScales = detection::pnet_scales(48, 288, 216, 0.709);

// Two faces, each big enough for the embedding crops.
pipeline::Bytes two_faces_jpeg() {
  const std::vector<cv::Rect2d> squares = {testing::face_square(kMonoScales, 1, 10, 4),
                                           testing::face_square(kMonoScales, 2, 2, 8)};
  return imaging::encode_image_to_jpeg_np(testing::frame_with({640, 480}, squares, 0.45), 99);
}

// ASSERT_TRUE inside a void helper only returns from the helper, so an empty embedding skips the
// size check while the calling test carries on.
void expect_embedding(const std::optional<pipeline::Embedding>& embedding, const char* what) {
  ASSERT_TRUE(embedding) << what;
  EXPECT_EQ(embedding->size(), 128u) << what;
}

TEST_F(DetectionToEmbedding, EveryRouteEndsInEmbeddingPacketsWithTheirRequestNumbers) {
  const pipeline::Bytes faces = two_faces_jpeg();
  const pipeline::Bytes empty =
      imaging::encode_image_to_jpeg_np(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)), 99);
  // Two verification requests, 41 with faces and 42 on an all-black image, plus one enrolment
  // record, are queued before the workers start.
  ver_.put({eImageType_VER_W_IMG_REQ, faces, 41});
  ver_.put({eImageType_VER, empty, 42});
  enrolment_.put({"alice", 1, faces, "alice/1.jpg 1700000000", "/faces/alice/1.jpg"});
  // Decoded once and reused as every camera frame the loop feeds in.
  const pipeline::CameraFrame faces_frame = imaging::decode_image_from_jpeg_np(faces);
  start();

  std::vector<EmbeddingPacket> verification;
  std::optional<EmbeddingPacket> camera;
  // The deadline is on the real steady clock, so a worker that never delivers ends the loop after
  // 60 s instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while ((verification.size() < 2 || !camera) && std::chrono::steady_clock::now() < deadline) {
    // Keeping at most two frames queued stops the loop flooding the camera queue while it waits up
    // to 50 ms per pass on the processing queue.
    if (pi_frames_.size() < 2) pi_frames_.put(faces_frame);
    if (auto packet = verification_output_.try_take()) verification.push_back(std::move(*packet));
    auto packet = processing_.take_for(50ms);
    // Camera packets with any other face count are taken and dropped; only one holding both faces
    // is kept.
    if (packet && packet->detection.num_bbox_right_b4_EF_net_this_sample == 2)
      camera = std::move(packet);
  }
  // The enrolment packet is awaited only after the loop, with its own 20 s limit.
  const auto enrolled = id_output_.take_for(20s);
  // Both threads are stopped before their failure state and the info queue are checked, so nothing
  // is still being written.
  stop();
  EXPECT_FALSE(prom_.failure());
  EXPECT_FALSE(ef_.failure());
  EXPECT_TRUE(info_lines().empty());

  // The request numbers travel through both workers, with faces or without.
  ASSERT_EQ(verification.size(), 2u);
  // Verification packets arrive in the order they were queued, so index 0 is request 41 and index
  // 1 is request 42.
  EXPECT_EQ(verification[0].detection.this_imgType, eImageType_VER_W_IMG_REQ);
  EXPECT_EQ(verification[0].detection.request_no, 41u);
  EXPECT_EQ(verification[1].detection.this_imgType, eImageType_VER);
  EXPECT_EQ(verification[1].detection.request_no, 42u);
  EXPECT_EQ(verification[1].detection.num_bbox_right_b4_EF_net_this_sample, 0);
  // ASSERT here because the loop below indexes two entries of each list.
  ASSERT_EQ(verification[0].detection.num_bbox_right_b4_EF_net_this_sample, 2);
  for (std::size_t i = 0; i < 2; ++i) {
    // Fast mode: the two lite networks.
    expect_embedding(verification[0].lite_enet_embeddings_for_ver_and_id_image_type_list.at(i),
                     "verification, lite eye-region");
    expect_embedding(verification[0].lite_fnet_embeddings_for_ver_and_id_image_type_list.at(i),
                     "verification, lite full-face");
  }

  ASSERT_TRUE(enrolled);
  EXPECT_EQ(enrolled->detection.this_imgType, eImageType_LOCAL_ID);
  EXPECT_EQ(enrolled->detection.this_ref_id_str, "alice");
  EXPECT_FALSE(enrolled->detection.request_no);
  ASSERT_EQ(enrolled->detection.num_bbox_right_b4_EF_net_this_sample, 2);
  // The largest face alone, by all four networks.
  const auto& boxes = enrolled->detection.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf;
  // Area from the minX, minY, maxX, maxY box, e.g. [10, 20, 60, 90] gives 50 × 70 = 3500.
  const auto area = [&](std::size_t i) {
    return (boxes[i][2] - boxes[i][0]) * (boxes[i][3] - boxes[i][1]);
  };
  const std::size_t largest = area(1) > area(0) ? 1 : 0;
  for (const auto* list : {&enrolled->heavy_enet_embeddings_for_ver_and_id_image_type_list,
                           &enrolled->heavy_fnet_embeddings_for_ver_and_id_image_type_list,
                           &enrolled->lite_enet_embeddings_for_ver_and_id_image_type_list,
                           &enrolled->lite_fnet_embeddings_for_ver_and_id_image_type_list}) {
    expect_embedding(list->at(largest), "enrolment, largest face");
    // The smaller face keeps an empty optional in each of the four lists.
    EXPECT_FALSE(list->at(1 - largest)) << "enrolment, smaller face";
  }

  ASSERT_TRUE(camera) << "no camera packet with both faces";
  EXPECT_FALSE(camera->detection.request_no);
  EXPECT_EQ(camera->detection.device_id, "CAM007");
  // Any of the four network names is accepted, since the test does not fix which one the worker
  // picks for a camera face.
  const std::set<std::string> networks = {"mbhnu", "dhmdv", "xvzfy", "gnvyf"};
  for (std::size_t i = 0; i < 2; ++i) {
    expect_embedding(camera->var_current_image_first_time_embedding_list.at(i), "camera face");
    const auto& network = camera->var_current_image_embedding_network_list.at(i);
    ASSERT_TRUE(network);
    EXPECT_TRUE(networks.contains(*network)) << *network;
  }
  // Both workers' counters must have been raised during the run.
  EXPECT_GT(count_.value(), 0);
  EXPECT_GT(ef_count_.value(), 0);
}

}  // namespace
}  // namespace quorvane::embedding
