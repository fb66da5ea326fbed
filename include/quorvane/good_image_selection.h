#pragma once

// Selection of the good enrolment images of one face ID, callable by the
// host: which images show one and the same person, their embeddings, and for
// a new ID the image to keep as its sample.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/export.h"

namespace quorvane {

// 128 values, already multiplied by the unscrambling matrix.
using EmbeddingRow = std::vector<double>;
// One embedding per face of an image; a face without one holds nothing.
using FaceEmbeddings = std::vector<std::optional<EmbeddingRow>>;
// Per embedding network ("mbhnu", "dhmdv", "xvzfy", "gnvyf"), one statistic
// of the cosine distances between embeddings.
using DistanceStatistics = std::map<std::string, double>;

// One candidate image (test_embedding_data): entry j of the four embedding
// lists belongs to face j. The heavy full-face list is absent when the image
// carries no face data; the other three then are not read, and otherwise hold
// at least as many entries. The last four fields are carried, never read.
struct GoodImageCandidate {
  FaceEmbeddings test_heavy_enet_embeddings;
  std::optional<FaceEmbeddings> test_heavy_fnet_embeddings;
  FaceEmbeddings test_lite_enet_embeddings;
  FaceEmbeddings test_lite_fnet_embeddings;
  std::vector<std::uint8_t> test_large_RBG_img_bytes;
  std::string test_image_hash;
  std::string test_image_file_pathname;
  std::vector<std::array<double, 5>> test_bboxes_large_abs_minXminYmaxXmaxY_conf;
};

// The kept images by index, ascending, with one embedding row each per
// network (absent when none is kept), and the index of the sample image (-1
// for an existing ID or when none is kept).
struct GoodImageSelection {
  std::vector<int> good_index_list;
  std::optional<std::vector<EmbeddingRow>> good_heavy_enet_embedding_np;
  std::optional<std::vector<EmbeddingRow>> good_heavy_fnet_embedding_np;
  std::optional<std::vector<EmbeddingRow>> good_lite_enet_embedding_np;
  std::optional<std::vector<EmbeddingRow>> good_lite_fnet_embedding_np;
  int sample_image_ori_index = -1;

  friend bool operator==(const GoodImageSelection&, const GoodImageSelection&) = default;
};

// Judged on the heavy full-face embeddings under the "dhmdv" statistics. With
// an existing embedding, an image stays when its confidence against it lies
// strictly above `same_id_min_conf_percentage`; without, the images are judged
// among themselves. Each image contributes its last face with all four
// embeddings; an image without one takes no part. Throws std::out_of_range
// when a dictionary lacks "dhmdv" or an embedding list is shorter than the
// heavy full-face one, std::invalid_argument for embeddings of unequal width.
QV_API GoodImageSelection get_good_image_indexes_of_a_faceid(
    const DistanceStatistics& DEC_g_model_inter_mean_dict,
    const DistanceStatistics& DEC_g_model_inter_stdev_dict,
    const DistanceStatistics& DEC_g_model_intra_mean_dict,
    const DistanceStatistics& DEC_g_model_intra_stdev_dict, bool has_existing_embedding,
    const EmbeddingRow& existing_embedding,
    const std::vector<GoodImageCandidate>& test_embedding_data_list,
    double same_id_min_conf_percentage);

}  // namespace quorvane
