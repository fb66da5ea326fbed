// Cosine distances and the angular mean of embeddings.

#include "analysis/embedding_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvane::analysis {
namespace {

// Builds the matrix of one row per embedding that the functions under test read as doubles.
cv::Mat rows(std::vector<std::vector<double>> r) {
  return embedding_rows(r);
}

TEST(CosineDistances, PairwiseValuesWithZeroRowsAtOne) {
  // The distance is 1 minus the cosine. Opposite rows give 2, orthogonal rows give 1, and any pair
  // with a zero row gives 1, since that row has no direction.
  const cv::Mat a = rows({{1, 0, 0}, {0, 2, 0}, {0, 0, 0}});
  const cv::Mat b = rows({{3, 0, 0}, {-1, 0, 0}, {1, 1, 0}});
  const cv::Mat d = cosine_distances(a, b);
  ASSERT_EQ(d.size(), cv::Size(3, 3));
  const double expected[3][3] = {{0, 2, 1 - std::sqrt(0.5)}, {1, 1, 1 - std::sqrt(0.5)}, {1, 1, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(d.at<double>(i, j), expected[i][j], 1e-15) << i << j;
}

TEST(CosineDistances, SelfDistancesHaveAnExactZeroDiagonal) {
  // Rows whose self-similarity rounds below 1.
  const cv::Mat m = rows({{0.1, 0.7, 0.3}, {1e-3, 3e5, 7.1}, {0, 0, 0}, {0.3, 0.1, 0.2}});
  // The diagonal comes out exactly 0, even for the zero row, whose distances to the other rows
  // stay 1. The matrix is symmetric bit for bit.
  const cv::Mat d = cosine_distances(m);
  for (int i = 0; i < m.rows; ++i) EXPECT_EQ(d.at<double>(i, i), 0.0);
  EXPECT_EQ(d.at<double>(2, 0), 1.0);
  EXPECT_EQ(d.at<double>(0, 2), 1.0);
  EXPECT_EQ(d.at<double>(0, 3), d.at<double>(3, 0));
  // Rows of different lengths are refused.
  EXPECT_THROW(cosine_distances(rows({{1, 0}}), rows({{1, 0, 0}})), std::invalid_argument);
  EXPECT_DOUBLE_EQ(cosine_distance(std::vector<double>{1, 0}, std::vector<double>{0, 5}), 1.0);
}

TEST(AngularMean, CosineOfTheMeanAngleClampedFirst) {
  // Each component is the cosine of the mean arccosine of its column. Column 2 mixes acos(0.5) and
  // acos(-0.5). Column 1 gives cos(pi/2), which is only near 0.
  const std::vector<double> mean = angular_mean(rows({{1, 0, 0.5}, {0.5, 0, -0.5}}));
  EXPECT_NEAR(mean[0], std::cos(std::acos(0.5) / 2), 1e-15);
  EXPECT_NEAR(mean[1], 0.0, 1e-15);
  EXPECT_NEAR(mean[2], std::cos((std::acos(0.5) + std::acos(-0.5)) / 2), 1e-15);

  // One row gives itself back.
  const std::vector<double> one = {0.25, -0.75, 1.0};
  const std::vector<double> same = angular_mean(rows({one}));
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_NEAR(same[i], one[i], 1e-15);

  // A component a rounding step past 1 is held at 1 instead of becoming NaN.
  const std::vector<double> past = angular_mean(rows({{1.0000000000000002, -1.0000000000000002}}));
  EXPECT_EQ(past[0], 1.0);
  EXPECT_EQ(past[1], -1.0);
  // With no rows there is nothing to average, so it throws.
  EXPECT_THROW(angular_mean(cv::Mat(0, 3, CV_64F)), std::invalid_argument);
}

}  // namespace
}  // namespace quorvane::analysis
