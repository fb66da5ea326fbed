// The worked examples of the reference cascades' stages, on the stage helpers
// they share with the detection worker, with scripted network outputs.

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "analysis/crop_bounds.h"
#include "detection/cascade_stages.h"
#include "detection/scripted_nets.h"

namespace quorvane::enrolment {
namespace {

using analysis::Box;
using analysis::Boxes;
using detection::testing::rows_of;
using detection::testing::scores;

// One level's maps of x_cells x y_cells with one cell scored and offset.
detection::CandidateMaps one_cell(int x_cells, int y_cells, int x, int y, float score,
                                  std::array<float, 4> offsets) {
  // The maps are ordered batch, x, y, channel, with x before y as in the Vec4i(0, x, y, c) indices
  // below. Only channel 1 of the two score channels is set, so every other cell and channel 0 stay
  // at zero.
  const int conf_sizes[4] = {1, x_cells, y_cells, 2};
  const int coor_sizes[4] = {1, x_cells, y_cells, 4};
  detection::CandidateMaps maps{cv::Mat(4, conf_sizes, CV_32F, cv::Scalar(0)),
                                cv::Mat(4, coor_sizes, CV_32F, cv::Scalar(0))};
  maps.conf.at<float>(cv::Vec4i(0, x, y, 1)) = score;
  for (int c = 0; c < 4; ++c) maps.coords.at<float>(cv::Vec4i(0, x, y, c)) = offsets[c];
  return maps;
}

TEST(ReferenceStagesTest, CandidateWorkedExamples) {
  // Cell (10, 4) at scale 0.3: anchor (70, 30, 106, 66), regressed to
  // (74.5, 27.75, 97, 70.5), squared to (64.375, 27.75, 107.125, 70.5), cut.
  const Boxes found = detection::merge_candidate_levels(
      {one_cell(20, 20, 10, 4, 0.8f, {0.125f, -0.0625f, -0.25f, 0.125f})}, {0.3}, 0.6);
  ASSERT_EQ(found.size(), 1u);
  // Truncation drops each fraction of (64.375, 27.75, 107.125, 70.5), and the expected score is
  // the cell's 0.8.
  EXPECT_EQ(found[0], (Box{64, 27, 107, 70, 0.8f}));

  struct Case {
    const char* label;
    analysis::Candidate row;
    Box expected;
  };
  // Traced: (0, 0, 12, 12) with width 12 moves to (1.2, 2.4, 10.8, 12.6), its height 10.2 becomes
  // the side about centre x 6, and cutting gives 11 wide by 10 high. In the third case -0.27 x 10
  // moves x1 to -2.7, the width 12.7 sets y to -1.35 and 11.35, and both ends drop toward zero.
  const Case cases[] = {
      {"no +1 in the anchor size; squareness not restored after the cut",
       {{0, 0, 12, 12, 0.7}, {0.1, 0.2, -0.1, 0.05}},
       {0, 2, 11, 12, 0.7}},
      {"squaring keeps the centre", {{10, 20, 30, 60, 0.7}, {0, 0, 0, 0}}, {0, 20, 40, 60, 0.7}},
      {"toward zero: -2.7 becomes -2",
       {{0, 0, 10, 10, 0.7}, {-0.27, 0, 0, 0}},
       {-2, -1, 10, 11, 0.7}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(detection::calibrate_candidates({c.row}).at(0), c.expected) << c.label;
}

TEST(ReferenceStagesTest, MoreLevelsThanScalesIsRefused) {
  const auto level = one_cell(20, 20, 10, 4, 0.8f, {0, 0, 0, 0});
  // Levels pair with scales by position, so a second level with no scale of its own throws.
  EXPECT_THROW(detection::merge_candidate_levels({level, level}, {0.3}, 0.6),
               std::invalid_argument);
  // Extra scales are not used.
  EXPECT_EQ(detection::merge_candidate_levels({level}, {0.3, 0.2}, 0.6).size(), 1u);
}

TEST(ReferenceStagesTest, RefineWorkedExample) {
  detection::testing::ScriptedNets nets;
  nets.refine_results.push_back({scores({0.96f}), rows_of(1, 4, {0.05f, -0.1f, -0.02f, 0.08f})});
  const cv::Mat image(216, 216, CV_8UC3, cv::Scalar::all(0));
  // Here the box size counts both ends, 147 - 100 + 1 = 48, so the offsets give (102.4, 55.2,
  // 146.04, 110.84). The taller side 55.64 is kept, the width widens about centre x 124.22 to 96.4
  // and 152.04, and truncation yields the expected box; 0.96 clears the 0.7 threshold.
  const Boxes out =
      detection::refine_stage(nets, image, {{100, 60, 147, 107, 0.8}}, 0.7, cv::INTER_AREA);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Box{96, 55, 152, 110, 0}));
}

TEST(ReferenceStagesTest, OutputWorkedExampleAndLandmarkEnds) {
  detection::testing::ScriptedNets nets;
  // Landmark fractions 0 and 1 land on min - 1 and max.
  nets.output_results.push_back({scores({0.9f}), rows_of(1, 4, {0.1f, -0.1f, 0.0f, 0.2f}),
                                 rows_of(1, 10, {0, 1, 0.5f, 0, 1, 0, 1, 0.5f, 1, 1})});
  const cv::Mat image(100, 100, CV_8UC3, cv::Scalar::all(0));
  const auto out =
      detection::output_stage(nets, image, {100, 100}, {{10, 20, 29, 39, 0}}, 0.7, cv::INTER_AREA);
  ASSERT_EQ(out.boxes.size(), 1u);
  // The offsets come in single precision: 0.1f x 20 is 2 within 1e-6.
  const Box& b = out.boxes[0];
  const Box expected_box{12, 18, 29, 43, 0.9f};
  for (auto [got, expected] : {std::pair{b.x1, expected_box.x1},
                               {b.y1, expected_box.y1},
                               {b.x2, expected_box.x2},
                               {b.y2, expected_box.y2},
                               {b.score, expected_box.score}})
    EXPECT_NEAR(got, expected, 1e-6);
  // The first five values are x and the last five y, each min - 1 plus the fraction times 20 on
  // the input box: x 9 + 0.5 x 20 = 19, y 19 + 1 x 20 = 39.
  const detection::SmallLandmarks want = {9, 29, 19, 9, 29, 19, 39, 29, 39, 39};
  EXPECT_EQ(out.landmarks.at(0), want);
  // A score equal to the threshold drops the box.
  nets.output_results.push_back(
      {scores({0.7f}), rows_of(1, 4, {0, 0, 0, 0}), rows_of(1, 10, std::vector<float>(10, 0))});
  EXPECT_TRUE(
      detection::output_stage(nets, image, {100, 100}, {{10, 20, 29, 39, 0}}, 0.7, cv::INTER_AREA)
          .boxes.empty());
}

TEST(ReferenceStagesTest, TilePlacementAtTheImageEdges) {
  struct Case {
    const char* label;
    double min_x, max_x;
    int tile_width;
    cv::Rect image_columns, tile_columns;  // x and width only
  };
  const Case cases[] = {
      {"past the left edge, -4 to 15", -4, 15, 20, {0, 0, 15, 1}, {5, 0, 15, 1}},
      {"past the right edge, 91 to 110", 91, 110, 20, {90, 0, 10, 1}, {0, 0, 10, 1}},
      {"past the left edge, -3 to 20", -3, 20, 24, {0, 0, 20, 1}, {4, 0, 20, 1}},
      {"past the right edge, 90 to 109", 90, 109, 20, {89, 0, 11, 1}, {0, 0, 11, 1}},
  };
  for (const Case& c : cases) {
    const auto bounds = analysis::pad({{c.min_x, 10, c.max_x, 20, 0}}, 100, 100).at(0);
    EXPECT_EQ(bounds.target_w, c.tile_width) << c.label;
    // In each case tile column t holds image column min_x - 1 + t, kept where that lies in 0 to
    // 99. For -4 to 15, tile column 5 holds image column 0; for 91 to 110, tile columns 0 to 9
    // hold 90 to 99.
    const auto rects = analysis::paste_rects(bounds, 100, 100);
    ASSERT_TRUE(rects) << c.label;
    EXPECT_EQ(rects->source.x, c.image_columns.x) << c.label;
    EXPECT_EQ(rects->source.width, c.image_columns.width) << c.label;
    EXPECT_EQ(rects->target.x, c.tile_columns.x) << c.label;
    EXPECT_EQ(rects->target.width, c.tile_columns.width) << c.label;
  }
  // A 24-wide tile is not resized: its columns 4 to 23 hold image columns 0
  // to 19 and columns 0 to 3 are zero, -0.99609375 once normalised.
  cv::Mat image(100, 100, CV_8UC3);
  for (int x = 0; x < 100; ++x) image.col(x).setTo(cv::Scalar::all(x + 1));
  const cv::Mat batch = detection::crop_batch(image, {{-3, 10, 20, 33, 0}}, 24, cv::INTER_AREA);
  for (int x = 0; x < 24; ++x) {
    // Image column c holds c + 1, so tile column x from 4 up holds x - 3, normalised as (v -
    // 127.5) / 128.
    const double v = batch.at<double>(cv::Vec4i(0, x, 0, 0));
    EXPECT_DOUBLE_EQ(v, ((x < 4 ? 0 : x - 3) - 127.5) * 0.0078125) << x;
  }
}

}  // namespace
}  // namespace quorvane::enrolment
