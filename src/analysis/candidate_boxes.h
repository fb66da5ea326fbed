#pragma once

// Candidate rows from the candidate network's maps at one pyramid scale.

#include <opencv2/core/mat.hpp>
#include <vector>

#include "analysis/box.h"

namespace quorvane::analysis {

// batch_of_bbox_conf: CV_32F, B' x I x J face scores (B' >= B; extra samples
// are ignored). batch_of_bbox_coors: CV_32F, B x I x J x 4 offsets (min x,
// min y, max x, max y). The first map index is x, the second y.
//
// Returns one entry per sample, in sample order (empty for a sample without a
// score >= t). Each cell (i, j) whose score reaches t gives, in map order, the
// anchor trunc((2i+1)/scale), trunc((2j+1)/scale), trunc((2i+12)/scale),
// trunc((2j+12)/scale), its score and its four offsets unchanged.
//
// Throws std::invalid_argument, before any work, for maps of the wrong rank,
// element type or channel count, differing map extents, too few score
// samples, or a scale that is not positive.
std::vector<Candidates> generate_batch_of_anchorMinXminYmaxXmaxY_conf_bboxMinXminYmaxXmaxY(
    const cv::Mat& batch_of_bbox_conf, const cv::Mat& batch_of_bbox_coors, double scale, double t);

}  // namespace quorvane::analysis
