#pragma once

// Which face box of the previous frame each face box of the current frame
// continues, by intersection over union with both end pixels counted.

#include <opencv2/core/mat.hpp>
#include <span>
#include <vector>

#include "analysis/box.h"

namespace quorvane::analysis {

// The reference box of greatest overlap with a test box: selected_idx -1 and
// selected_idx_IOU -1.0 when there is no reference box.
struct BestOverlap {
  int selected_idx = -1;
  double selected_idx_IOU = -1.0;

  friend bool operator==(const BestOverlap&, const BestOverlap&) = default;
};

// Overlap of two boxes; only the four coordinates are read.
double box_iou(const Box& reference, const Box& test);

// Every reference box is examined; of equal greatest overlaps the lowest index
// wins. A test box meeting no reference box gives (0, 0.0).
BestOverlap get_max_IOU_with_identified_faces_list(std::span<const Box> ref_identified_faces_list,
                                                   const Box& test_bb_abs_minXminYmaxXmaxY);

// The same search over an N x 5 CV_64F box array (x1, y1, x2, y2, confidence).
// Throws std::invalid_argument for any other shape or type.
BestOverlap get_max_IOU_with_abs_minXminYmaxXmaxY_conf_np(
    const cv::Mat& ref_abs_minXminYmaxXmaxY_conf_np, const Box& test_bb_abs_minXminYmaxXmaxY);

// One entry per current box: the index of its best previous box when that
// overlap is strictly above the threshold, else -1. Previous boxes are not
// taken: several current boxes may continue the same one.
std::vector<int> get_match_idx_of_previous_to_current_image(
    std::span<const Box> ref_previous_bb_abs_minXminYmaxXmaxY,
    std::span<const Box> ref_current_bb_abs_minXminYmaxXmaxY, double same_face_IOU_threshold);

}  // namespace quorvane::analysis
