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

// New ID: while the farthest pair's confidence lies below `threshold`, the row
// with the largest summed distance (the lowest of equals) goes; two rows that
// disagree both go. `sample` is the kept row with the smallest summed distance
// when three or more were judged, else the first kept row; -1 when none stays.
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
