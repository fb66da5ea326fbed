#pragma once

// Merging newly built face IDs (a sample image and one embedding per network)
// into a face-ID store held as an ID-to-row map, four embedding matrices and
// the sample images.

#include <map>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvane::enrolment {

// One new face ID: its sample face image (BGR) and its 128-value embedding
// from each network.
struct NewFaceId {
  cv::Mat this_new_sampleBGRImage;
  std::vector<double> this_new_heavy_enet_embeddings;
  std::vector<double> this_new_heavy_fnet_embeddings;
  std::vector<double> this_new_lite_enet_embeddings;
  std::vector<double> this_new_lite_fnet_embeddings;
};

// Row i of each matrix and image i belong to the ID mapped to i. A matrix is
// absent only while the store is empty.
struct FaceIdStore {
  std::map<std::string, int> ref_current_id_to_index_dict;
  std::optional<cv::Mat> ref_current_heavy_enet_embeddingNP;
  std::optional<cv::Mat> ref_current_heavy_fnet_embeddingNP;
  std::optional<cv::Mat> ref_current_lite_enet_embeddingNP;
  std::optional<cv::Mat> ref_current_lite_fnet_embeddingNP;
  std::vector<cv::Mat> ref_current_sample_BGRimage_np_list;
};

// In the order given: an ID the store holds has its four rows and its image
// overwritten; a new ID gets a new last row in each matrix (a one-row matrix
// where one was absent) and the index of its appended image. Throws
// std::invalid_argument for an embedding whose width differs from its matrix
// and std::out_of_range for a stored index outside the rows or images; the
// entries merged before stay merged.
void update_new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict_to_current_idData_quadtuples(
    const std::vector<std::pair<std::string, NewFaceId>>&
        new_id_to_sampleBGRImage_heavyEnet_heavyFnet_liteEnet_liteFnet_embeddings_dict,
    FaceIdStore& store);

}  // namespace quorvane::enrolment
