#pragma once

// Face boxes as the packets carry them (rows of min x, min y, max x, max y,
// confidence) turned into the Box the box helpers take.

#include <array>
#include <span>

#include "analysis/box.h"

namespace quorvane::analysis {

inline Box box_of_row(const std::array<double, 5>& row) {
  return Box{row[0], row[1], row[2], row[3], row[4]};
}

inline Boxes boxes_of_rows(std::span<const std::array<double, 5>> rows) {
  Boxes boxes;
  boxes.reserve(rows.size());
  for (const auto& row : rows) boxes.push_back(box_of_row(row));
  return boxes;
}

}  // namespace quorvane::analysis
