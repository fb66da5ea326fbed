/*
 * Greedy non-maximum suppression. Areas are computed once and row indices are sorted by score. The
 * loop then repeatedly takes the highest-scoring remaining index and keeps only the remaining rows
 * whose overlap with it is at most the threshold. Both public overloads end in the same routine;
 * the candidate overload first copies out the boxes.
 */
#include "analysis/nms.h"

#include <algorithm>
#include <numeric>

namespace quorvane::analysis {

namespace {

std::vector<std::size_t> suppress(std::span<const Box> boxes, double threshold,
                                  std::string_view method) {
  std::vector<std::size_t> pick;
  if (boxes.empty()) return pick;
  const bool by_min = method == "Min";

  std::vector<double> area(boxes.size());
  for (std::size_t k = 0; k < boxes.size(); ++k)
    area[k] = (boxes[k].x2 - boxes[k].x1 + 1) * (boxes[k].y2 - boxes[k].y1 + 1);

  // Ascending score; the stable sort puts the later of two equal rows last, so
  // it is chosen first.
  std::vector<std::size_t> sorted_s(boxes.size());
  std::iota(sorted_s.begin(), sorted_s.end(), std::size_t{0});
  std::stable_sort(sorted_s.begin(), sorted_s.end(),
                   [&](std::size_t a, std::size_t b) { return boxes[a].score < boxes[b].score; });

  pick.reserve(boxes.size());
  std::vector<std::size_t> kept;
  while (!sorted_s.empty()) {
    const std::size_t i = sorted_s.back();
    sorted_s.pop_back();
    pick.push_back(i);
    kept.clear();
    for (std::size_t k : sorted_s) {
      const double xx1 = std::max(boxes[i].x1, boxes[k].x1);
      const double yy1 = std::max(boxes[i].y1, boxes[k].y1);
      const double xx2 = std::min(boxes[i].x2, boxes[k].x2);
      const double yy2 = std::min(boxes[i].y2, boxes[k].y2);
      const double w = std::max(0.0, xx2 - xx1 + 1);
      const double h = std::max(0.0, yy2 - yy1 + 1);
      const double inter = w * h;
      // Example: squares 0..9 and 5..14 have an intersection of 25 and areas of 100 each, so the
      // union overlap is 25 / 175 ≈ 0.143 and the Min overlap is 25 / 100 = 0.25.
      const double o =
          by_min ? inter / std::min(area[i], area[k]) : inter / (area[i] + area[k] - inter);
      // A zero denominator gives inf or NaN, which fails the test and drops the row.
      if (o <= threshold) kept.push_back(k);
    }
    // The survivors keep their ascending order, so back() is still the highest score.
    sorted_s.swap(kept);
  }
  return pick;
}

}  // namespace

std::vector<std::size_t> nms(std::span<const Box> boxes, double threshold,
                             std::string_view method) {
  return suppress(boxes, threshold, method);
}

std::vector<std::size_t> nms(std::span<const Candidate> boxes, double threshold,
                             std::string_view method) {
  std::vector<Box> plain;
  plain.reserve(boxes.size());
  for (const Candidate& c : boxes) plain.push_back(c.box);
  return suppress(plain, threshold, method);
}

}  // namespace quorvane::analysis
