#pragma once

// The rules by which the enrolment images of one face ID are judged to show
// one person, on their heavy full-face embeddings (one row per image) under
// one network's distance statistics.

#include <opencv2/core/mat.hpp>
#include <span>
#include <vector>

#include "analysis/same_person_confidence.h"

namespace quorvane::enrolment {

// Existing ID: the rows whose confidence against the stored embedding lies
// strictly above `threshold`, in row order.
std::vector<int> rows_matching_stored(const cv::Mat& heavy_fnet_rows,
                                      std::span<const double> existing_embedding,
                                      const analysis::NetworkStatistics& statistics,
                                      double threshold);

// The thinning passes both enrolment filters share: while three or more rows
// are left and the farthest pair's confidence lies below `threshold`, the row
// with the largest summed distance (the lowest of equals) goes. Stops with two
// rows or fewer, or at the first pass whose farthest pair reaches `threshold`;
// `best` is then the row left with the smallest summed distance (the lowest of
// equals), and -1 when no pass stopped that way. Each filter has its own rule
// for the last two rows.
struct Thinning {
  std::vector<int> rows;     // rows left, ascending
  std::vector<int> removed;  // rows removed, in order of removal
  int best = -1;
};
Thinning thin_disagreeing_rows(const cv::Mat& heavy_fnet_rows,
                               const analysis::NetworkStatistics& statistics, double threshold);

// The distance of rows `a` and `b` of `m`.
double row_distance(const cv::Mat& m, int a, int b);

// New ID: the thinning above; two rows that disagree both go. `sample` is the kept row with the
// smallest summed distance when three or more were judged, else the first kept row; -1 when none
// stays.
struct AgreeingRows {
  std::vector<int> rows;
  int sample = -1;
};
AgreeingRows rows_agreeing_among_themselves(const cv::Mat& heavy_fnet_rows,
                                            const analysis::NetworkStatistics& statistics,
                                            double threshold);

// The given rows of `m`, in that order (an empty matrix for none).
cv::Mat take_rows(const cv::Mat& m, std::span<const int> rows);

}  // namespace quorvane::enrolment
