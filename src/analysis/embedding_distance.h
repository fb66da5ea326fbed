#pragma once

// Distances and means over embeddings held as rows of doubles (an N x 128
// CV_64F matrix, one embedding per row).

#include <opencv2/core/mat.hpp>
#include <span>
#include <vector>

namespace quorvane::analysis {

// The rows as one N x width CV_64F matrix. Throws std::invalid_argument when
// the rows differ in width.
cv::Mat embedding_rows(std::span<const std::vector<double>> rows);

// Row `r` of a CV_64F matrix as a vector.
std::vector<double> embedding_row(const cv::Mat& rows, int r);

// A x B matrix of 1 - a.b / (|a| |b|), each value held to [0, 2]. A row of
// zeros has no direction: it lies at distance 1 from every row. Throws
// std::invalid_argument when the widths differ.
cv::Mat cosine_distances(const cv::Mat& a, const cv::Mat& b);

// The rows against themselves. The diagonal is exactly 0, which rounding
// alone would not give; a row of zeros lies at 1 from every other row.
cv::Mat cosine_distances(const cv::Mat& rows);

// The distance of two single embeddings.
double cosine_distance(std::span<const double> a, std::span<const double> b);

// cos of the column means of arccos of the rows: the angular mean of several
// embeddings, not normalised again. Components are held to [-1, 1] before the
// arc cosine, since a value a rounding step outside would otherwise make the
// whole component NaN. Throws std::invalid_argument for a matrix without rows.
std::vector<double> angular_mean(const cv::Mat& rows);

}  // namespace quorvane::analysis
