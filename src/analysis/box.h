#pragma once

// The plain data the detection cascade and the embedding tracker pass between
// the box helpers: one face box per element, in absolute pixels of one image.
// Both ends are inclusive where a width is counted with both end pixels
// (max - min + 1); the squaring alone measures max - min.

#include <vector>

namespace quorvane::analysis {

// One row of bboxes_abs_minXminYmaxXmaxY_conf.
struct Box {
  double x1 = 0.0;  // min x
  double y1 = 0.0;  // min y
  double x2 = 0.0;  // max x
  double y2 = 0.0;  // max y
  double score = 0.0;

  friend bool operator==(const Box&, const Box&) = default;
};

using Boxes = std::vector<Box>;

// Box-regression offsets: each side's shift as a fraction of the box's width
// (x sides) or height (y sides).
struct Offsets {
  double dx1 = 0.0;
  double dy1 = 0.0;
  double dx2 = 0.0;
  double dy2 = 0.0;

  friend bool operator==(const Offsets&, const Offsets&) = default;
};

// A candidate-network row: the cell's anchor box with its score, and the
// cell's offsets exactly as the network produced them.
struct Candidate {
  Box box;
  Offsets reg;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

using Candidates = std::vector<Candidate>;

}  // namespace quorvane::analysis
