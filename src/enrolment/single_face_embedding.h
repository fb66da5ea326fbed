#pragma once

// Single-face embedding: the full-face embedding of the most central face of
// one image file, found with the fixed-size cascade.

#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/graph_session.h"
#include "pipeline/records.h"
#include "quorvane/constants.h"
#include "quorvane/reference_embedding.h"
#include "runtime/queue.h"

namespace quorvane::enrolment {

// The centred square window of an image of `size`, as wide as its shorter
// side; an odd surplus leaves the extra row or column at the end.
cv::Rect centre_square(cv::Size size);

// See the host's entry of the same name. A refused file puts one item with
// the shutdown trigger false on `q_err_msg_shutdown_trigger_tuple`.
std::optional<std::vector<double>> generate_embedding_of_single_face_image_fixedInputPSize(
    const std::string& file_pathname, analysis::GraphSession& sess,
    const SingleFaceEmbeddingSettings& settings,
    runtime::Queue<pipeline::ErrMsgShutdownTrigger>& q_err_msg_shutdown_trigger_tuple,
    const DecodeKey& fnet_decryption_matrix);

}  // namespace quorvane::enrolment
