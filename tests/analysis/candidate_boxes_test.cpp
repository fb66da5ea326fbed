/*
 * Checks the turning of score maps and offset maps into candidate boxes. Each cell whose score
 * reaches the threshold gives an anchor box scaled back by the image scale, paired with that
 * cell's four offsets. Score maps are samples x rows x columns of floats, and offset maps add a
 * last axis of four channels. The result holds one candidate list per offset sample. The helpers
 * build zero-filled maps and write single cells.
 */
#include "analysis/candidate_boxes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>
#include <vector>

namespace quorvane::analysis {
namespace {

// Score maps of samples x ei x ej floats, every cell set to fill.
cv::Mat score_maps(int samples, int ei, int ej, float fill = 0.0f) {
  const int sizes[3] = {samples, ei, ej};
  return cv::Mat(3, sizes, CV_32F, cv::Scalar(fill));
}

cv::Mat offset_maps(int samples, int ei, int ej, int channels = 4) {
  const int sizes[4] = {samples, ei, ej, channels};
  return cv::Mat(4, sizes, CV_32F, cv::Scalar(0));
}

// Writes the values into channels 0, 1, 2 and on of one cell, so four values fill the four
// offsets.
void set_offsets(cv::Mat& coors, int b, int i, int j, std::initializer_list<float> values) {
  int c = 0;
  for (float v : values) {
    const int at[4] = {b, i, j, c++};
    coors.at<float>(at) = v;
  }
}

// Returns a reference so a test can assign a cell's score.
float& score(cv::Mat& conf, int b, int i, int j) {
  const int at[3] = {b, i, j};
  return conf.at<float>(at);
}

TEST(CandidateBoxes, WorkedExampleGivesAnchorsInMapOrder) {
  cv::Mat conf = score_maps(1, 3, 2);
  const float scores[3][2] = {{0.25f, 0.875f}, {0.75f, 0.5f}, {0.9375f, 0.125f}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 2; ++j) score(conf, 0, i, j) = scores[i][j];
  cv::Mat coors = offset_maps(1, 3, 2);
  set_offsets(coors, 0, 0, 1, {0.125f, -0.25f, 0.0625f, 0.375f});
  set_offsets(coors, 0, 1, 0, {-0.125f, 0.0f, 0.25f, 0.125f});
  set_offsets(coors, 0, 2, 0, {0.0f, 0.125f, -0.0625f, 0.0f});

  // Scores 0.875, 0.75 and 0.9375 reach 0.75, the one equal to the threshold included. The
  // expected boxes fit these steps: cell (0,1) at scale 0.625 gives min x (2*0 + 1) / 0.625 = 1.6
  // and max y (2*1 + 12) / 0.625 = 22.4, cut to 1 and 22. The first map axis feeds x and the
  // second feeds y, with candidates row by row.
  const auto result =
      generate_batch_of_anchorMinXminYmaxXmaxY_conf_bboxMinXminYmaxXmaxY(conf, coors, 0.625, 0.75);

  const Candidates expected = {
      {{1, 4, 19, 22, 0.875}, {0.125, -0.25, 0.0625, 0.375}},
      {{4, 1, 22, 19, 0.75}, {-0.125, 0.0, 0.25, 0.125}},
      {{8, 1, 25, 19, 0.9375}, {0.0, 0.125, -0.0625, 0.0}},
  };
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0], expected);
}

TEST(CandidateBoxes, ThresholdIsComparedInSinglePrecision) {
  // 0.7f lies below the double 0.7; the float map still reaches the threshold.
  cv::Mat conf = score_maps(1, 1, 2);
  score(conf, 0, 0, 0) = 0.7f;
  // One float step below 0.7f falls under the threshold and is dropped, so only one cell remains.
  score(conf, 0, 0, 1) = std::nextafter(0.7f, 0.0f);
  const auto result = generate_batch_of_anchorMinXminYmaxXmaxY_conf_bboxMinXminYmaxXmaxY(
      conf, offset_maps(1, 1, 2), 1.0, 0.7);
  ASSERT_EQ(result[0].size(), 1u);
  // At scale 1.0 cell (0,0) spans 1..12, and the score is the float widened to double, not 0.7.
  EXPECT_EQ(result[0][0].box, (Box{1, 1, 12, 12, static_cast<double>(0.7f)}));
}

TEST(CandidateBoxes, EverySampleKeepsItsPositionAndItsOwnMaps) {
  // Three score samples for two offset samples: the extra one is ignored.
  cv::Mat conf = score_maps(3, 2, 2);
  score(conf, 1, 1, 0) = 0.9f;
  score(conf, 2, 0, 0) = 0.9f;
  cv::Mat coors = offset_maps(2, 2, 2);
  // Offsets of 9 under a zero score in sample 0 must yield no candidate.
  set_offsets(coors, 0, 1, 0, {9, 9, 9, 9});
  set_offsets(coors, 1, 1, 0, {0.5f, 0.25f, -0.5f, -0.25f});

  const auto result =
      generate_batch_of_anchorMinXminYmaxXmaxY_conf_bboxMinXminYmaxXmaxY(conf, coors, 0.5, 0.6);

  // The result length follows the offset samples. At scale 0.5, cell (1,0) gives min x 3 / 0.5 = 6
  // and max x 14 / 0.5 = 28.
  ASSERT_EQ(result.size(), 2u);
  EXPECT_TRUE(result[0].empty());
  const Candidates expected = {
      {{6, 2, 28, 24, static_cast<double>(0.9f)}, {0.5, 0.25, -0.5, -0.25}}};
  EXPECT_EQ(result[1], expected);
}

TEST(CandidateBoxes, MismatchedMapsAreRefused) {
  struct Case {
    const char* what;
    cv::Mat conf;
    cv::Mat coors;
    double scale;
  };
  // Each case breaks one precondition: score maps of rank 3, offset maps of rank 4 with four
  // channels, equal row and column extents, no fewer score samples than offset samples, float
  // data, or a non-zero scale.
  const Case cases[] = {
      {"score map of rank 2", cv::Mat(2, 2, CV_32F, cv::Scalar(1)), offset_maps(1, 2, 2), 1.0},
      {"three offset channels", score_maps(1, 2, 2, 1), offset_maps(1, 2, 2, 3), 1.0},
      {"offset map of rank 3", score_maps(1, 2, 2, 1), score_maps(1, 2, 2), 1.0},
      {"differing first extent", score_maps(1, 3, 2, 1), offset_maps(1, 2, 2), 1.0},
      {"differing second extent", score_maps(1, 2, 3, 1), offset_maps(1, 2, 2), 1.0},
      {"fewer score samples", score_maps(1, 2, 2, 1), offset_maps(2, 2, 2), 1.0},
      {"double maps",
       [] {
         cv::Mat m;
         score_maps(1, 2, 2, 1).convertTo(m, CV_64F);
         return m;
       }(),
       offset_maps(1, 2, 2), 1.0},
      {"zero scale", score_maps(1, 2, 2, 1), offset_maps(1, 2, 2), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(generate_batch_of_anchorMinXminYmaxXmaxY_conf_bboxMinXminYmaxXmaxY(c.conf, c.coors,
                                                                                    c.scale, 0.5),
                 std::invalid_argument);
  }
}

}  // namespace
}  // namespace quorvane::analysis
