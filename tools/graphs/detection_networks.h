#pragma once

// A stand-in detection cascade with the system's tensor names: four small
// hand-weighted networks that find bright squares on a dark ground. A "face"
// is a box whose middle two thirds (per axis) are bright and whose outer
// sixth on each side is dark; every network scores how well its window fits
// that pattern, the candidate network over an image pyramid built in the graph.
//
// Landmarks are fixed fractions of the box (kLandmarkFractions), the box
// regressions are zero and the mouth network scores the brightness of the
// mouth crop, so a face on a uniform bright square has a visible mouth.

#include <array>
#include <vector>

#include "graphs/graph_writer.h"

namespace quorvane::graphs {

struct DetectionGraphLayout {
  int width = 288;  // candidate-network input size
  int height = 216;
  int min_facedim = 48;  // smallest face of the pyramid
  double scale_factor = 0.709;
  int mnet_height = 24;
  int mnet_width = 24;
};

// x of left eye, right eye, nose, left and right mouth corner, then their y.
inline constexpr std::array<float, 10> kLandmarkFractions = {0.35f, 0.65f, 0.5f, 0.3f, 0.7f,
                                                             0.35f, 0.35f, 0.5f, 0.6f, 0.6f};

// The layout of the mono ("mpm.dat") and the stereo ("spm.dat") cascade.
DetectionGraphLayout mono_detection_layout();
DetectionGraphLayout stereo_detection_layout();

GraphWriter detection_graph(const DetectionGraphLayout& layout);

}  // namespace quorvane::graphs
