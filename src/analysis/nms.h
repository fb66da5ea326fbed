#pragma once

// Non-maximum suppression over scored boxes.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/box.h"

namespace quorvane::analysis {

// Repeatedly chooses the highest-scoring remaining box and drops every other
// remaining box whose overlap with it is above threshold (an overlap equal to
// the threshold stays). method "Min" measures overlap against the smaller box,
// any other text against the union. Widths count both end pixels.
//
// Returns the row indices of the chosen boxes in order of choice (descending
// score); of equal scores the later row is chosen first.
std::vector<std::size_t> nms(std::span<const Box> boxes, double threshold, std::string_view method);

// The same over candidate rows; the offsets play no part.
std::vector<std::size_t> nms(std::span<const Candidate> boxes, double threshold,
                             std::string_view method);

}  // namespace quorvane::analysis
