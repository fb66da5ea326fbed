// The batch enrolment's fixed-distance filter: which image stands for the ID,
// which images the thinning removes (by their paths, in order), the pair rule
// of the angular mean, and that the positions returned are the caller's.

#include "enrolment/fixed_distance_filter.h"

#include <gtest/gtest.h>

#include "analysis/embedding_distance.h"
#include "support/embeddings.h"

namespace quorvane::enrolment {
namespace {

using testing::at_angle;
using testing::marked_rows;

// Not in the plane of at_angle: at_angle(0) lies nearer the angular mean of
// the two (0.112 against 0.158), while their own distance is 0.5.
std::vector<double> off_plane() {
  // Four components of 0.5 give a vector of length 1, since 4 × 0.25 = 1.
  std::vector<double> e(128, 0.0);
  for (const std::size_t i : {0, 1, 4, 5}) e[i] = 0.5;
  return e;
}

// `chosen` is the input position expected to stand for the ID, empty when none is. `removed` holds
// the paths expected in the filtered list, in removal order.
struct DistanceCase {
  const char* name;
  std::vector<std::vector<double>> heavy_fnet;  // one row per image
  double threshold;
  std::optional<int> chosen;
  std::vector<std::string> removed;
};

// Image i is named A17/i.png, so the removed paths show which positions went. An empty list gets
// an explicit 0-by-128 matrix instead of going through embedding_rows.
std::optional<FixedDistanceChoice> run_filter(const std::vector<std::vector<double>>& rows,
                                              double threshold) {
  const testing::Statistics s;
  const int n = static_cast<int>(rows.size());
  std::vector<std::string> paths;
  for (int i = 0; i < n; ++i) paths.push_back("A17/" + std::to_string(i) + ".png");
  const cv::Mat heavy_fnet = n ? analysis::embedding_rows(rows) : cv::Mat(0, 128, CV_64F);
  return face_embeddings_filterer_by_fixed_dist(
      paths, marked_rows(n, 100), heavy_fnet, marked_rows(n, 200), marked_rows(n, 300), threshold,
      s.inter_mean, s.inter_stdev, s.intra_mean, s.intra_stdev);
}

// For {0, 10, 20}, the image at 10 has the smallest summed distance (10 + 10), so position 1 is
// chosen. With 90 first, A17/0.png is removed and the image at 10 is reported at its input
// position 2, not at 1 as it sits after removal. With four orthogonal rows, every sum is equal.
// The first two are removed in turn, the final pair still disagrees, and no image is chosen.
TEST(FixedDistanceFilter, ChosenImageAndRemovedPaths) {
  const double at_0 = testing::heavy_fnet_conf(0);
  const double at_68 = testing::heavy_fnet_conf(68);
  const DistanceCase cases[] = {
      {"one image is accepted untested", {at_angle(90)}, 100.5, 0, {}},
      {"two that agree: the one nearer their angular mean", {off_plane(), at_angle(0)}, 50, 1, {}},
      {"the same pair the other way round", {at_angle(0), off_plane()}, 50, 0, {}},
      {"two exactly at the minimum pass; equal distances: the first",
       {at_angle(0), at_angle(0)},
       at_0,
       0,
       {}},
      {"two below the minimum: no image, nothing removed", {at_angle(0), at_angle(80)}, 95, {}, {}},
      {"three that agree: smallest summed distance",
       {at_angle(0), at_angle(10), at_angle(20)},
       95,
       1,
       {}},
      {"the farthest pair exactly at the minimum stops",
       {at_angle(0), at_angle(30), at_angle(68)},
       at_68,
       1,
       {}},
      {"an outlier first: input positions kept",
       {at_angle(90), at_angle(0), at_angle(10), at_angle(20)},
       95,
       2,
       {"A17/0.png"}},
      {"outliers removed down to an agreeing pair",
       {at_angle(0), at_angle(90, 2), at_angle(90, 3), off_plane()},
       95,
       0,
       {"A17/1.png", "A17/2.png"}},
      {"no pair agrees: equal sums remove the first, the last two are refused",
       {at_angle(90, 1), at_angle(90, 2), at_angle(90, 3), at_angle(90, 4)},
       50,
       {},
       {"A17/0.png", "A17/1.png"}},
  };
  for (const DistanceCase& c : cases) {
    const auto choice = run_filter(c.heavy_fnet, c.threshold);
    // A value comes back even when no image is chosen. Only an empty input gives nothing.
    ASSERT_TRUE(choice) << c.name;
    EXPECT_EQ(choice->best_image_original_index, c.chosen) << c.name;
    EXPECT_EQ(choice->filtered_image_file_pathnames_list, c.removed) << c.name;
    // With no chosen image, all four embeddings are empty vectors.
    if (!c.chosen) {
      EXPECT_TRUE(choice->best_image_heavy_enet_embedding.empty() &&
                  choice->best_image_heavy_fnet_embedding.empty() &&
                  choice->best_image_lite_enet_embedding.empty() &&
                  choice->best_image_lite_fnet_embedding.empty())
          << c.name;
      continue;
    }
    // The chosen image's own rows in every network, not a mean.
    const auto i = static_cast<std::size_t>(*c.chosen);
    EXPECT_EQ(choice->best_image_heavy_fnet_embedding, c.heavy_fnet[i]) << c.name;
    // Marked rows hold base + position, so this checks that the chosen image's own row was taken.
    EXPECT_EQ(choice->best_image_heavy_enet_embedding, std::vector<double>(128, 100.0 + *c.chosen));
    EXPECT_EQ(choice->best_image_lite_enet_embedding, std::vector<double>(128, 200.0 + *c.chosen));
    EXPECT_EQ(choice->best_image_lite_fnet_embedding, std::vector<double>(128, 300.0 + *c.chosen));
  }
}

TEST(FixedDistanceFilter, NoImagesGiveNothing) {
  EXPECT_FALSE(run_filter({}, 95));
}

// The path count must match the row count. The second call passes a one-row lite eye-region
// matrix, and that is refused too.
TEST(FixedDistanceFilter, PathsAndRowsMustAgreeInNumber) {
  const testing::Statistics s;
  const cv::Mat two = analysis::embedding_rows(std::vector{at_angle(0), at_angle(10)});
  const std::vector<std::string> one_path = {"A17/0.png"};
  EXPECT_THROW(
      face_embeddings_filterer_by_fixed_dist(one_path, two, two, two, two, 95, s.inter_mean,
                                             s.inter_stdev, s.intra_mean, s.intra_stdev),
      std::invalid_argument);
  const std::vector<std::string> two_paths = {"A17/0.png", "A17/1.png"};
  EXPECT_THROW(
      face_embeddings_filterer_by_fixed_dist(two_paths, two, two, two.row(0), two, 95, s.inter_mean,
                                             s.inter_stdev, s.intra_mean, s.intra_stdev),
      std::invalid_argument);
}

}  // namespace
}  // namespace quorvane::enrolment
