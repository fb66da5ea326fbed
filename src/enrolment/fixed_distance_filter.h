#pragma once

// The fixed-distance filter of the batch enrolment: of the images of one face
// ID, removes those that disagree with the rest and picks the one image that
// stands for the ID. Agreement is judged on the heavy full-face rows alone,
// under that network's statistics ("dhmdv"); the other three networks' rows
// only travel along with their images.

#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/same_person_confidence.h"

namespace quorvane::enrolment {

struct FixedDistanceChoice {
  // The chosen image's position in the caller's inputs; absent when the last
  // two images left disagree. The four rows are then empty.
  std::optional<int> best_image_original_index;
  std::vector<double> best_image_heavy_enet_embedding;
  std::vector<double> best_image_heavy_fnet_embedding;
  std::vector<double> best_image_lite_enet_embedding;
  std::vector<double> best_image_lite_fnet_embedding;
  // Paths of the images the thinning passes removed, in order of removal; the
  // last two disagreeing images are not among them.
  std::vector<std::string> filtered_image_file_pathnames_list;
};

// Row i of the four N x 128 matrices and entry i of the path list belong to
// image i. Thinning as enrolment::thin_disagreeing_rows; of the last two
// images, both are refused when their confidence lies below
// `same_id_min_conf_percentage`, and otherwise the one nearer their angular
// mean is chosen (the first on equal distances). Nothing for no images.
// Throws std::invalid_argument when the path list and the matrices differ in
// length, std::out_of_range when a dictionary lacks "dhmdv". The inputs are
// never changed.
std::optional<FixedDistanceChoice> face_embeddings_filterer_by_fixed_dist(
    const std::vector<std::string>& initial_image_file_pathnames_list,
    const cv::Mat& initial_heavy_enet_embeddings_np_expanded,
    const cv::Mat& initial_heavy_fnet_embeddings_np_expanded,
    const cv::Mat& initial_lite_enet_embeddings_np_expanded,
    const cv::Mat& initial_lite_fnet_embeddings_np_expanded, double same_id_min_conf_percentage,
    const analysis::StatisticsDict& DEC_g_model_inter_mean_dict,
    const analysis::StatisticsDict& DEC_g_model_inter_stdev_dict,
    const analysis::StatisticsDict& DEC_g_model_intra_mean_dict,
    const analysis::StatisticsDict& DEC_g_model_intra_stdev_dict);

}  // namespace quorvane::enrolment
