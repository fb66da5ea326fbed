#pragma once

// The best image of one face ID in the batch enrolment: every image file is
// embedded (most-centred face), the images without a usable face and those
// of another person are set aside, and the image that stands for the ID gives
// its sample picture and its four embeddings.

#include <functional>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis/same_person_confidence.h"
#include "runtime/queue.h"

namespace quorvane::enrolment {

// One image's most-centred face: its four embeddings (128 values each,
// unscrambled) and its sample picture (square, 8-bit, red-green-blue).
struct ImageEmbedding {
  std::vector<double> heavy_enet;
  std::vector<double> heavy_fnet;
  std::vector<double> lite_enet;
  std::vector<double> lite_fnet;
  cv::Mat sample_RBG_YXC_uint8;
};

// Embeds one image file; nothing when the image has no usable face (it has
// then put its own line for an unreadable image). Throws only for faults
// that would fail every image alike, such as a broken graph.
using ImageEmbedder = std::function<std::optional<ImageEmbedding>(const std::string&)>;

// What the store keeps of an ID: the best image's sample, blue-green-red,
// and its four embeddings.
struct EnrolmentRecord {
  cv::Mat best_image_BGR_uint8;
  std::vector<double> best_image_heavy_enet_embedding;
  std::vector<double> best_image_heavy_fnet_embedding;
  std::vector<double> best_image_lite_enet_embedding;
  std::vector<double> best_image_lite_fnet_embedding;
};

// Sub-folders, beside each image, for the images set aside.
inline constexpr char FAILED_IMAGES_SUBFOLDER[] = "failed_to_detect_proper_face_images";
inline constexpr char DIFFERENT_PERSON_SUBFOLDER[] = "different_person";

// Embeds the files in order; those without a usable face are moved into
// FAILED_IMAGES_SUBFOLDER (when moving is asked for) before the good ones are
// judged by the fixed-distance filter, and the images it removes into
// DIFFERENT_PERSON_SUBFOLDER after the best one is taken. Nothing when no
// image is good or the filter accepts none, with one line saying so. A move
// that fails is reported on `q_info_msg` and the next file is moved.
std::optional<EnrolmentRecord>
get_best_image_embeddings_and_sample_img_of_an_ID_flexibleInputPnet_not_used(
    const std::vector<std::string>& ID_file_pathname_list, const ImageEmbedder& embed,
    bool need_to_move_rejected_face_images, runtime::Queue<std::string>& q_info_msg,
    double same_id_minimum_conf_percentage, const analysis::StatisticsDict& g_model_inter_mean_dict,
    const analysis::StatisticsDict& g_model_inter_stdev_dict,
    const analysis::StatisticsDict& g_model_intra_mean_dict,
    const analysis::StatisticsDict& g_model_intra_stdev_dict);

}  // namespace quorvane::enrolment
