/*
 * Merges newly built face IDs into a face-ID store, one entry at a time in the caller's order. For
 * each entry, the ID-to-row map decides the path. An ID already mapped has its row in each of the
 * four embedding matrices and its sample image overwritten in place. A new ID gets a row appended
 * to each matrix and its image appended to the image list. The helpers check each embedding's
 * width against its matrix and widen every matrix they touch to double precision.
 */
#include "enrolment/face_id_store_merge.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace quorvane::enrolment {

namespace {

// Wraps the vector's buffer without copying, then clones it at once, so the returned row owns its
// data and outlives the vector.
cv::Mat one_row(const std::vector<double>& embedding) {
  return cv::Mat(1, static_cast<int>(embedding.size()), CV_64F,
                 const_cast<double*>(embedding.data()))
      .clone();
}

void require_width(const cv::Mat& matrix, const std::vector<double>& embedding) {
  if (matrix.cols != static_cast<int>(embedding.size()))
    throw std::invalid_argument("an embedding of " + std::to_string(embedding.size()) +
                                " values does not fit a matrix of width " +
                                std::to_string(matrix.cols));
}

// The index comes from the ID map; an absent matrix or an index outside its rows is refused before
// the width is checked.
void overwrite_row(std::optional<cv::Mat>& matrix, int index,
                   const std::vector<double>& embedding) {
  if (!matrix || index < 0 || index >= matrix->rows)
    throw std::out_of_range("face-ID store has no row " + std::to_string(index));
  require_width(*matrix, embedding);
  cv::Mat wide;
  // The matrix is widened to CV_64F so the doubles can be copied straight into the row; a stored
  // float matrix therefore becomes double after its first overwrite.
  matrix->convertTo(wide, CV_64F);
  std::copy(embedding.begin(), embedding.end(), wide.ptr<double>(index));
  *matrix = wide;
}

void append_row(std::optional<cv::Mat>& matrix, const std::vector<double>& embedding) {
  // An absent matrix means the store is empty, so this first row also sets the width that later
  // embeddings must match.
  if (!matrix) {
    matrix = one_row(embedding);
    return;
  }
  require_width(*matrix, embedding);
  cv::Mat grown;
  matrix->convertTo(grown, CV_64F);
  grown.push_back(one_row(embedding));
  *matrix = grown;
}

}  // namespace

void update_new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_to_current_idData_quadtuples(
    const std::vector<std::pair<std::string, NewFaceId>>&
        new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict,
    FaceIdStore& store) {
  for (const auto& [this_new_id, record] :
       new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict) {
    // The lookup sees the map as earlier entries left it, so an ID repeated within the input is
    // appended once and then overwritten by its later entries.
    const auto held = store.ref_current_id_to_index_dict.find(this_new_id);
    if (held != store.ref_current_id_to_index_dict.end()) {
      const int index_of_id = held->second;
      overwrite_row(store.ref_current_heavy_enet_embeddingNP, index_of_id,
                    record.this_new_heavy_enet_embeddings);
      overwrite_row(store.ref_current_heavy_fnet_embeddingNP, index_of_id,
                    record.this_new_heavy_fnet_embeddings);
      overwrite_row(store.ref_current_lite_enet_embeddingNP, index_of_id,
                    record.this_new_lite_enet_embeddings);
      overwrite_row(store.ref_current_lite_fnet_embeddingNP, index_of_id,
                    record.this_new_lite_fnet_embeddings);
      // at() throws std::out_of_range when the image list is shorter than the mapped index; the
      // four rows are already overwritten by then.
      store.ref_current_sample_BGRimage_np_list.at(static_cast<std::size_t>(index_of_id)) =
          record.this_new_sampleBGRImage;
      continue;
    }
    append_row(store.ref_current_heavy_enet_embeddingNP, record.this_new_heavy_enet_embeddings);
    append_row(store.ref_current_heavy_fnet_embeddingNP, record.this_new_heavy_fnet_embeddings);
    append_row(store.ref_current_lite_enet_embeddingNP, record.this_new_lite_enet_embeddings);
    append_row(store.ref_current_lite_fnet_embeddingNP, record.this_new_lite_fnet_embeddings);
    store.ref_current_sample_BGRimage_np_list.push_back(record.this_new_sampleBGRImage);
    // The new index is the last image's position: with three stored images the new ID maps to 3.
    // This matches the row just appended to each matrix as long as the matrices and the image list
    // were of equal length before.
    store.ref_current_id_to_index_dict[this_new_id] =
        static_cast<int>(store.ref_current_sample_BGRimage_np_list.size()) - 1;
  }
}

}  // namespace quorvane::enrolment
