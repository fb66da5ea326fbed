/*
 * Checks how a verification frame becomes a reference and how the next frame is answered from it.
 * keep_verification_reference keeps the largest face of a reference packet with its request
 * number. answer_verification answers a later frame only if under one second has passed since
 * then. The answer lists the faces that passed the dimension tests and share the reference face's
 * network, with their confidence, plus the drawn image when the reference asked for one, and
 * writes that confidence into the identification entries. One answer uses the reference up, and a
 * reference packet with no usable face leaves the earlier one in place.
 */
#include "identification/verification_answers.h"

#include <gtest/gtest.h>

#include "analysis/embedding_distance.h"
#include "crypto/base64.h"
#include "identification/frame_outputs.h"
#include "identification/frame_packets.h"
#include "identification/frame_settings.h"
#include "imaging/jpeg.h"
#include "quorvane/constants.h"
#include "support/embeddings.h"

namespace quorvane::identification {
namespace {

using namespace std::chrono_literals;
using quorvane::testing::at_angle;
using testing::Face;
using testing::packet_of;

Face face(pipeline::BoxRow box, std::optional<pipeline::Embedding> e,
          const char* network = "dhmdv") {
  Face f{box};
  f.embedding = std::move(e);
  f.network = network;
  return f;
}

class VerificationAnswers : public ::testing::Test {
 protected:
  void keep(int type, const std::vector<Face>& faces, std::uint64_t request_no = 7) {
    auto p = packet_of(type, faces, 400, 300);
    p.detection.request_no = request_no;
    keep_verification_reference(p, clock, reference, q_info_msg);
  }

  // passed must hold one value per face. Each entry's confidence starts at 11 so the checks can
  // tell which entries the answer overwrote.
  std::optional<pipeline::VerificationAnswer> answer(const std::vector<Face>& faces,
                                                     const std::vector<bool>& passed) {
    frame = packet_of(eImageType_MONO, faces);
    entries = starting_entries(frame);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i].dimCheckResult = passed[i];
      entries[i].confPercent = 11.0;  // as identification left it
    }
    return answer_verification(frame, entries, drawn, dicts, clock, reference);
  }

  // The expected confidence is found the way the answer must find it: the cosine distance of the
  // two embeddings, read against the given network's statistics.
  double conf(const char* network, const pipeline::Embedding& a, const pipeline::Embedding& b) {
    return analysis::get_same_person_conf_percent_from_embedding_dist(
        analysis::cosine_distance(a, b), dicts.of(network));
  }

  runtime::FakeClock clock;
  runtime::Queue<std::string> q_info_msg;
  std::optional<ReferenceImage> reference;
  pipeline::EmbeddingPacket frame;
  std::vector<pipeline::FaceIdentification> entries;
  cv::Mat drawn = cv::Mat(480, 640, CV_8UC3, cv::Scalar(10, 200, 30));
  quorvane::testing::Statistics s;
  StatisticsDicts dicts{s.inter_mean, s.inter_stdev, s.intra_mean, s.intra_stdev};
};

TEST_F(VerificationAnswers, TheAnswerListsThePassedFacesOfTheNetworkOfTheReference) {
  keep(eImageType_VER_W_IMG_REQ, {face({10, 10, 200, 220, 0.9}, at_angle(0))}, 42);
  ASSERT_TRUE(reference);
  clock.advance(999ms);
  // Only faces 0 and 3 pass the dimension tests and share the reference's network, so two are
  // answered, at 999 ms, still under one second.
  const auto a = answer({face({12.9, 20.5, 112.89, 150.2, 0.9}, at_angle(20)),
                         face({300, 20, 400, 120, 0.9}, at_angle(0)),           // failed dims
                         face({420, 20, 520, 120, 0.9}, at_angle(0), "gnvyf"),  // other network
                         face({530, 40, 600, 140, 0.9}, at_angle(60))},
                        {true, false, true, true});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->request_no, 42u);
  const runtime::Value& r = a->response_dict;
  std::vector<std::string> keys;
  for (const auto& [key, value] : r.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"num_of_faces", "image_width", "image_height", "faces",
                                            "return_image"}));
  EXPECT_EQ(r["num_of_faces"], 2);
  // The size is not the reference packet's 400 by 300.
  EXPECT_EQ(r["image_width"], 640);
  EXPECT_EQ(r["image_height"], 480);
  const double c0 = conf("dhmdv", at_angle(20), at_angle(0));
  const double c3 = conf("dhmdv", at_angle(60), at_angle(0));
  // Boxes are cut to whole pixels: 12.9 and 20.5 give left 12 and top 20, a width of 112.89 minus
  // 12.9, or 99.99, gives 99, and a height of 150.2 minus 20.5, or 129.7, gives 129.
  const runtime::Value expected_faces = runtime::Value::parse(
      R"([{"conf_percentage": 0, "top": 20, "left": 12, "width": 99, "height": 129},
          {"conf_percentage": 0, "top": 40, "left": 530, "width": 70, "height": 100}])");
  runtime::Value faces = r["faces"];
  EXPECT_DOUBLE_EQ(faces[0]["conf_percentage"].get<double>(), c0);
  EXPECT_DOUBLE_EQ(faces[1]["conf_percentage"].get<double>(), c3);
  // Zeroing the confidences checked above lets the dump compare the rest exactly, boxes and member
  // order.
  faces[0]["conf_percentage"] = 0;
  faces[1]["conf_percentage"] = 0;
  EXPECT_EQ(faces.dump(), expected_faces.dump());  // member order too
  // The reference came from eImageType_VER_W_IMG_REQ, so the answer carries the drawn image
  // encoded by encode_image_to_jpeg_np at 90, in base64.
  EXPECT_EQ(r["return_image"], crypto::base64_encode(imaging::encode_image_to_jpeg_np(drawn, 90)));
  // The callback record carries the verification confidence of compared faces.
  EXPECT_DOUBLE_EQ(entries[0].confPercent, c0);
  EXPECT_EQ(entries[1].confPercent, 11.0);
  EXPECT_EQ(entries[2].confPercent, 11.0);
  EXPECT_DOUBLE_EQ(entries[3].confPercent, c3);
  // One answer per reference.
  EXPECT_FALSE(reference);
  EXPECT_FALSE(answer({}, {}));
}

TEST_F(VerificationAnswers, AFrameWithoutFacesGetsAnEmptyAnswerWithoutImageUnlessAsked) {
  keep(eImageType_VER, {face({10, 10, 200, 220, 0.9}, at_angle(0))});
  const auto a = answer({}, {});
  ASSERT_TRUE(a);
  // An eImageType_VER reference asks for no image, so return_image is absent, not empty.
  EXPECT_EQ(a->response_dict.dump(),
            R"({"num_of_faces":0,"image_width":640,"image_height":480,"faces":[]})");
  EXPECT_EQ(a->request_no, 7u);
}

TEST_F(VerificationAnswers, AReferenceExpiresAfterOneSecond) {
  keep(eImageType_VER, {face({10, 10, 200, 220, 0.9}, at_angle(0))});
  // At exactly one second the reference has expired, where 999 ms still got an answer.
  clock.advance(1s);
  EXPECT_FALSE(answer({face({12, 20, 112, 150, 0.9}, at_angle(0))}, {true}));
  EXPECT_FALSE(reference);  // dropped: the next frame has nothing to answer
}

TEST_F(VerificationAnswers, TheLargestFaceOfTheReferenceIsKeptTheFirstOfEqualAreas) {
  // The areas are 100, 5000 and 5000; the tie goes to the earlier face, the one at angle 0.
  keep(eImageType_VER,
       {face({0, 0, 10, 10, 0.9}, at_angle(90, 3)), face({0, 0, 100, 50, 0.9}, at_angle(0)),
        face({0, 0, 50, 100, 0.9}, at_angle(90, 2))});
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->embeddings[static_cast<std::size_t>(StoreMatrix::heavy_fnet)], at_angle(0));
  // Its embedding fills the heavy_fnet slot only; the lite_fnet slot stays empty.
  EXPECT_FALSE(reference->embeddings[static_cast<std::size_t>(StoreMatrix::lite_fnet)]);
}

TEST_F(VerificationAnswers, AReferenceWithoutAUsableFaceKeepsTheEarlierOne) {
  keep(eImageType_VER, {face({10, 10, 200, 220, 0.9}, at_angle(0))}, 1);
  keep(eImageType_VER_W_IMG_REQ, {}, 2);  // no faces: nothing, no line
  EXPECT_TRUE(q_info_msg.empty());
  // A face with no embedding is not usable: the line is posted and reference 1 stays.
  keep(eImageType_VER_W_IMG_REQ, {face({10, 10, 200, 220, 0.9}, std::nullopt)}, 3);
  EXPECT_EQ(q_info_msg.try_take(), "Failed to detect proper face in verification reference image.");
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->request_no, 1u);
  EXPECT_EQ(reference->imageType, eImageType_VER);
  // A newer usable reference replaces it.
  keep(eImageType_VER, {face({10, 10, 200, 220, 0.9}, at_angle(0), "xvzfy")}, 4);
  EXPECT_EQ(reference->request_no, 4u);
}

}  // namespace
}  // namespace quorvane::identification
