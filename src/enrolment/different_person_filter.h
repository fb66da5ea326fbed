#pragma once

// The different-person filter: of the enrolment images of one face ID, keeps
// those that show one person, judged on their heavy full-face embeddings
// under the heavy full-face network's statistics ("dhmdv").

#include <opencv2/core/mat.hpp>
#include <optional>
#include <vector>

#include "analysis/same_person_confidence.h"

namespace quorvane::enrolment {

// The kept images and their rows; the four matrices are absent when none stays.
struct KeptImages {
  std::vector<int> index_list;
  std::optional<cv::Mat> heavy_enet_embedding_np;
  std::optional<cv::Mat> heavy_fnet_embedding_np;
  std::optional<cv::Mat> lite_enet_embedding_np;
  std::optional<cv::Mat> lite_fnet_embedding_np;
};

// Row i of each K x 128 matrix and entry i of `initial_ori_image_index_list`
// belong to image i. With an existing embedding, an image stays when its
// confidence against it lies strictly above `same_id_min_conf_percentage`,
// and the result names it by its position. Without, the images are judged
// among themselves (enrolment::rows_agreeing_among_themselves) and the result
// holds their entries of the index list; nothing removed gives back the
// matrices as passed. Throws std::out_of_range when a dictionary lacks "dhmdv".
KeptImages filter_different_person(
    const analysis::StatisticsDict& DEC_g_model_inter_mean_dict,
    const analysis::StatisticsDict& DEC_g_model_inter_stdev_dict,
    const analysis::StatisticsDict& DEC_g_model_intra_mean_dict,
    const analysis::StatisticsDict& DEC_g_model_intra_stdev_dict, bool has_existing_embedding,
    const std::vector<double>& existing_embedding, std::vector<int> initial_ori_image_index_list,
    const cv::Mat& initial_heavy_enet_embedding_np, const cv::Mat& initial_heavy_fnet_embedding_np,
    const cv::Mat& initial_lite_enet_embedding_np, const cv::Mat& initial_lite_fnet_embedding_np,
    double same_id_min_conf_percentage);

}  // namespace quorvane::enrolment
