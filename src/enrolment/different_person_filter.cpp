/*
 * Narrows one ID's enrolment images to those of a single person, judging only the heavy full-face
 * embeddings under the heavy full-face network's statistics. With a stored embedding, each image
 * is compared against it; without one, the images are compared among themselves. The kept rows
 * then select the matching rows of all four embedding matrices.
 */
#include "enrolment/different_person_filter.h"

#include "enrolment/same_person_rules.h"
#include "pipeline/model_keys.h"

namespace quorvane::enrolment {

namespace {

// Converts to CV_64F. It is used only on the stored-embedding path, so matrices from that path
// come back as doubles, while the other path keeps the input type.
cv::Mat as_doubles(const cv::Mat& m) {
  cv::Mat wide;
  m.convertTo(wide, CV_64F);
  return wide;
}

}  // namespace

KeptImages filter_different_person(
    const analysis::StatisticsDict& DEC_g_model_inter_mean_dict,
    const analysis::StatisticsDict& DEC_g_model_inter_stdev_dict,
    const analysis::StatisticsDict& DEC_g_model_intra_mean_dict,
    const analysis::StatisticsDict& DEC_g_model_intra_stdev_dict, bool has_existing_embedding,
    const std::vector<double>& existing_embedding, std::vector<int> initial_ori_image_index_list,
    const cv::Mat& initial_heavy_enet_embedding_np, const cv::Mat& initial_heavy_fnet_embedding_np,
    const cv::Mat& initial_lite_enet_embedding_np, const cv::Mat& initial_lite_fnet_embedding_np,
    double same_id_min_conf_percentage) {
  const analysis::NetworkStatistics statistics = analysis::network_statistics(
      DEC_g_model_inter_mean_dict, DEC_g_model_inter_stdev_dict, DEC_g_model_intra_mean_dict,
      DEC_g_model_intra_stdev_dict, pipeline::model_key::heavy_fnet);
  // The image count comes from the index list, and only that many leading rows of the heavy fnet
  // matrix are judged; each matrix must have at least that many rows.
  const int no_of_test_image = static_cast<int>(initial_ori_image_index_list.size());
  const cv::Mat heavy_fnet = initial_heavy_fnet_embedding_np.rowRange(0, no_of_test_image);

  if (has_existing_embedding) {
    const std::vector<int> good_index_list = rows_matching_stored(
        heavy_fnet, existing_embedding, statistics, same_id_min_conf_percentage);
    // An empty kept list gives a KeptImages with no indices and all four matrices absent.
    if (good_index_list.empty()) return {};
    // On this path index_list holds row positions as returned by rows_matching_stored, not entries
    // of initial_ori_image_index_list.
    return {good_index_list,
            as_doubles(take_rows(initial_heavy_enet_embedding_np, good_index_list)),
            as_doubles(take_rows(initial_heavy_fnet_embedding_np, good_index_list)),
            as_doubles(take_rows(initial_lite_enet_embedding_np, good_index_list)),
            as_doubles(take_rows(initial_lite_fnet_embedding_np, good_index_list))};
  }

  const std::vector<int> rows =
      rows_agreeing_among_themselves(heavy_fnet, statistics, same_id_min_conf_percentage).rows;
  if (rows.empty()) return {};
  // When every image agrees with the others, the index list and matrices are returned as passed,
  // with no rows taken.
  if (static_cast<int>(rows.size()) == no_of_test_image)
    return {std::move(initial_ori_image_index_list), initial_heavy_enet_embedding_np,
            initial_heavy_fnet_embedding_np, initial_lite_enet_embedding_np,
            initial_lite_fnet_embedding_np};
  // Otherwise each kept row r is mapped to its original index: rows {0, 2} of the index list {5,
  // 7, 9} give {5, 9}.
  std::vector<int> working_ori_image_index_list;
  for (const int r : rows)
    working_ori_image_index_list.push_back(
        initial_ori_image_index_list[static_cast<std::size_t>(r)]);
  return {std::move(working_ori_image_index_list), take_rows(initial_heavy_enet_embedding_np, rows),
          take_rows(initial_heavy_fnet_embedding_np, rows),
          take_rows(initial_lite_enet_embedding_np, rows),
          take_rows(initial_lite_fnet_embedding_np, rows)};
}

}  // namespace quorvane::enrolment
