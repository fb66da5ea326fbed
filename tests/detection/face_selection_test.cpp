// Face selection, full-size coordinates and the mouth-cover check.

#include "detection/face_selection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "quorvane/constants.h"
#include "scripted_nets.h"

namespace quorvane::detection {
namespace {

using analysis::Box;
using analysis::Boxes;
using testing::scores;
using testing::ScriptedNets;

SmallLandmarks marks(float tag) {
  SmallLandmarks l{};
  l.fill(tag);
  return l;
}

struct SelectionCase {
  const char* label;
  int imgType;
  Boxes boxes;
  int limit;
  // Indices into boxes; an empty list means every face is dropped.
  std::vector<int> expected;  // kept rows, in order
};

TEST(FaceSelectionTest, Table) {
  // With width 352 the stereo midline is x = 176, so the box 166..186 has centre 176 and counts as
  // right. With two or more stereo faces, the largest per half is kept, left first. Mono and
  // verification images are sorted largest first only when they exceed the limit; otherwise the
  // input order stays.
  const SelectionCase cases[] = {
      {"one face: no selection even in stereo", eImageType_STEREO, {{0, 0, 0, 0, 1}}, 6, {0}},
      {"stereo, all left: the largest",
       eImageType_STEREO,
       {{0, 0, 10, 10, 1}, {20, 0, 50, 30, 1}, {60, 0, 70, 10, 1}},
       6,
       {1}},
      {"stereo, both halves: left first",
       eImageType_STEREO,
       {{200, 0, 240, 40, 1}, {0, 0, 10, 10, 1}},
       6,
       {1, 0}},
      {"stereo, centre on the middle counts as right",
       eImageType_STEREO,
       {{166, 0, 186, 20, 1}, {0, 0, 10, 10, 1}},
       6,
       {1, 0}},
      {"stereo, equal largest areas: the first",
       eImageType_STEREO,
       {{0, 0, 10, 10, 1}, {20, 0, 30, 10, 1}},
       6,
       {0}},
      {"stereo, zero areas: nothing",
       eImageType_STEREO,
       {{0, 0, 0, 10, 1}, {200, 0, 210, 0, 1}},
       6,
       {}},
      {"mono, 7 faces, limit 6: the 6 largest, largest first",
       eImageType_MONO,
       {{0, 0, 1, 1, 1},
        {0, 0, 7, 7, 1},
        {0, 0, 3, 3, 1},
        {0, 0, 6, 6, 1},
        {0, 0, 2, 2, 1},
        {0, 0, 5, 5, 1},
        {0, 0, 4, 4, 1}},
       6,
       {1, 3, 5, 6, 2, 4}},
      {"mono, 3 faces, limit 6: all, in order",
       eImageType_MONO,
       {{0, 0, 1, 1, 1}, {0, 0, 7, 7, 1}, {0, 0, 3, 3, 1}},
       6,
       {0, 1, 2}},
      {"verification image capped too",
       eImageType_VER,
       {{0, 0, 1, 1, 1}, {0, 0, 7, 7, 1}, {0, 0, 3, 3, 1}},
       2,
       {1, 2}},
  };
  for (const auto& c : cases) {
    Boxes boxes = c.boxes;
    std::vector<SmallLandmarks> landmarks;
    for (std::size_t i = 0; i < boxes.size(); ++i) landmarks.push_back(marks(float(i)));
    // Boxes and landmarks are filtered in place and together, so each landmark row stays with its
    // box.
    select_faces(boxes, landmarks, c.imgType, 352, c.limit);
    ASSERT_EQ(boxes.size(), c.expected.size()) << c.label;
    ASSERT_EQ(landmarks.size(), c.expected.size()) << c.label;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(boxes[i], c.boxes[c.expected[i]]) << c.label;
      EXPECT_EQ(landmarks[i][0], float(c.expected[i])) << c.label;
    }
  }
}

// Boxes are scaled by 640/288 and 480/216 and truncated toward zero: 100.7 becomes 223.78, then
// 223; -0.3 becomes -0.67, then 0; 200 becomes 444; 100 becomes 222. The score stays at 0.93.
TEST(FullSizeTest, TruncatedBoxesAndExactLandmarks) {
  SmallLandmarks l{};
  l[0] = 50.2f;
  l[5] = 10.0f;
  const auto out = to_full_size({{100.7, -0.3, 200, 100, 0.93}}, {l}, {288, 216}, {640, 480});
  ASSERT_EQ(out.boxes.size(), 1u);
  EXPECT_EQ(out.boxes[0], (Box{223, 0, 444, 222, 0.93}));
  // Landmarks 0 to 4 are x values and 5 to 9 are y values. They are divided in double by the
  // small-to-large ratio and not rounded, so exact equality holds.
  EXPECT_EQ(out.landmarks[0][0], double(50.2f) / (288.0 / 640.0));
  EXPECT_EQ(out.landmarks[0][5], 10.0 / (216.0 / 480.0));
  EXPECT_TRUE(to_full_size({}, {}, {288, 216}, {640, 480}).boxes.empty());
}

// Indices 3 and 4 hold the mouth-corner x values, and 8 and 9 hold their y values. The mouth width
// is right_x minus left_x.
FullLandmarks mouth_at(double left_x, double right_x, double y) {
  FullLandmarks l{};
  l[3] = left_x;
  l[4] = right_x;
  l[8] = y;
  l[9] = y;
  return l;
}

TEST(MouthCheckTest, ModesThresholdAndNarrowMouths) {
  // 24 is the crop size, 18 the minimum mouth width and 0.85 the visibility threshold.
  const MouthCheck check{24, 24, 18, 0.1, 0.85, cv::INTER_AREA};
  const cv::Mat image(200, 200, CV_8UC3, cv::Scalar(200, 100, 50));
  // The threshold is rounded to float like the network's scores, so the equality case is exact.
  const float t = static_cast<float>(0.85);
  const std::vector<FullLandmarks> two = {mouth_at(40, 80, 100), mouth_at(100, 140, 100)};
  {
    ScriptedNets nets;
    // When the first flag is true, every face gets 1. When only the second is true, every face
    // gets 0. In neither case is the network run, and an empty face list gives an empty result.
    EXPECT_TRUE(mouth_flags(nets, image, {}, false, false, check).empty());
    EXPECT_EQ(mouth_flags(nets, image, two, true, true, check), (std::vector<int>{1, 1}));
    EXPECT_EQ(mouth_flags(nets, image, two, false, true, check), (std::vector<int>{0, 0}));
    EXPECT_TRUE(nets.mouth_feeds.empty());
  }
  {
    SCOPED_TRACE("a score equal to the threshold counts as visible");
    ScriptedNets nets;
    // The second score is the float just below the threshold.
    nets.mouth_results.push_back(scores({t, std::nextafter(t, 0.0f)}));
    EXPECT_EQ(mouth_flags(nets, image, two, false, false, check), (std::vector<int>{1, 0}));
    const cv::Mat& batch = nets.mouth_feeds.at(0);
    ASSERT_EQ(batch.dims, 4);
    EXPECT_EQ(batch.depth(), CV_8U);
    EXPECT_EQ(batch.size[0], 2);
    EXPECT_EQ(batch.size[1], 24);
    // Raw RGB values, batch, row, column, channel.
    const int at[4] = {1, 12, 12, 0};
    EXPECT_EQ(batch.at<uchar>(at), 200);
  }
  {
    SCOPED_TRACE("a mouth narrower than the minimum gives 0 whatever the score");
    ScriptedNets nets;
    nets.mouth_results.push_back(scores({0.99f, 0.99f}));
    // 57.9 - 40 = 17.9 is below 18. The face still holds its batch slot, left black, so slots
    // match faces.
    const std::vector<FullLandmarks> narrow = {mouth_at(40, 57.9, 100), mouth_at(100, 140, 100)};
    EXPECT_EQ(mouth_flags(nets, image, narrow, false, false, check), (std::vector<int>{0, 1}));
    const int at[4] = {0, 12, 12, 0};
    EXPECT_EQ(nets.mouth_feeds.at(0).at<uchar>(at), 0);
  }
  {
    SCOPED_TRACE("no mouth wide enough: no network run");
    ScriptedNets nets;
    // A width of 10 is too narrow, so no batch is built and the flag is 0.
    EXPECT_EQ(mouth_flags(nets, image, {mouth_at(40, 50, 100)}, false, false, check),
              (std::vector<int>{0}));
    EXPECT_TRUE(nets.mouth_feeds.empty());
  }
}

}  // namespace
}  // namespace quorvane::detection
