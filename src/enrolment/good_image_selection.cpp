/*
 * Selects the good images of one face ID from candidates that carry per-face embeddings from four
 * networks. Each candidate is reduced to its last face with all four embeddings; a candidate
 * without one drops out, and each kept face remembers its candidate's position. The heavy
 * full-face rows of these faces are judged, under the heavy full-face statistics, either against a
 * stored embedding or among themselves. The faces kept by that judgement give the result's indexes
 * and four embedding lists, in the same order. A sample image index is set only when the rows are
 * judged among themselves.
 */
#include "quorvane/good_image_selection.h"

#include <stdexcept>
#include <string>

#include "analysis/embedding_distance.h"
#include "enrolment/same_person_rules.h"
#include "pipeline/model_keys.h"
#include "runtime/debug.h"

// The host calls the selection directly: it has no other caller.
namespace quorvane {

namespace {

// The four embeddings of the image's chosen face.
struct ImageFace {
  // The image's position in the caller's candidate list, needed because images without a complete
  // face are dropped and later positions shift.
  int img_ori_idx = 0;
  EmbeddingRow heavy_enet, heavy_fnet, lite_enet, lite_fnet;
};

// The heavy full-face list sets the face count; each of the other three lists must hold at least
// as many entries, and a shorter one throws.
const std::optional<EmbeddingRow>& entry(const FaceEmbeddings& list, std::size_t j,
                                         const char* name) {
  if (j >= list.size())
    throw std::out_of_range(std::string("the ") + name +
                            " embeddings hold fewer faces than the heavy full-face ones");
  return list[j];
}

// The last face with all four embeddings, if any.
std::optional<ImageFace> face_of_image(const GoodImageCandidate& image, int img_ori_idx) {
  // An absent heavy full-face list means the image yields no face at all.
  if (!image.test_heavy_fnet_embeddings) return std::nullopt;
  std::optional<ImageFace> face;
  int complete_faces = 0;
  for (std::size_t j = 0; j < image.test_heavy_fnet_embeddings->size(); ++j) {
    const auto& heavy_enet = entry(image.test_heavy_enet_embeddings, j, "heavy eye-region");
    const auto& heavy_fnet = (*image.test_heavy_fnet_embeddings)[j];
    const auto& lite_enet = entry(image.test_lite_enet_embeddings, j, "lite eye-region");
    const auto& lite_fnet = entry(image.test_lite_fnet_embeddings, j, "lite full-face");
    // A face that lacks any of its four embeddings is skipped. A later complete face overwrites an
    // earlier one, so the last complete face wins.
    if (heavy_enet && heavy_fnet && lite_enet && lite_fnet) {
      face = ImageFace{img_ori_idx, *heavy_enet, *heavy_fnet, *lite_enet, *lite_fnet};
      ++complete_faces;
    }
  }
  // More than one complete face is only logged; the image still counts, with its last complete
  // face.
  if (complete_faces > 1)
    runtime::debug_line("enrolment", "Bbox data for face id image cannot be more than one.");
  return face;
}

// Gathers one member of the kept faces in kept order, so entry i of every list belongs to
// good_index_list[i].
std::vector<EmbeddingRow> rows_of(const std::vector<ImageFace>& faces, EmbeddingRow ImageFace::*m,
                                  const std::vector<int>& kept) {
  std::vector<EmbeddingRow> rows;
  for (const int k : kept) rows.push_back(faces[static_cast<std::size_t>(k)].*m);
  return rows;
}

}  // namespace

GoodImageSelection get_good_image_indexes_of_a_faceid(
    const DistanceStatistics& DEC_g_model_inter_mean_dict,
    const DistanceStatistics& DEC_g_model_inter_stdev_dict,
    const DistanceStatistics& DEC_g_model_intra_mean_dict,
    const DistanceStatistics& DEC_g_model_intra_stdev_dict, bool has_existing_embedding,
    const EmbeddingRow& existing_embedding,
    const std::vector<GoodImageCandidate>& test_embedding_data_list,
    double same_id_min_conf_percentage) {
  const analysis::NetworkStatistics statistics = analysis::network_statistics(
      DEC_g_model_inter_mean_dict, DEC_g_model_inter_stdev_dict, DEC_g_model_intra_mean_dict,
      DEC_g_model_intra_stdev_dict, pipeline::model_key::heavy_fnet);
  std::vector<ImageFace> faces;
  for (std::size_t i = 0; i < test_embedding_data_list.size(); ++i)
    if (auto face = face_of_image(test_embedding_data_list[i], static_cast<int>(i)))
      faces.push_back(std::move(*face));

  std::vector<EmbeddingRow> heavy_fnet_rows;
  for (const ImageFace& face : faces) heavy_fnet_rows.push_back(face.heavy_fnet);
  // Row i of this matrix is faces[i], not test_embedding_data_list[i]; results map back to the
  // caller's positions through img_ori_idx.
  const cv::Mat heavy_fnet = analysis::embedding_rows(heavy_fnet_rows);

  std::vector<int> kept;
  int sample_image_ori_index = -1;
  // With a stored embedding, each face is judged against it and no sample is chosen, so the sample
  // index stays -1. When there are no faces, the rule is not run at all.
  if (has_existing_embedding) {
    if (!faces.empty())
      kept = enrolment::rows_matching_stored(heavy_fnet, existing_embedding, statistics,
                                             same_id_min_conf_percentage);
  } else {
    const enrolment::AgreeingRows agreeing = enrolment::rows_agreeing_among_themselves(
        heavy_fnet, statistics, same_id_min_conf_percentage);
    kept = agreeing.rows;
    // agreeing.sample is a row of the face matrix, so it is translated back to the caller's image
    // position.
    if (agreeing.sample >= 0)
      sample_image_ori_index = faces[static_cast<std::size_t>(agreeing.sample)].img_ori_idx;
  }
  // When nothing is kept, a default-constructed selection is returned, and none of the lists or
  // the sample index below are filled.
  if (kept.empty()) return {};

  GoodImageSelection result;
  for (const int k : kept)
    result.good_index_list.push_back(faces[static_cast<std::size_t>(k)].img_ori_idx);
  result.good_heavy_enet_embedding_np = rows_of(faces, &ImageFace::heavy_enet, kept);
  result.good_heavy_fnet_embedding_np = rows_of(faces, &ImageFace::heavy_fnet, kept);
  result.good_lite_enet_embedding_np = rows_of(faces, &ImageFace::lite_enet, kept);
  result.good_lite_fnet_embedding_np = rows_of(faces, &ImageFace::lite_fnet, kept);
  result.sample_image_ori_index = sample_image_ori_index;
  return result;
}

}  // namespace quorvane
