#pragma once

// The embedding network runners: normalise a batch of face crops, run one
// embedding network on it through a graph session, and (for the service's
// runner) turn the raw output into unscrambled embeddings.

#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

#include "analysis/graph_session.h"
#include "quorvane/constants.h"

namespace quorvane::analysis {

// Face crops of one batch: each rows x columns with three channels in R, G, B
// order, all of one size; any element type (8-bit crops; the warm-up passes
// 64-bit zeros).
using ImageBatch = std::vector<cv::Mat>;

// The batch as one B x rows x columns x 3 array of doubles, each element
// (x - 127.5) * 0.0078125. Throws std::invalid_argument for crops that are not
// three-channel or differ in size.
cv::Mat normalise_batch(const ImageBatch& images);

// The plain runner: the network's output as the session returns it.
cv::Mat F_net(const ImageBatch& unnormed_input_batch_image_112x112_RBG, GraphSession& sess,
              const std::string& brain_input_normed_112x112_RBG_BXYC_images_fNet,
              const std::string& normed_embeddings);

// The service's runner: B x 128 embeddings in doubles, the network's output
// times the unscrambling matrix (row i belongs to crop i). With
// IS_BYPASS_EF_NET it runs nothing and every value is 0.01. An empty batch
// gives 0 x 128 without a run; an output that is not one row of 128 values per
// crop throws std::invalid_argument, session failures throw GraphError.
cv::Mat E_F_net_with_decryption(const ImageBatch& unnormed_input_batch_image_RBG,
                                GraphSession& sess,
                                const std::string& brain_input_normed_RBG_BYXC_images_fNet,
                                const std::string& normed_embeddings,
                                const DecodeKey& efnet_decryption_matrix);

// The same with the bypass switch passed in, so both settings can be exercised.
cv::Mat E_F_net_with_decryption(const ImageBatch& unnormed_input_batch_image_RBG,
                                GraphSession& sess,
                                const std::string& brain_input_normed_RBG_BYXC_images_fNet,
                                const std::string& normed_embeddings,
                                const DecodeKey& efnet_decryption_matrix, bool is_bypass_ef_net);

}  // namespace quorvane::analysis
