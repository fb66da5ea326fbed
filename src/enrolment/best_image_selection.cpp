/*
 * Picks the image that stands for one face ID. Each file goes through the given embedder, and
 * files without a usable face can be moved aside. The good images' embeddings are stacked into row
 * matrices for the fixed-distance filter, and the chosen image's sample and four embeddings become
 * an EnrolmentRecord. The four embedding lists, the good-path list and the sample list only ever
 * grow together, so position i in each refers to the same good image; this is how the filter's
 * index finds its sample picture. All outcomes are reported as lines on the info queue.
 */
#include "enrolment/best_image_selection.h"

#include <opencv2/imgproc.hpp>

#include "analysis/embedding_distance.h"
#include "enrolment/fixed_distance_filter.h"
#include "enrolment/image_moves.h"
#include "runtime/shown_text.h"

namespace quorvane::enrolment {

namespace {

// Moves each path into the subfolder beside it. Each failure becomes one error line, and the loop
// carries on with the remaining paths.
void move_all(const std::vector<std::string>& paths, const char* subfolder,
              runtime::Queue<std::string>& q_info_msg) {
  for (const std::string& path : paths) {
    // One image that cannot be moved must not keep the others where they are.
    const ImageMove move = move_image_into_subfolder(path, subfolder);
    if (!move.moved) q_info_msg.put("Error: " + runtime::shown_error(move.error));
  }
}

// Returns the text before the last '/': "a/b/c.jpg" gives "a/b", while a bare "c.jpg" gives an
// empty string.
std::string folder_part(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::optional<EnrolmentRecord>
get_best_image_embeddings_and_sample_img_of_an_ID_flexibleInputPnet_not_used(
    const std::vector<std::string>& ID_file_pathname_list, const ImageEmbedder& embed,
    bool need_to_move_rejected_face_images, runtime::Queue<std::string>& q_info_msg,
    double same_id_minimum_conf_percentage, const analysis::StatisticsDict& g_model_inter_mean_dict,
    const analysis::StatisticsDict& g_model_inter_stdev_dict,
    const analysis::StatisticsDict& g_model_intra_mean_dict,
    const analysis::StatisticsDict& g_model_intra_stdev_dict) {
  std::vector<std::vector<double>> all_heavy_enet, all_heavy_fnet, all_lite_enet, all_lite_fnet;
  std::vector<std::string> ori_all_good_file_pathname_list, ori_all_failed_file_pathname_list;
  std::vector<cv::Mat> all_sample_image_list;
  std::string images_folder_pathname;

  for (const std::string& this_file_pathname : ID_file_pathname_list) {
    // The folder is taken from the first file that yields a non-empty folder and is used only in
    // the messages below.
    if (images_folder_pathname.empty()) images_folder_pathname = folder_part(this_file_pathname);
    std::optional<ImageEmbedding> image = embed(this_file_pathname);
    // When the embedder gives nothing, the file joins the failed list and adds no entry to any of
    // the good-image lists, which keeps those lists in step.
    if (!image) {
      ori_all_failed_file_pathname_list.push_back(this_file_pathname);
      continue;
    }
    all_heavy_enet.push_back(std::move(image->heavy_enet));
    all_heavy_fnet.push_back(std::move(image->heavy_fnet));
    all_lite_enet.push_back(std::move(image->lite_enet));
    all_lite_fnet.push_back(std::move(image->lite_fnet));
    ori_all_good_file_pathname_list.push_back(this_file_pathname);
    all_sample_image_list.push_back(std::move(image->sample_RBG_YXC_uint8));
  }

  // The failed images are moved before the early return below, so they are set aside even when no
  // good image remains.
  if (need_to_move_rejected_face_images)
    move_all(ori_all_failed_file_pathname_list, FAILED_IMAGES_SUBFOLDER, q_info_msg);
  if (ori_all_good_file_pathname_list.empty()) {
    q_info_msg.put("No proper face found in folder " + runtime::shown(images_folder_pathname) +
                   ".");
    return std::nullopt;
  }

  // embedding_rows stacks each list into a matrix with one row per good image, in the order of
  // ori_all_good_file_pathname_list.
  const std::optional<FixedDistanceChoice> choice = face_embeddings_filterer_by_fixed_dist(
      ori_all_good_file_pathname_list, analysis::embedding_rows(all_heavy_enet),
      analysis::embedding_rows(all_heavy_fnet), analysis::embedding_rows(all_lite_enet),
      analysis::embedding_rows(all_lite_fnet), same_id_minimum_conf_percentage,
      g_model_inter_mean_dict, g_model_inter_stdev_dict, g_model_intra_mean_dict,
      g_model_intra_stdev_dict);
  if (!choice || !choice->best_image_original_index) {
    q_info_msg.put("More than 1 image found in folder " + runtime::shown(images_folder_pathname) +
                   " but all images are from different persons.");
    return std::nullopt;
  }

  EnrolmentRecord record;
  // Sample pictures are red-green-blue; the store keeps blue-green-red.
  cv::cvtColor(all_sample_image_list[static_cast<std::size_t>(*choice->best_image_original_index)],
               record.best_image_BGR_uint8, cv::COLOR_RGB2BGR);
  record.best_image_heavy_enet_embedding = choice->best_image_heavy_enet_embedding;
  record.best_image_heavy_fnet_embedding = choice->best_image_heavy_fnet_embedding;
  record.best_image_lite_enet_embedding = choice->best_image_lite_enet_embedding;
  record.best_image_lite_fnet_embedding = choice->best_image_lite_fnet_embedding;

  // Moving the rejected images happens only after the record is built, and a failed move only adds
  // a line; it does not change the returned record.
  if (need_to_move_rejected_face_images)
    move_all(choice->filtered_image_file_pathnames_list, DIFFERENT_PERSON_SUBFOLDER, q_info_msg);
  return record;
}

}  // namespace quorvane::enrolment
