// The embedding worker's handling of one packet against scripted networks:
// tracking along a face's course, network choice, crops, verification and
// enrolment storage, and the faults mended on the way.

#include "embedding/embedding_processor.h"

#include <gtest/gtest.h>

#include <optional>

#include "analysis/embedding_distance.h"
#include "embedding/fake_networks.h"
#include "embedding/packets.h"
#include "pipeline/setting_keys.h"
#include "support/embeddings.h"

namespace quorvane::embedding {
namespace {

using pipeline::Embedding;
using testing::at_angle;
using testing::face_at;
using testing::packet_of;

class Processor : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::put_default_settings(settings);
    // The bank reads its model dictionary from a path under "/nowhere" and opens every network
    // through the FakeNetworks opener.
    bank.emplace(read_ef_model_dictionary(testing::ef_model_dictionary("/nowhere")),
                 networks.opener(), testing::identity_key());
    // Drops any runs recorded while the bank was built, so each test counts only its own network
    // runs.
    networks.runs.clear();
    const testing::Statistics s;
    // The 0.6 here is the box overlap the course test refers to, and 112 is the smallest face
    // dimension that stays on the small image, as the crop test checks.
    processor.emplace(*bank, settings,
                      ProcessorSettings{.limits = {0.6, 4},
                                        .g_min_dim_for_ef_net_b4_switch_to_large_image = 112,
                                        .g_rotate_eyes_only_images = true,
                                        .interpolation = cv::INTER_AREA,
                                        .DEC_g_model_inter_mean_dict = s.inter_mean,
                                        .DEC_g_model_inter_stdev_dict = s.inter_stdev,
                                        .DEC_g_model_intra_mean_dict = s.intra_mean,
                                        .DEC_g_model_intra_stdev_dict = s.intra_stdev},
                      95.0);
    // Row i of every batch gets the embedding at angle + i degrees; with angle 10 and three faces,
    // the rows come back at 10°, 11° and 12°.
    networks.script = [this](const std::string&, int row) { return at_angle(angle + row); };
  }

  std::vector<std::string> run_inputs() const {
    std::vector<std::string> inputs;
    for (const auto& run : networks.runs) inputs.push_back(run.input);
    return inputs;
  }

  testing::FakeNetworks networks;
  runtime::SettingsStore settings;
  std::optional<ModelBank> bank;
  std::optional<EmbeddingProcessor> processor;
  double angle = 0;  // the embedding the networks give next, in degrees
};

// The running embedding the processor forms from two rows, rebuilt here to compare against.
Embedding mean(const Embedding& a, const Embedding& b) {
  const Embedding rows[] = {a, b};
  return analysis::angular_mean(analysis::embedding_rows(rows));
}

// Frame k sets angle 2k. Frame 1 gives e1, frame 2 is refreshed to confirm and forms m2 = mean(e1,
// e2), frames 3 to 6 reuse the box with counts 2 to 5, and frame 7 restarts at count 0 with m2 as
// its first and mean(m2, e7) as its second. That cycle repeats at frame 13.
TEST_F(Processor, AFaceInViewIsEmbeddedOnceInSixFrames) {
  const Embedding e1 = at_angle(2), e2 = at_angle(4), e7 = at_angle(14), e13 = at_angle(26);
  const Embedding m2 = mean(e1, e2), m7 = mean(m2, e7), m13 = mean(m7, e13);
  const struct {
    int frame, count;
    bool refreshed;
    const Embedding* first;
    const Embedding* second;
  } course[] = {{1, 0, true, &e1, nullptr}, {2, 1, true, &e1, &m2},   {3, 2, false, &e1, &m2},
                {4, 3, false, &e1, &m2},    {5, 4, false, &e1, &m2},  {6, 5, false, &e1, &m2},
                {7, 0, true, &m2, &m7},     {8, 1, false, &m2, &m7},  {9, 2, false, &m2, &m7},
                {10, 3, false, &m2, &m7},   {11, 4, false, &m2, &m7}, {12, 5, false, &m2, &m7},
                {13, 0, true, &m7, &m13}};
  for (const auto& step : course) {
    angle = 2 * step.frame;
    const std::size_t runs_before = networks.runs.size();
    // The face drifts a little; its boxes still overlap far above 0.6.
    const pipeline::EmbeddingPacket out =
        processor->process(packet_of(eImageType_MONO, {face_at(200 + step.frame, 150)}));
    SCOPED_TRACE("frame " + std::to_string(step.frame));
    EXPECT_EQ(out.var_current_image_no_of_time_bboxes_reused_list, std::vector<int>{step.count});
    EXPECT_EQ(out.var_current_image_bboxes_is_refreshed_list, std::vector<bool>{step.refreshed});
    ASSERT_EQ(out.var_current_image_first_time_embedding_list.size(), 1u);
    EXPECT_EQ(out.var_current_image_first_time_embedding_list[0], *step.first);
    if (step.second)
      EXPECT_EQ(out.var_current_image_second_time_embedding_list[0], *step.second);
    else
      EXPECT_FALSE(out.var_current_image_second_time_embedding_list[0]);
    EXPECT_EQ(out.var_current_image_embedding_network_list[0], "gnvyf");
    // Each refreshed frame adds exactly one run with a batch of one; reused frames add none.
    ASSERT_EQ(networks.runs.size(), runs_before + (step.refreshed ? 1 : 0));
    if (step.refreshed) {
      EXPECT_EQ(networks.runs.back().input, "kretio:0");
      EXPECT_EQ(networks.runs.back().size(), 1);
    }
    // Camera faces keep nothing in the per-network lists.
    EXPECT_EQ(out.lite_fnet_embeddings_for_ver_and_id_image_type_list[0], std::nullopt);
  }
}

// An 80° jump from the kept 0° embedding fails the confirmation, so the new embedding replaces the
// first while the reuse count still advances to 1.
TEST_F(Processor, AFailedConfirmationReplacesTheKeptEmbedding) {
  angle = 0;
  processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  angle = 80;  // another person in the same place
  pipeline::EmbeddingPacket out =
      processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  EXPECT_EQ(out.var_current_image_first_time_embedding_list[0], at_angle(80));
  EXPECT_FALSE(out.var_current_image_second_time_embedding_list[0]);
  EXPECT_EQ(out.var_current_image_no_of_time_bboxes_reused_list[0], 1);
  // Still no running embedding: selected again.
  angle = 82;
  out = processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  EXPECT_EQ(out.var_current_image_bboxes_is_refreshed_list[0], true);
  EXPECT_EQ(out.var_current_image_second_time_embedding_list[0], mean(at_angle(80), at_angle(82)));
}

TEST_F(Processor, ConfirmationAtExactlyTheThresholdFormsTheRunningEmbedding) {
  // The confidence at which a 68° gap sits under the heavy F-net statistics, used as the threshold
  // so the second frame lands exactly on it.
  const double at_68 = testing::heavy_fnet_conf(68);  // statistics of the heavy F-net
  settings.set(pipeline::key::fast_mode, false);
  processor->set_current_detect_conf_percent(at_68);
  angle = 0;
  processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  angle = 68;
  const pipeline::EmbeddingPacket out =
      processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  // The running embedding forms at exactly the threshold, so the comparison accepts equality; the
  // run input shows the non-fast network was used.
  EXPECT_TRUE(out.var_current_image_second_time_embedding_list[0]);
  EXPECT_EQ(run_inputs().back(), "fghr:0");
}

TEST(NetworkChoice, Table) {
  // Rows show: both ID types run all four networks whatever the settings, and verification runs
  // lite networks in fast mode and heavy ones otherwise, both kinds when neither flag is set.
  // Camera types run one network, the eye-region one when the mouth is missing and neither flag is
  // set; full face only wins over eyes only, and unknown type 7 runs none.
  constexpr auto H_E = Network::heavy_enet, H_F = Network::heavy_fnet, L_E = Network::lite_enet,
                 L_F = Network::lite_fnet;
  const struct {
    int type;
    NetworkSettings s;  // fast, full face only, eyes only
    bool mouth_missing;
    std::vector<Network> runs;
  } table[] = {
      {eImageType_REMOTE_ID, {true, true, false}, true, {H_E, H_F, L_E, L_F}},
      {eImageType_LOCAL_ID, {false, false, false}, false, {H_E, H_F, L_E, L_F}},
      {eImageType_VER, {true, true, false}, true, {L_F}},
      {eImageType_VER, {true, false, true}, false, {L_E}},
      {eImageType_VER_W_IMG_REQ, {true, false, false}, true, {L_E, L_F}},
      {eImageType_VER, {false, true, false}, true, {H_F}},
      {eImageType_VER, {false, false, true}, false, {H_E}},
      {eImageType_VER, {false, false, false}, false, {H_E, H_F}},
      {eImageType_MONO, {true, true, false}, true, {L_F}},
      {eImageType_MONO, {true, false, true}, false, {L_E}},
      {eImageType_STEREO, {true, false, false}, true, {L_E}},
      {eImageType_MONO, {true, false, false}, false, {L_F}},
      {eImageType_MONO, {false, true, false}, true, {H_F}},
      {eImageType_STEREO, {false, false, true}, false, {H_E}},
      {eImageType_MONO, {false, false, false}, true, {H_E}},
      {eImageType_MONO, {false, false, false}, false, {H_F}},
      {eImageType_MONO, {true, true, true}, false, {L_F}},  // full face only wins
      {7, {true, false, false}, false, {}},
  };
  for (const auto& row : table) {
    NetworkChoice expected;
    // The expected choice starts all false and sets only the listed networks by index.
    for (const Network n : row.runs) expected.need_to_run[index_of(n)] = true;
    EXPECT_EQ(choose_networks(row.type, row.s, row.mouth_missing), expected)
        << row.type << " " << row.s.fast_mode << row.s.full_face_only << row.s.eyes_only
        << row.mouth_missing;
  }
}

TEST_F(Processor, ACoveredMouthOnAnyFaceChoosesTheEyeRegionNetworkForTheFrame) {
  // Two camera faces with the mouth shown, so the first frame's run uses the full-face input.
  processor->process(packet_of(eImageType_MONO, {face_at(50, 50), face_at(350, 150)}));
  EXPECT_EQ(run_inputs().back(), "kretio:0");
  // Face 1 covers its mouth: a coverage change, so both faces start afresh,
  // and both are embedded by the lite eye-region network in one batch.
  const pipeline::EmbeddingPacket out =
      processor->process(packet_of(eImageType_MONO, {face_at(50, 50), face_at(350, 150, 150, 0)}));
  EXPECT_EQ(out.var_current_image_no_of_time_bboxes_reused_list, (std::vector<int>{0, 0}));
  EXPECT_EQ(run_inputs().back(), "ngohr:0");
  // Both faces go through one run with a batch of two, so the network choice holds for the whole
  // frame, not per face.
  EXPECT_EQ(networks.runs.back().size(), 2);
  EXPECT_EQ(out.var_current_image_embedding_network_list,
            (std::vector<std::optional<std::string>>{"xvzfy", "xvzfy"}));
}

TEST_F(Processor, AFaceEmbeddedByAnotherNetworkThanTheCurrentChoiceStartsAfresh) {
  // Two fast-mode frames leave a tracked face with a kept embedding.
  angle = 0;
  processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  settings.set(pipeline::key::fast_mode, false);  // heavy networks from now on
  angle = 10;
  const pipeline::EmbeddingPacket out =
      processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  // The switch to heavy networks drops the reuse count to 0 and keeps only the new 10° embedding,
  // with no running one.
  EXPECT_EQ(out.var_current_image_no_of_time_bboxes_reused_list, std::vector<int>{0});
  EXPECT_EQ(out.var_current_image_first_time_embedding_list[0], at_angle(10));
  EXPECT_FALSE(out.var_current_image_second_time_embedding_list[0]);
  EXPECT_EQ(out.var_current_image_embedding_network_list[0], "dhmdv");
  EXPECT_EQ(run_inputs().back(), "fghr:0");
}

TEST_F(Processor, AChangeOfImageTypeOrShapeClearsTracking) {
  processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  pipeline::EmbeddingPacket out =
      processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  EXPECT_EQ(out.var_current_image_no_of_time_bboxes_reused_list[0], 1);
  // MONO to STEREO resets the count; the next packet keeps STEREO but changes the image shape to
  // 320 × 640, which resets it again.
  out = processor->process(packet_of(eImageType_STEREO, {face_at(200, 150)}));
  EXPECT_EQ(out.var_current_image_no_of_time_bboxes_reused_list[0], 0);
  pipeline::DetectionPacket resized = packet_of(eImageType_STEREO, {face_at(200, 150)});
  resized.this_small_RBG_img_shape = {320, 640, 3};
  out = processor->process(resized);
  EXPECT_EQ(out.var_current_image_no_of_time_bboxes_reused_list[0], 0);
  EXPECT_EQ(out.var_current_image_bboxes_is_refreshed_list[0], true);
}

TEST_F(Processor, VerificationPacketsEmbedEveryFaceAndLeaveTrackingAlone) {
  processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  pipeline::DetectionPacket ver =
      packet_of(eImageType_VER, {face_at(20, 20), face_at(200, 150, 150, 0), face_at(400, 300)});
  // The camera frame before leaves one run; the verification image adds two, each with a batch of
  // three.
  const pipeline::EmbeddingPacket out = processor->process(ver);
  // The camera frame's lite F-net, then both lite networks for the verification image.
  EXPECT_EQ(run_inputs(), (std::vector<std::string>{"kretio:0", "ngohr:0", "kretio:0"}));
  EXPECT_EQ(out.var_current_image_bboxes_is_refreshed_list, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(out.var_current_image_no_of_time_bboxes_reused_list, (std::vector<int>{0, 0, 0}));
  for (int i = 0; i < 3; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Row i of each verification batch is at angle + i, and angle is still 0 here.
    EXPECT_EQ(out.lite_enet_embeddings_for_ver_and_id_image_type_list[k], at_angle(angle + i));
    EXPECT_EQ(out.lite_fnet_embeddings_for_ver_and_id_image_type_list[k], at_angle(angle + i));
    EXPECT_FALSE(out.heavy_enet_embeddings_for_ver_and_id_image_type_list[k]);
    EXPECT_FALSE(out.heavy_fnet_embeddings_for_ver_and_id_image_type_list[k]);
    // Verification faces fill only the per-network lists, never the camera tracking lists.
    EXPECT_FALSE(out.var_current_image_first_time_embedding_list[k]);
  }
  // The next camera frame continues the one before the verification image.
  const pipeline::EmbeddingPacket next =
      processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  // A count of 1 shows the verification packet neither replaced nor cleared the previous camera
  // frame.
  EXPECT_EQ(next.var_current_image_no_of_time_bboxes_reused_list[0], 1);
}

TEST_F(Processor, EnrolmentPacketsEmbedTheLargestFaceWithAllFourNetworks) {
  // The enrolment choice reads no setting.
  runtime::SettingsStore bare;
  bare.set(pipeline::key::detect_conf_percent, 95.0);
  // Built from default ProcessorSettings and a store holding only the confidence, so the enrolment
  // path reads nothing else.
  EmbeddingProcessor enrolment(*bank, bare, {}, 95.0);
  pipeline::DetectionPacket id = packet_of(
      eImageType_LOCAL_ID, {face_at(20, 20, 120), face_at(200, 150, 200), face_at(430, 250, 200)});
  id.this_ref_id_str = "A17";
  const pipeline::EmbeddingPacket out = enrolment.process(id);
  EXPECT_EQ(run_inputs(), (std::vector<std::string>{"grh:0", "fghr:0", "ngohr:0", "kretio:0"}));
  // Each of the four networks runs once on a batch of one, the chosen face alone.
  for (const auto& run : networks.runs) EXPECT_EQ(run.size(), 1);
  // Only index 1, the face that was embedded, is marked refreshed.
  EXPECT_EQ(out.var_current_image_bboxes_is_refreshed_list,
            (std::vector<bool>{false, true, false}));
  for (const auto* list : {&out.heavy_enet_embeddings_for_ver_and_id_image_type_list,
                           &out.heavy_fnet_embeddings_for_ver_and_id_image_type_list,
                           &out.lite_enet_embeddings_for_ver_and_id_image_type_list,
                           &out.lite_fnet_embeddings_for_ver_and_id_image_type_list}) {
    EXPECT_FALSE((*list)[0]);
    EXPECT_EQ((*list)[1], at_angle(0));
    EXPECT_FALSE((*list)[2]);
  }
  EXPECT_EQ(out.detection.this_ref_id_str, "A17");
  // Enrolment leaves no previous frame, so it starts no tracking.
  EXPECT_FALSE(enrolment.has_previous());
}

TEST_F(Processor, APacketWithoutFacesIsPassedOnAndBecomesThePrevious) {
  processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  // A faceless packet comes back with empty lists and its device id kept.
  const pipeline::EmbeddingPacket none = processor->process(packet_of(eImageType_MONO, {}));
  EXPECT_TRUE(none.var_current_image_first_time_embedding_list.empty());
  EXPECT_TRUE(none.var_current_image_no_of_time_bboxes_reused_list.empty());
  EXPECT_EQ(none.detection.device_id, "dev1");
  const pipeline::EmbeddingPacket next =
      processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  // The faceless packet became the previous frame, so the returning face counts as new with 0.
  EXPECT_EQ(next.var_current_image_no_of_time_bboxes_reused_list[0], 0);
}

// An enrolment or verification image that detection could not use comes
// without faces and without images; it goes on as it came, its fields kept.
TEST_F(Processor, AFacelessPacketWithoutImagesIsPassedOnWithItsFields) {
  for (const int type : {eImageType_LOCAL_ID, eImageType_VER_W_IMG_REQ}) {
    pipeline::DetectionPacket p;
    p.this_imgType = type;
    p.this_ref_id_str = "anna";
    p.this_image_file_pathname = "/faces/anna/a.png";
    p.request_no = 7;
    // The packet comes back with no faces and empty per-network lists, its name, path and request
    // number kept.
    const pipeline::EmbeddingPacket out = processor->process(p);
    EXPECT_EQ(out.detection.num_bbox_right_b4_EF_net_this_sample, 0) << type;
    EXPECT_TRUE(out.heavy_fnet_embeddings_for_ver_and_id_image_type_list.empty()) << type;
    EXPECT_EQ(out.detection.this_ref_id_str, "anna") << type;
    EXPECT_EQ(out.detection.this_image_file_pathname, "/faces/anna/a.png") << type;
    EXPECT_EQ(out.detection.request_no, 7u) << type;
  }
  // Neither type leads to any network run.
  EXPECT_TRUE(networks.runs.empty());
}

// The normalised value of pixel (0, 0, channel 0) of crop `row` of a run.
double first_pixel(const testing::NetworkRun& run, int row) {
  const int index[] = {row, 0, 0, 0};
  return run.batch.at<double>(index);
}

// The normalisation (p − 127.5) / 128: 50 gives −0.6055 and 200 gives 0.5664.
double normalised(int pixel) {
  return (pixel - 127.5) * 0.0078125;
}

TEST_F(Processor, SmallFacesAreCroppedFromTheDisplayImageUnlessItDoesNotDecode) {
  const struct {
    double size;
    bool broken_jpeg;
    int expected_pixel;
  } cases[] = {{112, false, 50}, {111.5, false, 200}, {111.5, true, 50}};
  for (const auto& c : cases) {
    // Clearing tracking makes each case a first sighting, so every case runs a network.
    processor->clear_tracking();
    pipeline::DetectionPacket p = packet_of(eImageType_MONO, {face_at(200, 150, c.size)});
    testing::paint(p, 50, 200);
    // Begins with the JPEG start marker but stops after three bytes, so decoding fails.
    if (c.broken_jpeg) p.this_large_RBG_img_bytes = {0xff, 0xd8, 1, 2, 3};
    const pipeline::EmbeddingPacket out = processor->process(p);
    EXPECT_EQ(out.var_current_image_bboxes_is_refreshed_list, std::vector<bool>{true}) << c.size;
    // The 0.05 tolerance allows for resampling when the crop is resized.
    EXPECT_NEAR(first_pixel(networks.runs.back(), 0), normalised(c.expected_pixel), 0.05)
        << c.size << " " << c.broken_jpeg;
  }
}

TEST_F(Processor, EyesOnOneColumnFallBackToTheUprightEyeRegionNotABlackCrop) {
  settings.set(pipeline::key::eyes_only, true);
  pipeline::DetectionPacket p = packet_of(eImageType_MONO, {face_at(200, 150)});
  testing::paint(p, 180, 180);
  p.this_sample_small_abs_landmarks[0][0] = 240.2;  // left eye x
  // Both eyes truncate to column 240, so no angle can be taken from them; the crop must still read
  // the painted 180, not 0.
  p.this_sample_small_abs_landmarks[0][1] = 240.9;  // right eye x: the same whole pixel
  processor->process(p);
  ASSERT_EQ(networks.runs.back().input, "ngohr:0");
  EXPECT_NEAR(first_pixel(networks.runs.back(), 0), normalised(180), 0.01);
}

TEST_F(Processor, AFlatBoxStillGivesACrop) {
  pipeline::DetectionPacket p = packet_of(eImageType_VER, {face_at(200, 150)});
  testing::paint(p, 90, 90);
  auto& box = p.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf[0];
  // A box of zero height must still give an embedding and a crop of the painted 90.
  box[3] = box[1];  // no height: the margined window has no pixel
  p.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf[0] = box;
  const pipeline::EmbeddingPacket out = processor->process(p);
  EXPECT_TRUE(out.lite_fnet_embeddings_for_ver_and_id_image_type_list[0]);
  EXPECT_NEAR(first_pixel(networks.runs.back(), 0), normalised(90), 0.01);
}

TEST_F(Processor, AFailingNetworkNamesItsStage) {
  networks.fail_runs = true;
  // The scripted failure surfaces as GraphError and leaves stage() naming where it happened.
  EXPECT_THROW(processor->process(packet_of(eImageType_MONO, {face_at(200, 150)})),
               analysis::GraphError);
  EXPECT_EQ(processor->stage(), "network run");
  settings.set(pipeline::key::fast_mode, runtime::Value());  // null counts as false
  networks.fail_runs = false;
  // The processor stays usable after the throw; with fast mode null, the next run uses the
  // non-fast input.
  processor->process(packet_of(eImageType_MONO, {face_at(200, 150)}));
  EXPECT_EQ(run_inputs().back(), "fghr:0");
}

}  // namespace
}  // namespace quorvane::embedding
