/*
 * Picks, from the images of one face ID, the one image to stand for it, after removing images
 * whose heavy full-face embeddings disagree with the rest. The inputs are first checked for equal
 * row counts, and then the heavy full-face matrix is thinned under that network's statistics. The
 * paths of the removed rows are collected in removal order. When thinning names no single best
 * row, the first two remaining rows are compared by same-person confidence, and the one nearer
 * their angular mean is taken. The chosen index then selects the matching row of each of the four
 * matrices.
 */
#include "enrolment/fixed_distance_filter.h"

#include <sstream>
#include <stdexcept>

#include "analysis/embedding_distance.h"
#include "enrolment/same_person_rules.h"
#include "pipeline/model_keys.h"
#include "runtime/debug.h"

namespace quorvane::enrolment {

namespace {

// The pair step's four lines, each a (label, value) pair.
void debug_pair(const cv::Mat& heavy_fnet, int a, int b, double distance, double conf_percent) {
  // With IS_DEBUG false, the rest of the body is discarded at compile time, so the rows are never
  // read or formatted.
  if constexpr (!IS_DEBUG) return;
  // Formats at most the first ten values of a row, comma-separated inside brackets.
  const auto first_ten = [&](int r) {
    std::ostringstream text;
    text << "[";
    for (int c = 0; c < std::min(10, heavy_fnet.cols); ++c)
      text << (c ? ", " : "")
           << analysis::embedding_row(heavy_fnet, r)[static_cast<std::size_t>(c)];
    text << "]";
    return text.str();
  };
  runtime::debug_line("batch enrolment", "('Ref 1 full face:', " + first_ten(a) + ")");
  runtime::debug_line("batch enrolment", "('Ref 2 full face:', " + first_ten(b) + ")");
  runtime::debug_line("batch enrolment", "('Ref 2 Distance:', " + std::to_string(distance) + ")");
  runtime::debug_line("batch enrolment", "('conf_percent:', " + std::to_string(conf_percent) + ")");
}

}  // namespace

std::optional<FixedDistanceChoice> face_embeddings_filterer_by_fixed_dist(
    const std::vector<std::string>& initial_image_file_pathnames_list,
    const cv::Mat& initial_heavy_enet_embeddings_np_expanded,
    const cv::Mat& initial_heavy_fnet_embeddings_np_expanded,
    const cv::Mat& initial_lite_enet_embeddings_np_expanded,
    const cv::Mat& initial_lite_fnet_embeddings_np_expanded, double same_id_min_conf_percentage,
    const analysis::StatisticsDict& DEC_g_model_inter_mean_dict,
    const analysis::StatisticsDict& DEC_g_model_inter_stdev_dict,
    const analysis::StatisticsDict& DEC_g_model_intra_mean_dict,
    const analysis::StatisticsDict& DEC_g_model_intra_stdev_dict) {
  const int no_of_original_elements = initial_heavy_fnet_embeddings_np_expanded.rows;
  // Rows and paths that drift apart would pair one image's path with another's rows.
  for (const cv::Mat* m :
       {&initial_heavy_enet_embeddings_np_expanded, &initial_lite_enet_embeddings_np_expanded,
        &initial_lite_fnet_embeddings_np_expanded})
    if (m->rows != no_of_original_elements)
      throw std::invalid_argument("the four embedding matrices differ in their number of rows");
  if (static_cast<int>(initial_image_file_pathnames_list.size()) != no_of_original_elements)
    throw std::invalid_argument("the image paths and the embedding rows differ in number");
  // The count checks come first, so an empty path list beside non-empty matrices still throws;
  // only fully empty inputs return nothing.
  if (no_of_original_elements < 1) return std::nullopt;

  // Only the heavy full-face network's entries are read from the four dictionaries.
  const analysis::NetworkStatistics statistics = analysis::network_statistics(
      DEC_g_model_inter_mean_dict, DEC_g_model_inter_stdev_dict, DEC_g_model_intra_mean_dict,
      DEC_g_model_intra_stdev_dict, pipeline::model_key::heavy_fnet);
  const cv::Mat& heavy_fnet = initial_heavy_fnet_embeddings_np_expanded;
  const Thinning thinning =
      thin_disagreeing_rows(heavy_fnet, statistics, same_id_min_conf_percentage);

  FixedDistanceChoice choice;
  // thinning.removed holds row indexes into the caller's inputs, so each one maps straight to its
  // path.
  for (const int r : thinning.removed)
    choice.filtered_image_file_pathnames_list.push_back(
        initial_image_file_pathnames_list[static_cast<std::size_t>(r)]);

  // A negative best means thinning named no winner; a single surviving row is then taken as it
  // stands.
  int chosen = thinning.best;
  if (chosen < 0 && thinning.rows.size() == 1) chosen = thinning.rows[0];
  if (chosen < 0) {
    // Here at least two rows are taken to remain, and only the first two are compared.
    const int a = thinning.rows[0], b = thinning.rows[1];
    const double distance = row_distance(heavy_fnet, a, b);
    const double conf_percent =
        analysis::get_same_person_conf_percent_from_embedding_dist(distance, statistics);
    debug_pair(heavy_fnet, a, b, distance, conf_percent);
    // Below the threshold, both images are refused. The choice is returned with the removed paths
    // only and no index or rows, and these two paths are not added to the removed ones.
    if (conf_percent < same_id_min_conf_percentage) return choice;
    const int pair[] = {a, b};
    const cv::Mat pair_rows = take_rows(heavy_fnet, pair);
    // The pair's angular mean serves as the centre, and each image's cosine distance to it decides
    // which of the two is more typical.
    const std::vector<double> mean = analysis::angular_mean(pair_rows);
    const cv::Mat mean_row(1, static_cast<int>(mean.size()), CV_64F,
                           const_cast<double*>(mean.data()));
    const cv::Mat distance_matrix = analysis::cosine_distances(mean_row, pair_rows);
    // Column 0 holds a's distance and column 1 holds b's. b wins only when strictly nearer, so
    // equal distances keep a; distances 0.02 and 0.03 choose a.
    chosen = distance_matrix.at<double>(0, 1) < distance_matrix.at<double>(0, 0) ? b : a;
  }

  // chosen indexes the caller's rows, so all four matrices yield the rows of the same image.
  choice.best_image_original_index = chosen;
  choice.best_image_heavy_enet_embedding =
      analysis::embedding_row(initial_heavy_enet_embeddings_np_expanded, chosen);
  choice.best_image_heavy_fnet_embedding = analysis::embedding_row(heavy_fnet, chosen);
  choice.best_image_lite_enet_embedding =
      analysis::embedding_row(initial_lite_enet_embeddings_np_expanded, chosen);
  choice.best_image_lite_fnet_embedding =
      analysis::embedding_row(initial_lite_fnet_embeddings_np_expanded, chosen);
  return choice;
}

}  // namespace quorvane::enrolment
