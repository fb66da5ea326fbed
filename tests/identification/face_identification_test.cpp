/*
 * Tests identify_faces, which labels each face of an embedding packet with the nearest stored ID
 * and a confidence percent, or with "UNREGISTERED". The fixture builds a two-ID store whose
 * matrices sit in known.matrices, starts entries with starting_entries and lets identify_faces
 * fill them in place. Expected confidences come from the same distance-to-percent conversion with
 * the named network's statistics, so results are compared exactly. The cases cover the threshold
 * edge, the choice of matrix per network, faces that cannot be compared, ties, the first-embedding
 * fallback and stereo pairs.
 */
#include "identification/face_identification.h"

#include <gtest/gtest.h>

#include "analysis/embedding_distance.h"
#include "identification/frame_packets.h"
#include "identification/frame_settings.h"
#include "quorvane/constants.h"
#include "support/embeddings.h"

namespace quorvane::identification {
namespace {

using quorvane::testing::at_angle;
using testing::Face;
using testing::packet_of;

// A known store of two IDs: through the heavy full-face network "anna" lies
// along component 0 and "bert" along component 2; the lite full-face matrix
// holds them the other way round, so the matrix used shows in the label.
class FaceIdentificationTest : public ::testing::Test {
 protected:
  FaceIdentificationTest() {
    const std::vector<pipeline::Embedding> heavy = {at_angle(0), at_angle(90, 2)};
    const std::vector<pipeline::Embedding> lite = {at_angle(90, 2), at_angle(0)};
    heavy_fnet = analysis::embedding_rows(heavy);
    lite_fnet = analysis::embedding_rows(lite);
    // Slots 0 and 2 stay null, so a face whose network maps to either has no matrix and gets 0.0.
    // The pointers refer to fixture members, which live as long as the test.
    known.matrices = {nullptr, &heavy_fnet, nullptr, &lite_fnet};
  }

  std::vector<pipeline::FaceIdentification> identify(const pipeline::EmbeddingPacket& p,
                                                     double threshold = 95.0,
                                                     pipeline::StereoMeasurements stereo = {}) {
    auto entries = starting_entries(p);
    identify_faces(p, stereo, known, dicts, threshold, entries);
    return entries;
  }

  // Converts the cosine distance of two embeddings through the named network's statistics, so an
  // exact match shows that both the right pair and the right network were used.
  double conf(const char* network, const pipeline::Embedding& a, const pipeline::Embedding& b) {
    return analysis::get_same_person_conf_percent_from_embedding_dist(
        analysis::cosine_distance(a, b), dicts.of(network));
  }

  static Face face(pipeline::Embedding e, const char* network = "dhmdv") {
    Face f{{100, 50, 300, 260, 0.9}};
    f.embedding = std::move(e);
    f.network = network;
    return f;
  }

  std::vector<std::string> ids = {"anna", "bert"};
  cv::Mat heavy_fnet, lite_fnet;
  // This member is built from ids, and dicts from s, so each must stay declared after the member
  // it reads.
  KnownFaces known{ids};
  quorvane::testing::Statistics s;
  StatisticsDicts dicts{s.inter_mean, s.inter_stdev, s.intra_mean, s.intra_stdev};
};

TEST_F(FaceIdentificationTest, AKnownAndAnUnknownFace) {
  const auto entries =
      identify(packet_of(eImageType_MONO, {face(at_angle(10)), face(at_angle(80, 3))}));
  EXPECT_EQ(entries[0].faceID, "anna");
  // The face at 10 degrees lies nearest to row 0 of the heavy matrix, which is anna's at_angle(0),
  // so both the label and the exact confidence must come from that pair.
  EXPECT_DOUBLE_EQ(entries[0].confPercent, conf("dhmdv", at_angle(10), at_angle(0)));
  EXPECT_GT(entries[0].confPercent, 95.0);
  // Below the threshold the face keeps its nearest ID's confidence.
  EXPECT_EQ(entries[1].faceID, "UNREGISTERED");
  // Its nearest row is still anna's, but the confidence falls below 95, so the label is
  // UNREGISTERED while the confidence is kept.
  EXPECT_DOUBLE_EQ(entries[1].confPercent, conf("dhmdv", at_angle(80, 3), at_angle(0)));
  EXPECT_LT(entries[1].confPercent, 95.0);
}

TEST_F(FaceIdentificationTest, AConfidenceEqualToTheThresholdIsAccepted) {
  const auto p = packet_of(eImageType_MONO, {face(at_angle(40))});
  const double at = conf("dhmdv", at_angle(40), at_angle(0));
  EXPECT_EQ(identify(p, at)[0].faceID, "anna");
  // std::nextafter gives the smallest double above the confidence, so the threshold comparison
  // must include equality and nothing more.
  EXPECT_EQ(identify(p, std::nextafter(at, 101.0))[0].faceID, "UNREGISTERED");
}

TEST_F(FaceIdentificationTest, EachFaceIsComparedThroughTheNetworkThatEmbeddedIt) {
  struct Case {
    const char* network;
    const char* expected;
  };
  const Case cases[] = {
      {"dhmdv", "anna"},          // heavy full-face matrix
      {"gnvyf", "bert"},          // lite full-face matrix, rows the other way round
      {"mbhnu", "UNREGISTERED"},  // no heavy eye-region matrix yet: 0.0
  };
  for (const Case& c : cases) {
    // For gnvyf, row 1 of the lite matrix is at_angle(0) and belongs to bert, so the same face at
    // 5 degrees is labelled bert.
    const auto e = identify(packet_of(eImageType_MONO, {face(at_angle(5), c.network)}))[0];
    EXPECT_EQ(e.faceID, c.expected) << c.network;
    if (std::string(c.expected) == "UNREGISTERED")
      EXPECT_EQ(e.confPercent, 0.0);
    else
      EXPECT_DOUBLE_EQ(e.confPercent, conf(c.network, at_angle(5), at_angle(0))) << c.network;
  }
}

TEST_F(FaceIdentificationTest, FacesThatCannotBeComparedStayUnregisteredWithZero) {
  // No embedding at all.
  EXPECT_EQ(identify(packet_of(eImageType_MONO, {Face{{100, 50, 300, 260, 0.9}}}))[0].confPercent,
            0.0);
  // A store emptied of its last ID: a matrix of no rows.
  cv::Mat empty(0, 128, CV_64F);
  // A zero-row matrix of 128 columns leaves no row to compare with, giving UNREGISTERED and 0.0.
  known.matrices[1] = &empty;
  const auto e = identify(packet_of(eImageType_MONO, {face(at_angle(0))}))[0];
  EXPECT_EQ(e.faceID, "UNREGISTERED");
  EXPECT_EQ(e.confPercent, 0.0);
  // A verification image: no face takes part.
  known.matrices[1] = &heavy_fnet;
  auto ver = packet_of(eImageType_MONO, {face(at_angle(0))});
  // A verification packet leaves every entry at its starting 0.0.
  ver.detection.this_imgType = eImageType_VER;
  EXPECT_EQ(identify(ver)[0].confPercent, 0.0);
}

TEST_F(FaceIdentificationTest, TheFirstOfEquallyNearIdsWins) {
  const std::vector<pipeline::Embedding> same = {at_angle(0), at_angle(0)};
  // Two identical rows are equally near the face at 3 degrees, so the first ID must be kept on a
  // tie.
  cv::Mat twins = analysis::embedding_rows(same);
  known.matrices[1] = &twins;
  EXPECT_EQ(identify(packet_of(eImageType_MONO, {face(at_angle(3))}))[0].faceID, "anna");
}

TEST_F(FaceIdentificationTest, TheFirstEmbeddingServesWhenTheAveragedOneIsMissing) {
  auto p = packet_of(eImageType_MONO, {face(at_angle(90, 2))});
  // The averaged embedding is moved into the first slot and then cleared, so only the first
  // embedding remains; it equals bert's row 1 of the heavy matrix.
  p.var_current_image_first_time_embedding_list[0] =
      p.var_current_image_second_time_embedding_list[0];
  p.var_current_image_second_time_embedding_list[0].reset();
  EXPECT_EQ(identify(p)[0].faceID, "bert");
}

TEST_F(FaceIdentificationTest, AStereoPairMustAgree) {
  struct Case {
    const char* what;
    pipeline::Embedding left, right;
    const char* left_id;
    const char* right_id;
  };
  const Case cases[] = {
      {"both anna", at_angle(5), at_angle(8), "anna", "anna"},
      {"anna and bert", at_angle(5), at_angle(90, 2), "UNREGISTERED", "UNREGISTERED"},
      {"anna and unknown", at_angle(5), at_angle(80, 3), "UNREGISTERED", "UNREGISTERED"},
  };
  pipeline::StereoMeasurements pair;
  pair.stereo_cam_left_bbox_index = 0;
  // Faces 0 and 1 form the pair, and face 2 stands outside it.
  pair.stereo_cam_right_bbox_index = 1;
  for (const Case& c : cases) {
    const auto p =
        packet_of(eImageType_STEREO, {face(c.left), face(c.right), face(at_angle(0))}, 640, 320);
    // The pair is labelled only when both sides reach the same ID. Any disagreement, including one
    // side below the threshold, gives both sides UNREGISTERED with 0.0, unlike a lone face, which
    // keeps its confidence.
    const auto e = identify(p, 95.0, pair);
    EXPECT_EQ(e[0].faceID, c.left_id) << c.what;
    EXPECT_EQ(e[1].faceID, c.right_id) << c.what;
    if (std::string(c.left_id) == "anna") {
      EXPECT_DOUBLE_EQ(e[0].confPercent, conf("dhmdv", c.left, at_angle(0)));
      EXPECT_DOUBLE_EQ(e[1].confPercent, conf("dhmdv", c.right, at_angle(0)));
    } else {
      EXPECT_EQ(e[0].confPercent, 0.0) << c.what;
      EXPECT_EQ(e[1].confPercent, 0.0) << c.what;
    }
    // The third face is not one of the pair.
    EXPECT_EQ(e[2].faceID, "UNREGISTERED") << c.what;
    EXPECT_EQ(e[2].confPercent, 0.0) << c.what;
  }
  // A face alone in the left half is compared and keeps its label.
  pipeline::StereoMeasurements left_only;
  left_only.stereo_cam_left_bbox_index = 0;
  // With only the left index set, the single face is compared on its own and gets anna.
  EXPECT_EQ(
      identify(packet_of(eImageType_STEREO, {face(at_angle(5))}, 640, 320), 95.0, left_only)[0]
          .faceID,
      "anna");
}

}  // namespace
}  // namespace quorvane::identification
