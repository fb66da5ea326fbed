// The different-person filter: which enrolment images of one ID stay, against
// a stored embedding and among themselves, and that the other three networks'
// rows follow the heavy full-face decision.

#include "enrolment/different_person_filter.h"

#include <gtest/gtest.h>

#include "analysis/embedding_distance.h"
#include "support/embeddings.h"

namespace quorvane::enrolment {
namespace {

using testing::at_angle;
using testing::marked_rows;

// One worked example. `angles` turns into the heavy full-face rows in input order, and `kept`
// lists the input positions expected to survive. `has_existing_embedding` picks the mode: each
// image is tested against the stored embedding at_angle(0), or the images are tested against each
// other.
struct Case {
  const char* name;
  bool has_existing_embedding;
  std::vector<double> angles;  // heavy full-face embedding of each image, in degrees
  double threshold;
  std::vector<int> kept;
};

// The index list is 0..k-1, so a kept entry is also its row number. The three other networks get
// marked rows with bases 100, 200 and 300, which lets the checks below tell which input row each
// kept row came from.
KeptImages run_filter(const Case& c, const cv::Mat& heavy_fnet) {
  const testing::Statistics s;
  std::vector<int> index_list;
  for (int i = 0; i < heavy_fnet.rows; ++i) index_list.push_back(i);
  const int k = heavy_fnet.rows;
  return filter_different_person(s.inter_mean, s.inter_stdev, s.intra_mean, s.intra_stdev,
                                 c.has_existing_embedding, at_angle(0), index_list,
                                 marked_rows(k, 100), heavy_fnet, marked_rows(k, 200),
                                 marked_rows(k, 300), c.threshold);
}

// Existing mode with threshold 95: against the stored row at 0 degrees, images at 5 to 20 degrees
// stay and the one at 85 goes, giving {0, 1, 3, 4}. New mode with {0, 10, 90}: the image at 90
// disagrees with both others and goes, leaving {0, 1}. In the at_68 cases the threshold equals the
// value an image at 68 degrees scores. That boundary drops the image against a stored embedding
// but keeps the pair among themselves.
TEST(DifferentPersonFilter, WorkedExamples) {
  const double at_68 = testing::heavy_fnet_conf(68);
  const Case cases[] = {
      {"existing: none", true, {}, 95, {}},
      {"existing: only image 2 is another person", true, {10, 20, 85, 5, 15}, 95, {0, 1, 3, 4}},
      {"existing: no image above the threshold", true, {80, 90}, 95, {}},
      {"existing: equal to the threshold is dropped", true, {68, 10}, at_68, {1}},
      {"new: none", false, {}, 95, {}},
      {"new: one image stays untested", false, {90}, 100, {0}},
      {"new: two that disagree both go", false, {0, 80}, 95, {}},
      {"new: two exactly at the threshold stay", false, {0, 68}, at_68, {0, 1}},
      {"new: farthest pair agrees, all stay", false, {0, 10, 20, 30}, 95, {0, 1, 2, 3}},
      {"new: the far third goes, two stay", false, {0, 10, 90}, 95, {0, 1}},
      {"new: the far first goes", false, {90, 0, 10, 5}, 95, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<double>> rows;
    for (const double a : c.angles) rows.push_back(at_angle(a));
    const cv::Mat heavy_fnet = analysis::embedding_rows(rows);
    const KeptImages kept = run_filter(c, heavy_fnet);
    EXPECT_EQ(kept.index_list, c.kept) << c.name;
    // With nothing kept, all four matrices must be absent, not present with zero rows.
    if (c.kept.empty()) {
      EXPECT_FALSE(kept.heavy_enet_embedding_np || kept.heavy_fnet_embedding_np ||
                   kept.lite_enet_embedding_np || kept.lite_fnet_embedding_np)
          << c.name;
      continue;
    }
    // ASSERT ends this case before the dereferences below if any matrix is missing.
    ASSERT_TRUE(kept.heavy_enet_embedding_np && kept.heavy_fnet_embedding_np &&
                kept.lite_enet_embedding_np && kept.lite_fnet_embedding_np)
        << c.name;
    ASSERT_EQ(kept.heavy_fnet_embedding_np->rows, static_cast<int>(c.kept.size())) << c.name;
    for (std::size_t r = 0; r < c.kept.size(); ++r) {
      const int i = c.kept[r];
      const int row = static_cast<int>(r);
      // Kept row r of every other network must be input row kept[r]. This shows those rows follow
      // the heavy full-face decision.
      EXPECT_EQ(kept.heavy_enet_embedding_np->at<double>(row, 5), 100 + i) << c.name;
      EXPECT_EQ(kept.lite_enet_embedding_np->at<double>(row, 5), 200 + i) << c.name;
      EXPECT_EQ(kept.lite_fnet_embedding_np->at<double>(row, 5), 300 + i) << c.name;
      EXPECT_EQ(analysis::embedding_row(*kept.heavy_fnet_embedding_np, row),
                at_angle(c.angles[static_cast<std::size_t>(i)]))
          << c.name;
    }
  }
}

TEST(DifferentPersonFilter, NoPairAgreeingRemovesDownToTwoThatThenGo) {
  // Three mutually orthogonal images: every row sum is equal, the lowest
  // position goes first, and the last two disagree.
  const std::vector<std::vector<double>> rows = {at_angle(0), at_angle(90, 1), at_angle(90, 2)};
  // The angles stay empty because the rows are passed straight to run_filter. With no entries in
  // the index list, nothing is expected back.
  const Case c{"orthogonal", false, {}, 95, {}};
  const KeptImages kept = run_filter(c, analysis::embedding_rows(rows));
  EXPECT_TRUE(kept.index_list.empty());
  EXPECT_FALSE(kept.heavy_fnet_embedding_np);
}

// The caller's own entries come back, not positions. Dropping position 1, the image at 90 degrees,
// leaves the entries 7 and 9.
TEST(DifferentPersonFilter, NewIdKeepsTheCallersEntriesOfTheIndexList) {
  const testing::Statistics s;
  const cv::Mat heavy_fnet = analysis::embedding_rows(
      std::vector<std::vector<double>>{at_angle(0), at_angle(90), at_angle(10)});
  const KeptImages kept = filter_different_person(
      s.inter_mean, s.inter_stdev, s.intra_mean, s.intra_stdev, false, {}, {7, 8, 9},
      marked_rows(3, 0), heavy_fnet, marked_rows(3, 0), marked_rows(3, 0), 95);
  EXPECT_EQ(kept.index_list, (std::vector<int>{7, 9}));
}

// With one key removed from the intra-class deviations, the call must throw std::out_of_range
// rather than go on with a default value.
TEST(DifferentPersonFilter, MissingHeavyFullFaceStatisticsFail) {
  testing::Statistics s;
  s.intra_stdev.erase("dhmdv");
  EXPECT_THROW(filter_different_person(s.inter_mean, s.inter_stdev, s.intra_mean, s.intra_stdev,
                                       false, {}, {0}, marked_rows(1, 0), marked_rows(1, 0),
                                       marked_rows(1, 0), marked_rows(1, 0), 95),
               std::out_of_range);
}

}  // namespace
}  // namespace quorvane::enrolment
