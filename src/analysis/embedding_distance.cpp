/*
 * Builds embedding matrices from rows and measures between them. The readers first pass their
 * input through as_doubles, which rejects anything but a single-channel 2-D matrix and widens it
 * to CV_64F, so all the maths reads doubles. The two-matrix cosine_distances is the core: the
 * one-matrix form calls it with the same matrix twice, and cosine_distance calls it after viewing
 * two spans as one-row matrices without copying. angular_mean works column by column on its own.
 */
#include "analysis/embedding_distance.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>

namespace quorvane::analysis {

namespace {

// Returns the input itself when it is already CV_64F, else a converted copy; data held as several
// interleaved channels is rejected rather than read as extra columns.
cv::Mat as_doubles(const cv::Mat& m) {
  if (m.dims != 2 || m.channels() != 1)
    throw std::invalid_argument("embeddings must be a matrix of one row per embedding");
  if (m.type() == CV_64F) return m;
  cv::Mat wide;
  m.convertTo(wide, CV_64F);
  return wide;
}

// Euclidean length of each row, computed once per matrix so the pair loop below reuses it instead
// of recomputing it A x B times.
std::vector<double> norms(const cv::Mat& m) {
  std::vector<double> out(static_cast<std::size_t>(m.rows));
  for (int r = 0; r < m.rows; ++r) out[static_cast<std::size_t>(r)] = cv::norm(m.row(r));
  return out;
}

}  // namespace

cv::Mat embedding_rows(std::span<const std::vector<double>> rows) {
  // No rows gives a 0 x 0 matrix, since there is no first row to take a width from.
  if (rows.empty()) return cv::Mat(0, 0, CV_64F);
  const std::size_t width = rows.front().size();
  cv::Mat out(static_cast<int>(rows.size()), static_cast<int>(width), CV_64F);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Checked before copying, so a longer row never writes past its matrix row.
    if (rows[r].size() != width)
      throw std::invalid_argument("embedding rows differ in width: " + std::to_string(width) +
                                  " and " + std::to_string(rows[r].size()));
    std::copy(rows[r].begin(), rows[r].end(), out.ptr<double>(static_cast<int>(r)));
  }
  return out;
}

std::vector<double> embedding_row(const cv::Mat& rows, int r) {
  const cv::Mat wide = as_doubles(rows);
  const auto* p = wide.ptr<double>(r);
  return std::vector<double>(p, p + wide.cols);
}

cv::Mat cosine_distances(const cv::Mat& a_in, const cv::Mat& b_in) {
  const cv::Mat a = as_doubles(a_in), b = as_doubles(b_in);
  if (a.cols != b.cols)
    throw std::invalid_argument("embeddings of width " + std::to_string(a.cols) + " and " +
                                std::to_string(b.cols) + " cannot be compared");
  const std::vector<double> na = norms(a), nb = norms(b);
  cv::Mat out(a.rows, b.rows, CV_64F);
  for (int i = 0; i < a.rows; ++i) {
    for (int j = 0; j < b.rows; ++j) {
      const double denominator = na[static_cast<std::size_t>(i)] * nb[static_cast<std::size_t>(j)];
      // A zero norm on either side sets the similarity to 0, hence distance 1: a = (0, 0) against
      // b = (3, 4) gives 0 * 5 = 0, so the distance is 1 - 0 = 1.
      const double similarity = denominator == 0.0 ? 0.0 : a.row(i).dot(b.row(j)) / denominator;
      // Parallel rows can give a similarity a rounding step above 1 and so a tiny negative
      // distance; the clamp turns it into 0.
      out.at<double>(i, j) = std::clamp(1.0 - similarity, 0.0, 2.0);
    }
  }
  return out;
}

cv::Mat cosine_distances(const cv::Mat& rows) {
  cv::Mat out = cosine_distances(rows, rows);
  // Overwritten because a zero row would otherwise get 1 against itself.
  for (int i = 0; i < out.rows; ++i) out.at<double>(i, i) = 0.0;
  return out;
}

double cosine_distance(std::span<const double> a, std::span<const double> b) {
  // The span's memory is viewed, not copied; spans of different sizes reach the width check in
  // cosine_distances.
  const cv::Mat ma(1, static_cast<int>(a.size()), CV_64F, const_cast<double*>(a.data()));
  const cv::Mat mb(1, static_cast<int>(b.size()), CV_64F, const_cast<double*>(b.data()));
  return cosine_distances(ma, mb).at<double>(0, 0);
}

std::vector<double> angular_mean(const cv::Mat& rows_in) {
  const cv::Mat rows = as_doubles(rows_in);
  if (rows.rows == 0) throw std::invalid_argument("the angular mean needs at least one embedding");
  std::vector<double> mean(static_cast<std::size_t>(rows.cols), 0.0);
  for (int r = 0; r < rows.rows; ++r) {
    const auto* p = rows.ptr<double>(r);
    for (int c = 0; c < rows.cols; ++c)
      mean[static_cast<std::size_t>(c)] += std::acos(std::clamp(p[c], -1.0, 1.0));
  }
  for (double& angle : mean) angle = std::cos(angle / rows.rows);
  return mean;
}

}  // namespace quorvane::analysis
