/*
 * Turns one reference image file into face data. It reads the file, detects faces with the pyramid
 * cascade and picks the most central face. It then uses the mouth network as a gate, which can end
 * the run with an empty result. Otherwise it cuts eye-region, full-face and sample crops and runs
 * the four embedding networks through the unscrambling runner with one shared key.
 * embed_reference_face holds everything after detection, so a caller that already has an image, a
 * box and its landmarks can use it directly.
 */
#include "enrolment/reference_embedding.h"

#include <array>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "analysis/network_runners.h"
#include "enrolment/reference_cascades.h"
#include "enrolment/reference_image.h"
#include "imaging/box_crops.h"
#include "imaging/eye_crops.h"
#include "imaging/mouth_squares.h"

namespace quorvane::enrolment {

namespace {

// Each embedding call feeds a batch of one crop, so only row 0 of the output is kept, read as
// doubles.
std::vector<double> only_row(const cv::Mat& embeddings) {
  const cv::Mat row = embeddings.row(0);
  return std::vector<double>(row.begin<double>(), row.end<double>());
}

// The mouth network's second score (mouth visible) for one raw 8-bit crop.
float mouth_score(analysis::GraphSession& sess, const cv::Mat& mouth_image,
                  const ReferenceEmbeddingSettings& s) {
  // A batch of one mouth crop, at the mouth network's stated height and width.
  const cv::Mat batch =
      detection::image_batch_feed({mouth_image}, s.mnet_in_img_height, s.mnet_in_img_width);
  const auto out = sess.run({{s.brain_input_unormed_24x24_RBG_BYXC_uint8_images_mNet, batch}},
                            {s.brain_bbox_conf_from_mNet});
  // The shape and type are checked before index 1 is read: exactly two 32-bit float values.
  if (out.at(0).total() != 2 || out.at(0).depth() != CV_32F)
    throw analysis::GraphError("output \"" + s.brain_bbox_conf_from_mNet +
                               "\" is not one row of two scores");
  return out.at(0).ptr<float>()[1];
}

}  // namespace

ReferenceFaceData embed_reference_face(const cv::Mat& image, const analysis::Box& best_bbox,
                                       const detection::SmallLandmarks& keypoints,
                                       analysis::GraphSession& sess,
                                       const ReferenceEmbeddingSettings& s,
                                       const DecodeKey& efnet_decryption_matrix) {
  // Landmarks are cut toward zero before they are used as pixels.
  const auto whole = [&](int i) { return std::trunc(static_cast<double>(keypoints[i])); };
  // Landmark indices (3, 8) and (4, 9) feed the mouth crop, and (0, 5) and (1, 6) feed the eye
  // crop. The two indices of each pair are five apart.
  const cv::Mat mouth_image = imaging::get_square_mouth_images_from_keypoints(
      image, whole(3), whole(8), whole(4), whole(9), s.mnet_in_img_width, s.mnet_in_img_height,
      s.side_to_mouth_width_ratio_for_mouth_detection, s.minimum_mouth_dim_for_mouth_detection,
      s.interpolation);
  // An empty mouth crop returns the empty result, so found() is false.
  if (mouth_image.empty()) return {};
  // A score below the threshold fails as well; a score equal to the threshold passes.
  if (mouth_score(sess, mouth_image, s) < static_cast<float>(s.threshold_for_mouth_detection))
    return {};

  // The box as four doubles, the form the margin-cropping helper takes.
  const std::array<double, 4> box{best_bbox.x1, best_bbox.y1, best_bbox.x2, best_bbox.y2};
  // Every embedding uses the same session and unscrambling key, and keeps only the first output
  // row.
  const auto embed = [&](const cv::Mat& crop, const std::string& input, const std::string& output) {
    return only_row(
        analysis::E_F_net_with_decryption({crop}, sess, input, output, efnet_decryption_matrix));
  };

  ReferenceFaceData data;
  cv::Mat eye_image;
  if (s.g_rotate_eyes_only_images)
    eye_image =
        imaging::get_eye_centered_rectangle_image_from_keypoints_with_reference_to_bbox_width(
            image, best_bbox.x2 - best_bbox.x1, s.const_eyesonly_margin_ratio_for_rotated_img,
            whole(0), whole(5), whole(1), whole(6), s.enet_in_img_width, s.enet_in_img_height,
            s.const_eyesonly_btm_portion_ratio_for_rotated_img);
  else
    eye_image = imaging::get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
        image, box, s.top_margin_ratio_for_input_to_enet, s.btm_margin_ratio_for_input_to_enet,
        s.leftRight_margin_ratio_for_input_to_enet, s.enet_in_img_width, s.enet_in_img_height,
        s.interpolation);
  // The eye-region embeddings are filled only when the crop exists. The full-face ones are always
  // computed, so found() can be true while both eye-region fields are empty.
  if (!eye_image.empty()) {
    data.heavy_enet_embedding = embed(eye_image, s.brain_input_normed_RBG_BYXC_images_heavy_enet,
                                      s.normalised_embeddings_heavy_enet);
    data.lite_enet_embedding = embed(eye_image, s.brain_input_normed_RBG_BYXC_images_lite_enet,
                                     s.normalised_embeddings_lite_enet);
  }

  const cv::Mat full_face_image =
      imaging::get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
          image, box, s.top_margin_ratio_for_input_to_fnet, s.btm_margin_ratio_for_input_to_fnet,
          s.leftRight_margin_ratio_for_input_to_fnet, s.fnet_in_img_width, s.fnet_in_img_height,
          s.interpolation);
  data.heavy_fnet_embedding =
      embed(full_face_image, s.brain_input_normed_RBG_BYXC_images_heavy_fnet,
            s.normalised_embeddings_heavy_fnet);
  data.lite_fnet_embedding = embed(full_face_image, s.brain_input_normed_RBG_BYXC_images_lite_fnet,
                                   s.normalised_embeddings_lite_fnet);

  // The sample crop is a square with sides of sample_image_img_dim.
  data.sample_image_RBG_YXC_uint8 =
      imaging::get_crop_and_resize_ratioMargined_rectByExpandReduceSides(
          image, box, s.sample_image_top_margin_ratio, s.sample_image_btm_margin_ratio,
          s.sample_image_leftRight_margin_ratio, s.sample_image_img_dim, s.sample_image_img_dim,
          s.interpolation);
  return data;
}

ReferenceFaceData generate_embedding_of_most_centered_face_image_flexibleInputPSize(
    const std::string& file_pathname, analysis::GraphSession& sess,
    const ReferenceEmbeddingSettings& s, runtime::Queue<std::string>& q_info_msg,
    const DecodeKey& efnet_decryption_matrix) {
  // The pyramid settings are checked before the file is read, so bad settings throw without
  // putting a line on the queue.
  check_pyramid(s.min_face_size, s.scale_factor_for_pnet);
  const auto input_image_BGR_uint8 =
      read_reference_image(file_pathname, s.include_BW_images,
                           [&](std::string line) { q_info_msg.put(std::move(line)); });
  if (!input_image_BGR_uint8) return {};

  const ReferenceFaces faces = flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
      sess, *input_image_BGR_uint8, s.min_face_size, s.scale_factor_for_pnet, s.cascade,
      s.stage_1_threshold, s.stage_2_threshold, s.stage_3_threshold);
  if (faces.boxes.empty()) return {};

  cv::Mat input_image_RBG_YXC_uint8;
  // Converted again here because the cascade converts its own copy internally and returns only
  // boxes.
  cv::cvtColor(*input_image_BGR_uint8, input_image_RBG_YXC_uint8, cv::COLOR_BGR2RGB);
  // With a single face the centre test is skipped. The same index selects the keypoints, because
  // row i belongs to box i.
  const std::size_t index = faces.boxes.size() > 1
                                ? most_centered_face(faces.boxes, input_image_RBG_YXC_uint8.size())
                                : 0;
  return embed_reference_face(input_image_RBG_YXC_uint8, faces.boxes[index], faces.keypoints[index],
                              sess, s, efnet_decryption_matrix);
}

}  // namespace quorvane::enrolment
