/*
 * Labels each face of an embedding packet with its nearest known face ID. For each face that takes
 * part, it takes the face's averaged or first embedding and maps its network to one of four store
 * matrices. It finds the row of least cosine distance and turns that distance into a confidence
 * with the same network's statistics. The ID is kept only when that confidence reaches the
 * threshold. A stereo pair whose two sides disagree is reset to unregistered on both sides.
 */
#include "identification/face_identification.h"

#include <stdexcept>

#include "analysis/embedding_distance.h"
#include "pipeline/model_keys.h"
#include "quorvane/constants.h"

namespace quorvane::identification {

namespace {

// The column of the closest known row and its cosine distance.
struct Nearest {
  std::size_t index = 0;
  double distance = 0;
};

// The lowest index wins among equal distances.
Nearest nearest_row(const pipeline::Embedding& embedding, const cv::Mat& known) {
  // Views the embedding's doubles as a 1 x N row without copying them; the const_cast is needed
  // because cv::Mat takes a non-const pointer, and the row is only read here.
  const cv::Mat this_embeddings_expanded(1, static_cast<int>(embedding.size()), CV_64F,
                                         const_cast<double*>(embedding.data()));
  const cv::Mat distances = analysis::cosine_distances(this_embeddings_expanded, known);
  Nearest nearest;
  // Starts from column 0, so the matrix needs at least one row, which identify_faces checks first;
  // the strict < keeps the lowest index, e.g. distances 0.3, 0.2, 0.2 give index 1.
  nearest.distance = distances.at<double>(0, 0);
  for (int k = 1; k < distances.cols; ++k) {
    const double d = distances.at<double>(0, k);
    if (d < nearest.distance) nearest = {static_cast<std::size_t>(k), d};
  }
  return nearest;
}

}  // namespace

std::optional<StoreMatrix> store_matrix_of(std::string_view network_key) {
  if (network_key == pipeline::model_key::heavy_enet) return StoreMatrix::heavy_enet;
  if (network_key == pipeline::model_key::heavy_fnet) return StoreMatrix::heavy_fnet;
  if (network_key == pipeline::model_key::lite_enet) return StoreMatrix::lite_enet;
  if (network_key == pipeline::model_key::lite_fnet) return StoreMatrix::lite_fnet;
  return std::nullopt;
}

analysis::NetworkStatistics StatisticsDicts::of(std::string_view network_key) const {
  return analysis::network_statistics(DEC_g_model_inter_mean_dict, DEC_g_model_inter_stdev_dict,
                                      DEC_g_model_intra_mean_dict, DEC_g_model_intra_stdev_dict,
                                      network_key);
}

const pipeline::Embedding* face_embedding(const pipeline::EmbeddingPacket& packet, std::size_t i) {
  const auto& second = packet.var_current_image_second_time_embedding_list;
  const auto& first = packet.var_current_image_first_time_embedding_list;
  // The second-time embedding wins over the first; an index past a list's end counts as absent.
  if (i < second.size() && second[i]) return &*second[i];
  if (i < first.size() && first[i]) return &*first[i];
  return nullptr;
}

std::optional<std::string> face_network(const pipeline::EmbeddingPacket& packet, std::size_t i) {
  const auto& networks = packet.var_current_image_embedding_network_list;
  if (i < networks.size()) return networks[i];
  return std::nullopt;
}

void identify_faces(const pipeline::EmbeddingPacket& packet,
                    const pipeline::StereoMeasurements& stereo, const KnownFaces& known,
                    const StatisticsDicts& statistics, double current_detect_conf_percent,
                    std::span<pipeline::FaceIdentification> entries) {
  const int this_imgType = packet.detection.this_imgType;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::string this_closest_faceID(SPECIAL_KEY_FOR_UNREGISTERED);
    double this_closest_conf_percent = 0.0;
    const int index = static_cast<int>(i);
    // In a mono frame every face takes part; in a stereo frame only the two faces at the pair's
    // indices do.
    const bool chosen = this_imgType == eImageType_MONO ||
                        index == stereo.stereo_cam_left_bbox_index ||
                        index == stereo.stereo_cam_right_bbox_index;
    const pipeline::Embedding* this_embeddings = face_embedding(packet, i);
    const std::optional<std::string> network = face_network(packet, i);
    const std::optional<StoreMatrix> which = network ? store_matrix_of(*network) : std::nullopt;
    // A named network with no store matrix throws, while a face with no network at all just stays
    // unregistered.
    if (network && !which)
      throw std::invalid_argument("the embedding packet names an unknown network " + *network);
    const cv::Mat* known_matrix = which ? known.matrix(*which) : nullptr;
    // A store emptied of its last ID keeps a matrix of no rows: nothing to
    // compare with, so the face stays unregistered.
    if (chosen && this_embeddings && known_matrix && known_matrix->rows > 0) {
      // Row k belongs to my_known_id_list[k], so extra rows would index past the list.
      if (static_cast<std::size_t>(known_matrix->rows) > known.my_known_id_list.size())
        throw std::logic_error("the face-ID store holds more embedding rows than IDs");
      const Nearest nearest = nearest_row(*this_embeddings, *known_matrix);
      this_closest_conf_percent = analysis::get_same_person_conf_percent_from_embedding_dist(
          nearest.distance, statistics.of(*network));
      // Below the threshold the confidence is still written, e.g. 72 against 80 gives UNREGISTERED
      // with 72.0.
      if (this_closest_conf_percent >= current_detect_conf_percent)
        this_closest_faceID = known.my_known_id_list[nearest.index];
    }
    entries[i].confPercent = this_closest_conf_percent;
    entries[i].faceID = std::move(this_closest_faceID);
  }

  // The two faces of a stereo pair are one person seen twice.
  if (this_imgType == eImageType_STEREO && stereo.stereo_cam_left_bbox_index != -1 &&
      stereo.stereo_cam_right_bbox_index != -1) {
    auto& left = entries[static_cast<std::size_t>(stereo.stereo_cam_left_bbox_index)];
    auto& right = entries[static_cast<std::size_t>(stereo.stereo_cam_right_bbox_index)];
    // E.g. ID A on the left and UNREGISTERED on the right become UNREGISTERED with 0.0 on both
    // sides.
    if (left.faceID != right.faceID) {
      left.faceID = right.faceID = std::string(SPECIAL_KEY_FOR_UNREGISTERED);
      left.confPercent = right.confPercent = 0.0;
    }
  }
}

}  // namespace quorvane::identification
