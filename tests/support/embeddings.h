#pragma once

// Embeddings with known distances for the enrolment tests: unit vectors in
// the plane of components 0 and `axis`, so the cosine distance of two is
// 1 - cos of their angle.

#include <cmath>
#include <numbers>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "analysis/embedding_distance.h"
#include "analysis/same_person_confidence.h"

namespace quorvane::testing {

inline std::vector<double> at_angle(double degrees, int axis = 1) {
  std::vector<double> e(128, 0.0);
  const double radians = degrees * std::numbers::pi / 180.0;
  e[0] = std::cos(radians);
  e[static_cast<std::size_t>(axis)] = std::sin(radians);
  return e;
}

// Rows filled with a value of their own, to follow rows that do not decide.
inline cv::Mat marked_rows(int rows, double base) {
  cv::Mat m(rows, 128, CV_64F);
  for (int r = 0; r < rows; ++r) m.row(r).setTo(base + r);
  return m;
}

// The statistics run writes, per network.
struct Statistics {
  analysis::StatisticsDict inter_mean{
      {"mbhnu", 0.97081}, {"dhmdv", 0.98559}, {"xvzfy", 0.97283}, {"gnvyf", 0.97996}};
  analysis::StatisticsDict inter_stdev{
      {"mbhnu", 0.09997}, {"dhmdv", 0.09691}, {"xvzfy", 0.10308}, {"gnvyf", 0.09847}};
  analysis::StatisticsDict intra_mean{
      {"mbhnu", 0.39809}, {"dhmdv", 0.33499}, {"xvzfy", 0.40859}, {"gnvyf", 0.35547}};
  analysis::StatisticsDict intra_stdev{
      {"mbhnu", 0.16479}, {"dhmdv", 0.15151}, {"xvzfy", 0.16429}, {"gnvyf", 0.1515}};
};

// The heavy full-face confidence of at_angle(degrees) against at_angle(0),
// computed as the filters compute it, so a threshold can equal it exactly.
inline double heavy_fnet_conf(double degrees) {
  const Statistics s;
  return analysis::get_same_person_conf_percent_from_embedding_dist(
      analysis::cosine_distance(at_angle(degrees), at_angle(0)),
      analysis::network_statistics(s.inter_mean, s.inter_stdev, s.intra_mean, s.intra_stdev,
                                   "dhmdv"));
}

}  // namespace quorvane::testing
