#pragma once

// The nearest known face ID of each face, by cosine distance, through the
// network that made the face's embedding: its store matrix and its distance
// statistics, never another network's.

#include <array>
#include <opencv2/core.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/same_person_confidence.h"
#include "pipeline/annotation_records.h"
#include "pipeline/records.h"

namespace quorvane::identification {

// The store's four matrices in their stored order.
enum class StoreMatrix { heavy_enet = 0, heavy_fnet = 1, lite_enet = 2, lite_fnet = 3 };

// The matrix of the network with statistics key "mbhnu", "dhmdv", "xvzfy" or
// "gnvyf"; nothing for another key.
std::optional<StoreMatrix> store_matrix_of(std::string_view network_key);

// The face-ID store as identification reads it: K IDs and, per network, a
// K x 128 matrix (row k belongs to ID k), or nothing before the first ID.
struct KnownFaces {
  std::span<const std::string> my_known_id_list;
  std::array<const cv::Mat*, 4> matrices{};  // in StoreMatrix order

  const cv::Mat* matrix(StoreMatrix m) const { return matrices[static_cast<std::size_t>(m)]; }
};

// The four statistics dictionaries, keyed by network.
struct StatisticsDicts {
  const analysis::StatisticsDict& DEC_g_model_inter_mean_dict;
  const analysis::StatisticsDict& DEC_g_model_inter_stdev_dict;
  const analysis::StatisticsDict& DEC_g_model_intra_mean_dict;
  const analysis::StatisticsDict& DEC_g_model_intra_stdev_dict;

  analysis::NetworkStatistics of(std::string_view network_key) const;
};

// The face's averaged embedding, else its first one; nothing when it has neither.
const pipeline::Embedding* face_embedding(const pipeline::EmbeddingPacket& packet, std::size_t i);

// The network that made the face's camera embedding, or nothing.
std::optional<std::string> face_network(const pipeline::EmbeddingPacket& packet, std::size_t i);

// Labels the faces that take part (every face of a mono frame, the two faces
// of a stereo frame's pair): the nearest ID when its confidence reaches
// `current_detect_conf_percent`, else UNREGISTERED with that confidence. A
// face without an embedding or whose network has no rows in the store gets
// UNREGISTERED and 0.0. A stereo pair labelled differently becomes
// UNREGISTERED with 0.0 on both sides. Call only outside verification mode.
void identify_faces(const pipeline::EmbeddingPacket& packet,
                    const pipeline::StereoMeasurements& stereo, const KnownFaces& known,
                    const StatisticsDicts& statistics, double current_detect_conf_percent,
                    std::span<pipeline::FaceIdentification> entries);

}  // namespace quorvane::identification
