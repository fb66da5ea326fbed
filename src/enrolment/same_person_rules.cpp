/*
 * Rules that pick heavy full-face embedding rows that agree, with each cosine distance turned into
 * a confidence percentage through the network statistics. rows_matching_stored keeps the rows
 * confident against a stored embedding. thin_disagreeing_rows repeatedly drops the row with the
 * largest summed distance until the farthest pair is confident enough or fewer than three rows
 * remain. rows_agreeing_among_themselves builds on that thinning and decides the two-row and
 * one-row cases.
 */
#include "enrolment/same_person_rules.h"

#include <numeric>
#include <opencv2/core.hpp>

#include "analysis/embedding_distance.h"

namespace quorvane::enrolment {

namespace {

double confidence(double distance, const analysis::NetworkStatistics& statistics) {
  return analysis::get_same_person_conf_percent_from_embedding_dist(distance, statistics);
}

// The first position of the largest (or smallest) value.
int first_extreme(const std::vector<double>& values, bool largest) {
  // With an empty input this returns 0.
  int best = 0;
  for (int i = 1; i < static_cast<int>(values.size()); ++i) {
    const double v = values[static_cast<std::size_t>(i)];
    const double b = values[static_cast<std::size_t>(best)];
    if (largest ? v > b : v < b) best = i;
  }
  return best;
}

}  // namespace

cv::Mat take_rows(const cv::Mat& m, std::span<const int> rows) {
  // Starts from zero rows with m's column count and type, then appends rows in the order given.
  cv::Mat out(0, m.cols, m.type());
  for (const int r : rows) out.push_back(m.row(r));
  return out;
}

std::vector<int> rows_matching_stored(const cv::Mat& heavy_fnet_rows,
                                      std::span<const double> existing_embedding,
                                      const analysis::NetworkStatistics& statistics,
                                      double threshold) {
  std::vector<int> kept;
  for (int i = 0; i < heavy_fnet_rows.rows; ++i) {
    const std::vector<double> row = analysis::embedding_row(heavy_fnet_rows, i);
    const double conf_percent =
        confidence(analysis::cosine_distance(row, existing_embedding), statistics);
    // The comparison is strict: a confidence equal to the threshold is not kept.
    if (conf_percent > threshold) kept.push_back(i);
  }
  return kept;
}

Thinning thin_disagreeing_rows(const cv::Mat& heavy_fnet_rows,
                               const analysis::NetworkStatistics& statistics, double threshold) {
  Thinning thinning;
  thinning.rows.resize(static_cast<std::size_t>(heavy_fnet_rows.rows));
  // Starts with every row index, from 0 to rows - 1.
  std::iota(thinning.rows.begin(), thinning.rows.end(), 0);
  auto& working = thinning.rows;
  // If the rows never agree, the loop ends with two rows left and best is not set.
  while (working.size() >= 3) {
    const cv::Mat distance_matrix = analysis::cosine_distances(take_rows(heavy_fnet_rows, working));
    double this_max_distance = 0.0;
    cv::minMaxLoc(distance_matrix, nullptr, &this_max_distance);
    std::vector<double> sum_distance(working.size(), 0.0);
    for (int r = 0; r < distance_matrix.rows; ++r)
      sum_distance[static_cast<std::size_t>(r)] = cv::sum(distance_matrix.row(r))[0];
    // If even the farthest pair is confident enough, every remaining row agrees. best is then the
    // row with the smallest summed distance.
    if (confidence(this_max_distance, statistics) >= threshold) {
      thinning.best = working[static_cast<std::size_t>(first_extreme(sum_distance, false))];
      break;
    }
    // Otherwise the row with the largest sum is removed and recorded. For example, sums of 0.3,
    // 0.9 and 0.4 remove the second row.
    const auto worst = working.begin() + first_extreme(sum_distance, true);
    thinning.removed.push_back(*worst);
    working.erase(worst);
  }
  return thinning;
}

double row_distance(const cv::Mat& m, int a, int b) {
  return analysis::cosine_distances(m.row(a), m.row(b)).at<double>(0, 0);
}

AgreeingRows rows_agreeing_among_themselves(const cv::Mat& heavy_fnet_rows,
                                            const analysis::NetworkStatistics& statistics,
                                            double threshold) {
  Thinning thinning = thin_disagreeing_rows(heavy_fnet_rows, statistics, threshold);
  const auto& rows = thinning.rows;
  // An empty input gives the empty result.
  if (rows.empty()) return {};
  if (thinning.best >= 0) return {rows, thinning.best};
  // Two rows are left either after thinning or because only two were given; they are kept only if
  // that pair is confident enough. A single row is returned as its own best.
  if (rows.size() == 2 &&
      confidence(row_distance(heavy_fnet_rows, rows[0], rows[1]), statistics) < threshold)
    return {};
  return {rows, rows[0]};
}

}  // namespace quorvane::enrolment
