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
#include <string>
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

// A cascade that loads and runs on the blank inputs of a warm-up, yet fails
// on every image: each cell of its candidate maps is a candidate, and its
// refine network runs on one crop only.
GraphWriter failing_detection_graph(const DetectionGraphLayout& layout);

// The cascade, but its output network runs on one crop only: it works on an
// image with one face and fails on one with two faces far enough apart that
// both reach the output network.
GraphWriter one_face_detection_graph(const DetectionGraphLayout& layout);

// The refine (side 24, no landmarks) or output (side 48) network: normalised,
// transposed crops in; B x 2 scores, B x 4 zero offsets and, when
// `landmarks` is named, B x 10 fixed fractions out. With `one_crop_only` a
// run on more than one crop fails.
void add_crop_network(GraphWriter& g, const std::string& input, int side, const std::string& conf,
                      const std::string& coor, const std::string& landmarks,
                      bool one_crop_only = false);

// The mouth network over raw 8-bit crops of rows x columns: B x 2 scores.
void add_mouth_network(GraphWriter& g, const std::string& input, const std::string& conf, int rows,
                       int columns);

// A candidate network of flexible input size: a normalised image in batch x
// column x row x channel layout in, the score map (1 x I x J x 2) and zero
// offsets (1 x I x J x 4) of its 12-pixel cells at stride 2 out.
void add_flexible_candidate_network(GraphWriter& g, const std::string& input,
                                    const std::string& conf, const std::string& coor);

// A stand-in of the combined graph pmef.dat: the flexible-input cascade, the
// mouth network and the four embedding networks, with the node names of the
// combined model dictionary.
GraphWriter combined_graph();

}  // namespace quorvane::graphs
