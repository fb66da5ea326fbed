#pragma once

// Face data made from single reference images, outside the running service:
// a detection cascade whose candidate network is fed each level of an image
// pyramid at its own size, the embedding of an image's most central face with
// the four embedding networks, a cascade whose candidate network takes one
// image at its fixed input size, and the full-face embedding of an image's
// face found with it. Everything runs in the caller's thread, on the networks
// of a graph file the caller has opened.
//
// Tensor names are "node:0". Boxes are rows of min x, min y, max x, max y and
// a confidence, landmarks rows of the x of five points (left eye, right eye,
// nose, left and right mouth corner) and then their y, all in pixels of the
// image the cascade searched.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorvane/callback.h"
#include "quorvane/constants.h"
#include "quorvane/export.h"

namespace quorvane {

// A frozen TensorFlow graph file, open for running its networks. One thread
// at a time may use it.
class NetworkSession {
 public:
  // Throws std::runtime_error when the file cannot be read or holds no graph.
  QV_API explicit NetworkSession(const std::string& graph_file_pathname);
  QV_API ~NetworkSession();
  NetworkSession(const NetworkSession&) = delete;
  NetworkSession& operator=(const NetworkSession&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The tensors of the pyramid cascade: three inputs of normalised R, G, B
// batches in batch x column x row x channel layout, and the outputs fetched
// of each network (face confidences first, then box regressions, then landmarks).
struct FlexibleCascadeTensors {
  std::string brain_input_normed_RBG_BXYC_images_pNet;  // any width and height
  std::string brain_input_normed_24x24_RBG_BXYC_images_rNet;
  std::string brain_input_normed_48x48_RBG_BXYC_images_oNet;
  std::array<std::string, 2> brain_bbox_conf_coor_from_pNet;
  std::array<std::string, 2> brain_bbox_conf_coor_from_rNet;
  std::array<std::string, 3> brain_bbox_conf_coor_landmarks_from_oNet;
};

// The tensors of the fixed-size cascade: the candidate network takes raw
// 8-bit R, G, B images (batch x row x column x channel) and gives one pair of
// maps (confidences, box regressions) per pyramid scale it computes itself.
struct FixedCascadeTensors {
  std::string brain_input_unormed_RBG_BYXC_uint8_images_pNet;
  std::string brain_input_normed_24x24_RBG_BXYC_images_rNet;
  std::string brain_input_normed_48x48_RBG_BXYC_images_oNet;
  std::vector<std::array<std::string, 2>> brain_bbox_conf_coor_list_byScales_from_pNet;
  std::array<std::string, 2> brain_bbox_conf_coor_from_rNet;
  std::array<std::string, 3> brain_bbox_conf_coor_landmarks_from_oNet;
};

// A cascade's faces, best first; row i of the landmarks belongs to box i.
// With no face the count is 0 and both lists are empty.
struct CascadeFaces {
  int num_bbox = 0;
  std::vector<std::array<double, 5>> bboxes_abs_minXminYmaxXmaxY_conf;
  std::vector<std::array<double, 10>> keypoints;  // the fixed-size cascade gives none
};

// The faces of an 8-bit B, G, R image, searched over a pyramid from faces of
// `min_face_size` pixels down by `scale_factor_for_pnet` per level. Throws
// std::invalid_argument, before any run, for an image that is not three
// 8-bit channels of its stated size, a minimum face size below 1, a factor
// outside (0, 1) or an empty tensor name; std::runtime_error when a network
// cannot be run.
QV_API CascadeFaces flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
    NetworkSession& sess, const Image& input_image_BGR_YXC_uint8, int min_face_size,
    double scale_factor_for_pnet, const FlexibleCascadeTensors& tensors, double stage_1_threshold,
    double stage_2_threshold, double stage_3_threshold);

// The faces of an 8-bit image in R, G, B order already at the candidate
// network's input size; scale i of `scales_for_pnet_list` belongs to output
// pair i. The output-stage crops are placed against `input_img_width` x
// `input_img_height`. Throws as above, and std::invalid_argument when the
// network gives more output pairs than there are scales.
QV_API CascadeFaces fixedInputPsize_PRO_net_for_reference_image_embedding_loading(
    const Image& corrected_size_input_image_RBG_uint8, NetworkSession& sess,
    const std::vector<double>& scales_for_pnet_list, int input_img_width, int input_img_height,
    const FixedCascadeTensors& tensors, double stage_1_threshold, double stage_2_threshold,
    double stage_3_threshold);

// What the most-central-face embedding needs besides the file, the session,
// the information lines and the unscrambling matrix. Sizes are pixels,
// ratios shares of the box (or mouth) size, `interpolation` an OpenCV
// interpolation flag (3 is area) for every crop resize.
struct ReferenceEmbeddingSettings {
  double scale_factor_for_pnet = 0.709;
  int min_face_size = 112;
  FlexibleCascadeTensors cascade;
  std::string brain_input_unormed_24x24_RBG_BYXC_uint8_images_mNet;  // raw 8-bit crops
  std::string brain_input_normed_RBG_BYXC_images_heavy_enet;
  std::string brain_input_normed_RBG_BYXC_images_heavy_fnet;
  std::string brain_input_normed_RBG_BYXC_images_lite_enet;
  std::string brain_input_normed_RBG_BYXC_images_lite_fnet;
  std::string brain_bbox_conf_from_mNet;  // two scores, the second for a visible mouth
  std::string normalised_embeddings_heavy_enet;
  std::string normalised_embeddings_heavy_fnet;
  std::string normalised_embeddings_lite_enet;
  std::string normalised_embeddings_lite_fnet;
  // True: grey files are read as three equal channels; false: refused.
  bool include_BW_images = false;
  double stage_1_threshold = 0.6;
  double stage_2_threshold = 0.7;
  double stage_3_threshold = 0.7;
  int mnet_in_img_width = 24;
  int mnet_in_img_height = 24;
  double side_to_mouth_width_ratio_for_mouth_detection = 0.1;
  int minimum_mouth_dim_for_mouth_detection = 18;
  double threshold_for_mouth_detection = 0.85;
  // True: the eye-region crop is turned until the eyes are level.
  bool g_rotate_eyes_only_images = true;
  int enet_in_img_width = 64;
  int enet_in_img_height = 32;
  double top_margin_ratio_for_input_to_enet = -0.172;
  double btm_margin_ratio_for_input_to_enet = -0.428;
  double leftRight_margin_ratio_for_input_to_enet = 0.0;
  int fnet_in_img_width = 64;
  int fnet_in_img_height = 64;
  double top_margin_ratio_for_input_to_fnet = -0.2;
  double btm_margin_ratio_for_input_to_fnet = 0.0;
  double leftRight_margin_ratio_for_input_to_fnet = 0.0;
  double const_eyesonly_margin_ratio_for_rotated_img = 0.2;
  double const_eyesonly_btm_portion_ratio_for_rotated_img = 0.25;
  int sample_image_img_dim = 112;
  double sample_image_top_margin_ratio = 0.0;
  double sample_image_btm_margin_ratio = 0.0;
  double sample_image_leftRight_margin_ratio = 0.0;
  int interpolation = 3;
};

// One reference image's face data. On failure every field is empty. The two
// eye-region embeddings alone are empty when no eye-region crop could be cut.
struct ReferenceEmbedding {
  std::optional<std::vector<double>> heavy_enet_embedding;  // 128 values, unscrambled
  std::optional<std::vector<double>> heavy_fnet_embedding;
  std::optional<std::vector<double>> lite_enet_embedding;
  std::optional<std::vector<double>> lite_fnet_embedding;
  // Square, `sample_image_img_dim` on a side; channels in R, G, B order.
  std::optional<Image> sample_image_RBG_YXC_uint8;
};

// Reads the image file, finds its faces with the pyramid cascade, takes the
// face whose area less twice its centre's squared distance from the image
// centre is largest, and, when its mouth is wide enough and the mouth
// network sees it, embeds it with the four networks and cuts its sample.
// A file that cannot be used gives one line to `q_info_msg` and the failure
// result: "Error during reading image <path>.:<reason>" when it cannot be
// read or decoded, "Error during reading image <path> as it is not 24bits:"
// when it is not three or four 8-bit channels. No face or a covered mouth
// give the failure result without a line. Throws std::invalid_argument for
// unusable settings before reading, std::runtime_error when a network fails.
QV_API ReferenceEmbedding generate_embedding_of_most_centered_face_image_flexibleInputPSize(
    const std::string& file_pathname, NetworkSession& sess,
    const ReferenceEmbeddingSettings& settings,
    const std::function<void(const std::string& info_msg)>& q_info_msg,
    const DecodeKey& efnet_decryption_matrix);

// What the single-face embedding needs besides the file, the session, the
// error lines and the unscrambling matrix.
struct SingleFaceEmbeddingSettings {
  std::vector<double> scales_for_pnet_list;  // one per output pair of the candidate network
  int input_img_width = 0;                   // the candidate network's input size
  int input_img_height = 0;
  int img_dim_for_Fnet = 112;  // side of the full-face network's input
  FixedCascadeTensors cascade;
  std::string brain_input_normed_112x112_RBG_BXYC_images_fNet;
  std::string normed_embeddings;
  // True: grey files are read as three equal channels; false: refused.
  bool include_BW_images = false;
  // The face box grows by this share of its width and of its height in all.
  double total_margin_ratio_when_input_to_fnet = 0.0;
  double stage_1_threshold = 0.6;
  double stage_2_threshold = 0.7;
  double stage_3_threshold = 0.7;
};

// Reads the image file, cuts the centred square of its shorter side, resizes
// it by area to the candidate network's input size, finds the faces there
// with the fixed-size cascade, takes the most central one (as above), crops
// it with its margin to the full-face network's input (bilinear) and returns
// the network's output times the unscrambling matrix: 128 values. A file that
// cannot be used gives one line to `q_err_msg_shutdown_trigger_tuple` (with
// the shutdown trigger false; texts as above) and nothing; no face gives
// nothing without a line. Throws std::invalid_argument for unusable settings
// before reading, std::runtime_error when a network fails.
QV_API std::optional<std::vector<double>> generate_embedding_of_single_face_image_fixedInputPSize(
    const std::string& file_pathname, NetworkSession& sess,
    const SingleFaceEmbeddingSettings& settings,
    const std::function<void(const std::string& err_msg, bool shutdown)>&
        q_err_msg_shutdown_trigger_tuple,
    const DecodeKey& fnet_decryption_matrix);

}  // namespace quorvane
