#pragma once

// Box regression and squaring between the stages of the detection cascade.
// Neither clips to the image; the crop bounds deal with boxes that leave it.

#include <opencv2/core/mat.hpp>
#include <span>

#include "analysis/box.h"

namespace quorvane::analysis {

// Moves each side of box k by reg[k] times the box's width (x sides) or
// height (y sides), both counted with their end pixels. Scores pass through.
// Throws std::invalid_argument when reg has not one row per box.
Boxes bbreg(Boxes boundingbox, std::span<const Offsets> reg);

// The same with the offsets as a network delivers them (CV_32F or CV_64F):
// N x 4-or-more, or 1 x 1 x N x 4-or-more, which is read as N x 4-or-more.
// Throws std::invalid_argument, before any change, for any other shape.
Boxes bbreg(Boxes boundingbox, const cv::Mat& reg);

// Makes each box a square about its centre, on the longer of max - min on
// the two axes (no +1 here). Results stay fractional. Scores pass through.
Boxes rerec(Boxes bbox);

}  // namespace quorvane::analysis
