#pragma once

// One image's faces: the cascade over the detection image, the face
// selection, the display-image coordinates and the mouth flags. The
// detection worker runs it on every image and the benchmark's floor on its
// frames, so the floor measures the worker's own steps.

#include <memory>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "detection/cascade_nets.h"
#include "pipeline/cascade_settings.h"
#include "pipeline/records.h"
#include "runtime/settings_store.h"

namespace quorvane::detection {

// The networks of one camera set-up and the pyramid they were made for.
struct DetectionNets {
  std::unique_ptr<CascadeNets> nets;
  std::vector<double> scales;
};

// Opens the graph of a camera set-up's detection dictionary `table` for
// detection images of `size`; the node names come from the mono dictionary
// `mono_table` (both graphs use the same).
DetectionNets open_detection_nets(const runtime::Value& table, const runtime::Value& mono_table,
                                  cv::Size size, const pipeline::CascadeSettings& cascade);

// One image at detection size (`small`) and display size (`large`), R, G, B.
struct FaceImage {
  const cv::Mat& small;
  const cv::Mat& large;
  int imgType;  // decides how several faces are chosen
};

// Row i of every list belongs to face i; boxes and landmarks in pixels of the
// detection image (small) and of the display image (large).
struct FoundFaces {
  std::vector<pipeline::BoxRow> small_boxes;
  std::vector<pipeline::LandmarkRow> small_landmarks;
  std::vector<pipeline::BoxRow> large_boxes;
  std::vector<pipeline::LandmarkRow> large_landmarks;
  std::vector<int> mouths;  // 1 mouth found, 0 mouth covered
};

// The faces of `image`: the cascade at the pyramid `scales`, the face
// selection, display coordinates and the mouth flags, with the face settings
// (fast mode, face limits, full face or eyes only) of the snapshot `settings`.
// Throws std::invalid_argument on a face setting of the wrong kind.
FoundFaces find_faces(CascadeNets& nets, const std::vector<double>& scales,
                      const pipeline::CascadeSettings& cascade, const runtime::Value& settings,
                      const FaceImage& image);

}  // namespace quorvane::detection
