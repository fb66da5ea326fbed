// One image's faces for its packet, against the scripted networks: the stages
// in order, the face selection before the mouth check, and the mouth cut from
// the image the output stage cropped from.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "detection/face_finding.h"
#include "quorvane/constants.h"
#include "scripted_nets.h"
#include "support/detection_rig.h"

namespace quorvane::detection {
namespace {

using testing::Cell;
using testing::level;
using testing::rows_of;
using testing::scores;
using testing::ScriptedNets;

// Output-network landmarks for one face: eyes and nose anywhere, the mouth
// corners at a quarter and three quarters of the width, halfway down.
std::vector<float> mouth_landmarks(int faces) {
  std::vector<float> values;
  for (int f = 0; f < faces; ++f)
    for (float v : {0.3f, 0.7f, 0.5f, 0.25f, 0.75f, 0.3f, 0.3f, 0.5f, 0.5f, 0.5f})
      values.push_back(v);
  return values;
}

// Channel 0 of pixel (12, 12) of mouth crop b: the colour it was cut from.
int mouth_pixel(const cv::Mat& batch, int b) {
  const int at[4] = {b, 12, 12, 0};
  return batch.at<uchar>(at);
}

class FindFacesTest : public ::testing::Test, protected quorvane::testing::DetectionRig {
 protected:
  pipeline::DetectionPacket find(ScriptedNets& nets, const std::vector<double>& scales,
                                 const cv::Mat& small, const cv::Mat& large,
                                 const runtime::Value& settings) {
    FoundFaces faces =
        find_faces(nets, scales, cascade(), settings, {small, large, eImageType_MONO});
    pipeline::DetectionPacket packet;
    packet.num_bbox_right_b4_EF_net_this_sample = static_cast<int>(faces.small_boxes.size());
    packet.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf = faces.small_boxes;
    packet.this_sample_small_abs_landmarks = faces.small_landmarks;
    packet.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf = faces.large_boxes;
    packet.this_sample_large_abs_landmarks = faces.large_landmarks;
    packet.mouth_detection_int_list = faces.mouths;
    return packet;
  }
};

TEST_F(FindFacesTest, MouthIsCutFromTheImageTheOutputStageCroppedFrom) {
  struct Case {
    const char* label;
    double scale;  // one level, cell (0, 0): the face box is its anchor
    pipeline::BoxRow box;
    const char* mode;  // a mouth setting switched on, or none
    int mouth_pixel;   // -1: the mouth network is not run
    std::vector<int> flags;
  };
  const Case cases[] = {
      // 22 wide: crops from the display image. The mouth is 12 pixels wide
      // in detection pixels but 25 in display pixels, so it is classified.
      {"small face: display image and display landmarks", 0.5, {2, 2, 24, 24, 0.9f}, "", 180, {1}},
      {"large face: detection image", 0.125, {8, 8, 96, 96, 0.9f}, "", 60, {1}},
      {"full face only: every flag 1, no run", 0.5, {2, 2, 24, 24, 0.9f}, "fbstq", -1, {1}},
      {"eyes only: every flag 0, no run", 0.5, {2, 2, 24, 24, 0.9f}, "kceax", -1, {0}},
  };
  const cv::Mat small(216, 288, CV_8UC3, cv::Scalar::all(60));
  const cv::Mat large(480, 640, CV_8UC3, cv::Scalar::all(180));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScriptedNets nets;
    nets.candidate_results.push_back({level(4, 4, {{0, 0, 0.9f}})});
    nets.refine_results.push_back({scores({0.95f}), rows_of(1, 4, {0, 0, 0, 0})});
    nets.output_results.push_back(
        {scores({0.9f}), rows_of(1, 4, {0, 0, 0, 0}), rows_of(1, 10, mouth_landmarks(1))});
    if (c.mouth_pixel >= 0) nets.mouth_results.push_back(scores({0.9f}));
    runtime::Value settings = settings_.snapshot();
    if (*c.mode) settings[c.mode] = true;
    const auto packet = find(nets, {c.scale}, small, large, settings);
    ASSERT_EQ(packet.num_bbox_right_b4_EF_net_this_sample, 1);
    EXPECT_EQ(packet.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf.at(0), c.box);
    EXPECT_EQ(packet.mouth_detection_int_list, c.flags);
    if (c.mouth_pixel < 0) {
      EXPECT_TRUE(nets.mouth_feeds.empty());
    } else {
      ASSERT_EQ(nets.mouth_feeds.size(), 1u);
      EXPECT_EQ(mouth_pixel(nets.mouth_feeds[0], 0), c.mouth_pixel);
    }
  }
}

TEST_F(FindFacesTest, SelectionComesBeforeTheMouthCheck) {
  // Three faces of three pyramid levels, the smallest scoring highest at
  // every stage; each face's square is painted its own colour.
  const pipeline::BoxRow a{182, 2, 204, 24, 0.99f}, b{108, 4, 152, 48, 0.95f},
      c{8, 8, 96, 96, 0.9f};
  cv::Mat small(216, 288, CV_8UC3, cv::Scalar::all(0));
  for (const auto& [box, tag] : {std::pair{a, 150}, std::pair{b, 100}, std::pair{c, 50}})
    small(cv::Rect(cv::Point(int(box[0]), int(box[1])), cv::Point(int(box[2]), int(box[3]))))
        .setTo(cv::Scalar::all(tag));
  cv::Mat large;
  cv::resize(small, large, {640, 480}, 0, 0, cv::INTER_NEAREST);
  ScriptedNets nets;
  nets.candidate_results.push_back(
      {level(3, 2, {{0, 0, 0.8f}}), level(20, 5, {{13, 0, 0.85f}}), level(50, 5, {{45, 0, 0.9f}})});
  nets.refine_results.push_back(
      {scores({0.97f, 0.96f, 0.95f}), rows_of(3, 4, std::vector<float>(12, 0))});
  nets.output_results.push_back({scores({0.99f, 0.95f, 0.9f}),
                                 rows_of(3, 4, std::vector<float>(12, 0)),
                                 rows_of(3, 10, mouth_landmarks(3))});
  nets.mouth_results.push_back(scores({0.9f, 0.1f}));
  runtime::Value settings = settings_.snapshot();
  settings["urdpn"] = 2;  // fast mode is on: two faces at most
  const auto packet = find(nets, {0.125, 0.25, 0.5}, small, large, settings);
  // The two largest, largest first; their flags and mouth crops in that order.
  ASSERT_EQ(packet.num_bbox_right_b4_EF_net_this_sample, 2);
  EXPECT_EQ(packet.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf,
            (std::vector<pipeline::BoxRow>{c, b}));
  EXPECT_EQ(packet.this_sample_small_abs_landmarks.size(), 2u);
  EXPECT_EQ(packet.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf.size(), 2u);
  EXPECT_EQ(packet.this_sample_large_abs_landmarks.size(), 2u);
  EXPECT_EQ(packet.mouth_detection_int_list, (std::vector<int>{1, 0}));
  ASSERT_EQ(nets.mouth_feeds.size(), 1u);
  ASSERT_EQ(nets.mouth_feeds[0].size[0], 2);
  EXPECT_EQ(mouth_pixel(nets.mouth_feeds[0], 0), 50);
  EXPECT_EQ(mouth_pixel(nets.mouth_feeds[0], 1), 100);
}

TEST_F(FindFacesTest, NoCandidateGivesAPacketWithoutFaces) {
  ScriptedNets nets;
  nets.candidate_results.push_back({level(4, 4, {{0, 0, 0.5f}})});
  const auto packet = find(nets, {0.5}, cv::Mat(216, 288, CV_8UC3, cv::Scalar::all(0)),
                           cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)), settings_.snapshot());
  EXPECT_EQ(packet.num_bbox_right_b4_EF_net_this_sample, 0);
  EXPECT_TRUE(packet.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf.empty());
  EXPECT_TRUE(packet.this_sample_large_abs_landmarks.empty());
  EXPECT_TRUE(packet.mouth_detection_int_list.empty());
  EXPECT_TRUE(nets.refine_feeds.empty());
}

}  // namespace
}  // namespace quorvane::detection
