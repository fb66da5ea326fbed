#pragma once

// Confirmation of new camera-face embeddings: a new embedding that the kept
// one confirms (same-person confidence at least the threshold) makes the
// face's running embedding their angular mean; one that does not replaces
// the kept embedding.

#include <opencv2/core/mat.hpp>
#include <span>
#include <string>

#include "analysis/same_person_confidence.h"
#include "pipeline/records.h"

namespace quorvane::embedding {

// Row k of `embeddings` is the new embedding of face selected_index_list[k],
// made by the network `network_key` whose statistics are `statistics`. Marks
// each such face refreshed and records its network. With tracking off every
// new embedding simply becomes the kept one.
void confirm_embeddings(pipeline::EmbeddingPacket& current,
                        std::span<const int> selected_index_list, const cv::Mat& embeddings,
                        const std::string& network_key,
                        const analysis::NetworkStatistics& statistics,
                        double current_detect_conf_percent, bool use_smart_detection);

}  // namespace quorvane::embedding
