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
    if (conf_percent > threshold) kept.push_back(i);
  }
  return kept;
}

AgreeingRows rows_agreeing_among_themselves(const cv::Mat& heavy_fnet_rows,
                                            const analysis::NetworkStatistics& statistics,
                                            double threshold) {
  std::vector<int> working(static_cast<std::size_t>(heavy_fnet_rows.rows));
  std::iota(working.begin(), working.end(), 0);
  while (true) {
    const std::size_t n = working.size();
    if (n == 0) return {};
    if (n == 1) return {working, working[0]};
    const cv::Mat rows = take_rows(heavy_fnet_rows, working);
    if (n == 2) {
      const double distance = analysis::cosine_distances(rows.row(0), rows.row(1)).at<double>(0, 0);
      if (confidence(distance, statistics) < threshold) return {};
      return {working, working[0]};
    }
    const cv::Mat distance_matrix = analysis::cosine_distances(rows);
    double this_max_distance = 0.0;
    cv::minMaxLoc(distance_matrix, nullptr, &this_max_distance);
    std::vector<double> sum_distance(n, 0.0);
    for (int r = 0; r < distance_matrix.rows; ++r)
      sum_distance[static_cast<std::size_t>(r)] = cv::sum(distance_matrix.row(r))[0];
    if (confidence(this_max_distance, statistics) >= threshold)
      return {working, working[static_cast<std::size_t>(first_extreme(sum_distance, false))]};
    working.erase(working.begin() + first_extreme(sum_distance, true));
  }
}

}  // namespace quorvane::enrolment
