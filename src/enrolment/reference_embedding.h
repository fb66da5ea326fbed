#pragma once

// Reference embedding: the face data of one image file's most central face.
//
// Takes the image file's path, an open session on a graph that holds the
// three cascade networks, the mouth network and the four embedding networks,
// the settings (tensor names, thresholds, crop sizes and margins), the
// information queue and the unscrambling matrix. Returns the face's four
// embeddings (heavy eye-region, heavy full-face, lite eye-region, lite
// full-face; each 128 values already unscrambled) and its square sample image
// in R, G, B order, or, on failure, a result whose every field is empty.

#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/box.h"
#include "analysis/graph_session.h"
#include "detection/cascade_stages.h"
#include "quorvane/constants.h"
#include "quorvane/reference_embedding.h"
#include "runtime/queue.h"

namespace quorvane::enrolment {

struct ReferenceFaceData {
  std::optional<std::vector<double>> heavy_enet_embedding;  // empty without an eye-region crop
  std::optional<std::vector<double>> heavy_fnet_embedding;
  std::optional<std::vector<double>> lite_enet_embedding;  // empty without an eye-region crop
  std::optional<std::vector<double>> lite_fnet_embedding;
  cv::Mat sample_image_RBG_YXC_uint8;  // 8-bit, R, G, B; empty on failure

  // False for the failure result: callers test this (or the first field).
  bool found() const { return heavy_fnet_embedding.has_value(); }
};

// Reads the file (a file that cannot be used puts one line on `q_info_msg`;
// see read_reference_image), finds its faces with the pyramid cascade, takes
// the most central one, and fails without a line when none is found, the
// mouth is narrower than the minimum or the mouth network scores it below the
// threshold. Then the eye-region crop (turned level with
// `g_rotate_eyes_only_images`, else the margined rectangle), the full-face
// crop and the sample crop, and the embedding networks in the order heavy
// eye-region, lite eye-region, heavy full-face, lite full-face.
// Throws std::invalid_argument for settings the cascade refuses (before the
// file is read) and analysis::GraphError when a network cannot be run.
ReferenceFaceData generate_embedding_of_most_centered_face_image_flexibleInputPSize(
    const std::string& file_pathname, analysis::GraphSession& sess,
    const ReferenceEmbeddingSettings& settings, runtime::Queue<std::string>& q_info_msg,
    const DecodeKey& efnet_decryption_matrix);

// The second half on its own: the face data of a chosen face of an image
// already read (R, G, B), for callers and tests that hold the image.
ReferenceFaceData embed_reference_face(const cv::Mat& input_image_RBG_YXC_uint8,
                                       const analysis::Box& best_bbox,
                                       const detection::SmallLandmarks& best_bbox_keypoints,
                                       analysis::GraphSession& sess,
                                       const ReferenceEmbeddingSettings& settings,
                                       const DecodeKey& efnet_decryption_matrix);

}  // namespace quorvane::enrolment
