/*
 * Matches face boxes by intersection over union, counting both end pixels of each side. box_iou
 * scores one pair, and the list search keeps the first greatest overlap over the reference boxes.
 * The cv::Mat variant checks an N x 5 double array, unpacks it into Boxes and reuses the list
 * search. The frame matcher runs that search once per current box and applies the threshold;
 * nothing is shared between calls.
 */
#include "analysis/box_matching.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quorvane::analysis {

// Example: (0,0,9,9) and (5,0,14,9) each have area 10*10 = 100; they meet on x 5..9, so the
// intersection is 5*10 = 50 and the result is 50 / (100 + 100 - 50) = 1/3.
double box_iou(const Box& r, const Box& t) {
  const double area_r = (r.x2 - r.x1 + 1) * (r.y2 - r.y1 + 1);
  const double area_t = (t.x2 - t.x1 + 1) * (t.y2 - t.y1 + 1);
  const double xx1 = std::max(r.x1, t.x1);
  const double yy1 = std::max(r.y1, t.y1);
  const double xx2 = std::min(r.x2, t.x2);
  const double yy2 = std::min(r.y2, t.y2);
  // The clamp makes disjoint boxes give 0; otherwise two negative extents would multiply into a
  // positive false area.
  const double w = std::max(0.0, xx2 - xx1 + 1);
  const double h = std::max(0.0, yy2 - yy1 + 1);
  const double inter = w * h;
  return inter / (area_r + area_t - inter);
}

BestOverlap get_max_IOU_with_identified_faces_list(std::span<const Box> ref_identified_faces_list,
                                                   const Box& test_bb_abs_minXminYmaxXmaxY) {
  // Starts at (-1, -1.0), so any real overlap replaces it, even 0.0 for a box that meets nothing;
  // an empty list returns it unchanged.
  BestOverlap best;
  for (std::size_t i = 0; i < ref_identified_faces_list.size(); ++i) {
    const double v = box_iou(ref_identified_faces_list[i], test_bb_abs_minXminYmaxXmaxY);
    // Strictly greater: a NaN overlap (zero union) is never chosen.
    if (v > best.selected_idx_IOU) best = {static_cast<int>(i), v};
  }
  return best;
}

BestOverlap get_max_IOU_with_abs_minXminYmaxXmaxY_conf_np(
    const cv::Mat& ref_abs_minXminYmaxXmaxY_conf_np, const Box& test_bb_abs_minXminYmaxXmaxY) {
  const cv::Mat& ref = ref_abs_minXminYmaxXmaxY_conf_np;
  // An empty array of any declared type searches no boxes and so gives (-1, -1.0).
  if (ref.empty()) return get_max_IOU_with_identified_faces_list({}, test_bb_abs_minXminYmaxXmaxY);
  if (ref.type() != CV_64FC1 || ref.dims != 2 || ref.cols != 5)
    throw std::invalid_argument("box overlap: reference boxes must be an N x 5 double array, got " +
                                std::to_string(ref.rows) + " x " + std::to_string(ref.cols) +
                                " of type " + std::to_string(ref.type()));
  Boxes boxes(ref.rows);
  for (int k = 0; k < ref.rows; ++k) {
    const double* r = ref.ptr<double>(k);
    boxes[k] = {r[0], r[1], r[2], r[3], r[4]};
  }
  return get_max_IOU_with_identified_faces_list(boxes, test_bb_abs_minXminYmaxXmaxY);
}

std::vector<int> get_match_idx_of_previous_to_current_image(
    std::span<const Box> ref_previous_bb_abs_minXminYmaxXmaxY,
    std::span<const Box> ref_current_bb_abs_minXminYmaxXmaxY, double same_face_IOU_threshold) {
  std::vector<int> matching_index_list;
  matching_index_list.reserve(ref_current_bb_abs_minXminYmaxXmaxY.size());
  for (const Box& current : ref_current_bb_abs_minXminYmaxXmaxY) {
    const BestOverlap best =
        get_max_IOU_with_identified_faces_list(ref_previous_bb_abs_minXminYmaxXmaxY, current);
    // With no previous boxes selected_idx is already -1, so every entry is -1; a negative
    // threshold lets an overlap of exactly 0 still count as a match.
    matching_index_list.push_back(
        best.selected_idx_IOU > same_face_IOU_threshold ? best.selected_idx : -1);
  }
  return matching_index_list;
}

}  // namespace quorvane::analysis
