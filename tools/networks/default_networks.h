#pragma once

// The service's default network files, converted from published TensorFlow
// Lite models: the detection graphs mpm.dat and spm.dat (candidate, refine and
// output networks of a three-stage cascade, plus a mouth stand-in) and the
// embedding graph ef.dat (MobileFaceNet in all four slots), and both in one
// combined graph pmef.dat, with the system's tensor names and input sizes.

#include <filesystem>
#include <vector>

#include "graphs/graph_writer.h"
#include "networks/tflite_model.h"
#include "pipeline/detection_pyramid.h"

namespace quorvane::networks {

struct SourceModels {
  TfliteModel pnet;           // candidate network, 12 x 12 window
  TfliteModel rnet;           // refine network, 24 x 24 crops
  TfliteModel onet;           // output network, 48 x 48 crops, five landmarks
  TfliteModel mobilefacenet;  // 112 x 112 faces, 192 values
};

// Reads pnet.tflite, rnet.tflite, onet.tflite and MobileFaceNet.tflite.
SourceModels read_source_models(const std::filesystem::path& folder);

// The detection sizes and the pyramid are the worker's own.
using pipeline::DetectionSize;
using pipeline::mono_detection;
using pipeline::stereo_detection;

// The detection worker's pyramid for that size: scale i of the list belongs
// to the graph's outputs "brtb{i}" and "tvby{i}".
std::vector<double> pyramid_scales(const DetectionSize& size);
// Rows and columns of pyramid level `scale` (each side rounded up).
std::pair<int, int> level_size(const DetectionSize& size, double scale);

// The side of MobileFaceNet's square input, and the embedding widths.
inline constexpr int face_net_side = 112;
inline constexpr int face_net_width = 192;
inline constexpr int embedding_width = 128;

// 192 x 128, orthonormal columns, from a fixed seed: the projection of
// MobileFaceNet's values onto the system's 128.
std::vector<float> projection_matrix();

// Grey margins, in pixels of the fed 64 x 64 full-face crop, put around it
// before the resize to 112 x 112. The worker's crop starts a fifth of the way
// down the detection box and is as wide as it is high, so the face fills it
// edge to edge, eyes about a quarter of the way down; MobileFaceNet was
// trained on faces aligned with the eyes a little above the middle and a
// margin around the face, and on the bare crop it puts two different people
// about as close as one person's pictures. The margins move the cascade's
// usual eye and mouth heights onto those of the aligned faces (eyes at 0.46,
// mouth at 0.82 of the side): 26 rows above, none below, 13 columns a side.
struct FaceFraming {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
};
inline constexpr FaceFraming full_face_framing{26, 0, 13, 13};

graphs::GraphWriter detection_graph(const SourceModels& models, const DetectionSize& size);
graphs::GraphWriter embedding_graph(const SourceModels& models,
                                    const FaceFraming& framing = full_face_framing);

// The combined graph pmef.dat: the cascade with a candidate network of
// flexible input size, the mouth stand-in and the four embedding slots, under
// the node names of the combined model dictionary.
graphs::GraphWriter combined_graph(const SourceModels& models,
                                   const FaceFraming& framing = full_face_framing);

// Writes mpm.dat, spm.dat, ef.dat and pmef.dat into `folder`, each whole or
// not at all.
void write_default_networks(const SourceModels& models, const std::filesystem::path& folder);

}  // namespace quorvane::networks
