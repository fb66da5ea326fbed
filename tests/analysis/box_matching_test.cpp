/*
 * Checks the overlap measures used to carry boxes from one image to the next. box_iou counts both
 * end pixels on each side. The list and array searches return the index and overlap of the best
 * previous box. The matcher gives each current box the index of a previous box whose overlap
 * exceeds the threshold, or -1. The worked example feeds the same rows to the search and to the
 * matcher, so the two must agree on every row.
 */
#include "analysis/box_matching.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quorvane::analysis {
namespace {

// Two previous boxes of 20 by 20 pixels each, counting both end pixels; their scores never enter
// an overlap.
const Boxes previous = {{10, 10, 29, 29, 0.9}, {60, 10, 79, 29, 0.8}};

TEST(BoxMatching, WorkedExample) {
  struct Row {
    Box current;
    BestOverlap best;
    int entry;
  };
  // Row 1 spans x 12..29 and y 11..29, sharing 18*19 = 342 of 400 pixels, so the union is 800 -
  // 342 = 458 and 0.747 passes 0.6. Row 2 shares 14*14 = 196 with box 1 and stays below. Row 3
  // meets nothing, yet the search still reports index 0 with overlap 0.
  const Row rows[] = {
      {{12, 11, 31, 30, 0.9}, {0, 342.0 / 458.0}, 0},
      {{66, 16, 85, 35, 0.9}, {1, 196.0 / 604.0}, -1},
      {{100, 100, 119, 119, 0.9}, {0, 0.0}, -1},
      {{11, 10, 30, 29, 0.9}, {0, 380.0 / 420.0}, 0},
  };
  Boxes current;
  std::vector<int> entries;
  for (const Row& r : rows) {
    EXPECT_EQ(get_max_IOU_with_identified_faces_list(previous, r.current), r.best);
    current.push_back(r.current);
    entries.push_back(r.entry);
  }
  EXPECT_EQ(get_match_idx_of_previous_to_current_image(previous, current, 0.6), entries);
  EXPECT_EQ(box_iou(previous[0], rows[0].current), 0.7467248908296943);
}

TEST(BoxMatching, PairOverlapTable) {
  struct Row {
    const char* what;
    Box a, b;
    double iou;
  };
  // The first row shares one column of 10 pixels: 10 / (100 + 100 - 10) = 0.0526. The threshold
  // row uses one-pixel-high boxes of width 4 that share 3 pixels, giving 3 / 5 = 0.6.
  const Row rows[] = {
      {"one shared pixel column", {0, 0, 9, 9}, {9, 0, 18, 9}, 0.05263157894736842},
      {"side by side", {0, 0, 9, 9}, {10, 0, 19, 9}, 0.0},
      {"identical", {3, 4, 20, 30}, {3, 4, 20, 30}, 1.0},
      {"equal to the threshold", {0, 0, 3, 0}, {1, 0, 4, 0}, 0.6},
      {"confidence plays no part", {0, 0, 9, 9, 0.1}, {0, 0, 9, 9, 123.0}, 1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(box_iou(r.a, r.b), r.iou);
  }
}

TEST(BoxMatching, MatchingTable) {
  struct Row {
    const char* what;
    Boxes prev, cur;
    double threshold;
    std::vector<int> expected;
  };
  // a and b overlap by exactly 0.6; far meets neither of them.
  const Box a{0, 0, 3, 0}, b{1, 0, 4, 0}, far{100, 100, 109, 109};
  // A match needs an overlap strictly above the threshold, so an overlap equal to it, or identical
  // boxes at 1.0, stay -1, while a negative threshold lets an overlap of 0 match. Each current box
  // is matched on its own, so one previous index may repeat.
  const Row rows[] = {
      {"no previous boxes", {}, {a, b}, 0.6, {-1, -1}},
      {"no current boxes", {a}, {}, 0.6, {}},
      {"overlap equal to the threshold does not match", {a}, {b}, 0.6, {-1}},
      {"overlap just above matches", {a}, {b}, 0.5999, {0}},
      {"a tie goes to the lower index", {a, a}, {a}, 0.5, {0}},
      {"identical boxes never match at 1.0", {a}, {a}, 1.0, {-1}},
      {"negative threshold matches a box that meets nothing", {a, b}, {far}, -0.1, {0}},
      {"several current boxes may continue one previous box", {far, a}, {a, b, a}, 0.5, {1, 1, 1}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(get_match_idx_of_previous_to_current_image(r.prev, r.cur, r.threshold), r.expected);
  }
  // With no previous boxes the search reports index -1 and overlap -1.0, below any overlap a real
  // pair can reach.
  EXPECT_EQ(get_max_IOU_with_identified_faces_list({}, a), (BestOverlap{-1, -1.0}));
}

TEST(BoxMatching, ArraySearchAgreesWithListSearch) {
  // Array rows hold min x, min y, max x, max y and score as doubles, in the order of the list.
  cv::Mat array(static_cast<int>(previous.size()), 5, CV_64F);
  for (int k = 0; k < array.rows; ++k) {
    const Box& p = previous[k];
    const double row[5] = {p.x1, p.y1, p.x2, p.y2, p.score};
    for (int c = 0; c < 5; ++c) array.at<double>(k, c) = row[c];
  }
  for (const Box& test : {Box{12, 11, 31, 30}, Box{66, 16, 85, 35}, Box{500, 500, 510, 510}})
    EXPECT_EQ(get_max_IOU_with_abs_minXminYmaxXmaxY_conf_np(array, test),
              get_max_IOU_with_identified_faces_list(previous, test));
  // An empty array acts as an empty list; four columns or float data are refused.
  EXPECT_EQ(get_max_IOU_with_abs_minXminYmaxXmaxY_conf_np(cv::Mat(), previous[0]),
            (BestOverlap{-1, -1.0}));
  EXPECT_THROW(get_max_IOU_with_abs_minXminYmaxXmaxY_conf_np(cv::Mat(2, 4, CV_64F, cv::Scalar(0)),
                                                             previous[0]),
               std::invalid_argument);
  EXPECT_THROW(get_max_IOU_with_abs_minXminYmaxXmaxY_conf_np(cv::Mat(2, 5, CV_32F, cv::Scalar(0)),
                                                             previous[0]),
               std::invalid_argument);
}

}  // namespace
}  // namespace quorvane::analysis
