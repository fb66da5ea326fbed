/*
 * Turns one image file into one full-face embedding. It reads the file, takes its centred square
 * and resizes it to the candidate network's input size in RGB. It then runs the fixed-size cascade
 * and picks the face nearest the centre when several are found. That face is cropped with a margin
 * to the full-face network's size and embedded with the caller's matrix. Bad settings throw before
 * the file is read; a refused file or an image with no face gives std::nullopt.
 */
#include "enrolment/single_face_embedding.h"

#include <array>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "analysis/network_runners.h"
#include "enrolment/reference_cascades.h"
#include "enrolment/reference_image.h"
#include "imaging/box_crops.h"

namespace quorvane::enrolment {

// For 640 x 480 this gives x 80, y 0 and a 480 x 480 side. For 480 x 641 it gives y (641 - 480) /
// 2 = 80, leaving 81 rows below the window and 80 above.
cv::Rect centre_square(cv::Size size) {
  if (size.width > size.height)
    return {(size.width - size.height) / 2, 0, size.height, size.height};
  return {0, (size.height - size.width) / 2, size.width, size.width};
}

std::optional<std::vector<double>> generate_embedding_of_single_face_image_fixedInputPSize(
    const std::string& file_pathname, analysis::GraphSession& sess,
    const SingleFaceEmbeddingSettings& s,
    runtime::Queue<pipeline::ErrMsgShutdownTrigger>& q_err_msg_shutdown_trigger_tuple,
    const DecodeKey& fnet_decryption_matrix) {
  // These checks come before the file is read, so a bad setting fails at once rather than inside
  // the resize or the networks.
  if (s.input_img_width < 1 || s.input_img_height < 1 || s.img_dim_for_Fnet < 1)
    throw std::invalid_argument("the candidate or full-face network's input size is not positive");
  if (s.brain_input_normed_112x112_RBG_BXYC_images_fNet.empty() || s.normed_embeddings.empty())
    throw std::invalid_argument("a tensor name of the full-face network is empty");
  const auto input_image_BGR_uint8 =
      read_reference_image(file_pathname, s.include_BW_images, [&](std::string line) {
        q_err_msg_shutdown_trigger_tuple.put({std::move(line), false});
      });
  // A refused file ends here; its message has already gone to the queue through the callback
  // above.
  if (!input_image_BGR_uint8) return std::nullopt;

  cv::Mat resized_cropped_BGR_image;
  // Cropping to the square before resizing keeps faces from being stretched: a 640 x 480 image
  // becomes its middle 480 x 480 before scaling to the input size.
  cv::resize((*input_image_BGR_uint8)(centre_square(input_image_BGR_uint8->size())),
             resized_cropped_BGR_image, cv::Size(s.input_img_width, s.input_img_height), 0, 0,
             cv::INTER_AREA);
  cv::Mat resized_cropped_RBG_image;
  // The file is held as BGR, while the cascade and the crop below are given the RGB copy.
  cv::cvtColor(resized_cropped_BGR_image, resized_cropped_RBG_image, cv::COLOR_BGR2RGB);

  const ReferenceFaces faces = fixedInputPsize_PRO_net_for_reference_image_embedding_loading(
      resized_cropped_RBG_image, sess, s.scales_for_pnet_list, s.input_img_width,
      s.input_img_height, s.cascade, s.stage_1_threshold, s.stage_2_threshold, s.stage_3_threshold);
  if (faces.boxes.empty()) return std::nullopt;

  // most_centered_face is consulted only when there is a choice; a single box is taken as it is.
  const std::size_t index = faces.boxes.size() > 1
                                ? most_centered_face(faces.boxes, resized_cropped_RBG_image.size())
                                : 0;
  const analysis::Box& b = faces.boxes[index];
  const std::array<double, 4> best_bbox{b.x1, b.y1, b.x2, b.y2};
  const cv::Mat face = imaging::get_crop_and_resize_ratio_margined_image(
      resized_cropped_RBG_image, best_bbox, s.total_margin_ratio_when_input_to_fnet,
      s.img_dim_for_Fnet);
  // The plain runner and the product with the caller's matrix: the same
  // arithmetic as the service's runner with its bypass switch off.
  const cv::Mat batch_embeddings = analysis::E_F_net_with_decryption(
      {face}, sess, s.brain_input_normed_112x112_RBG_BXYC_images_fNet, s.normed_embeddings,
      fnet_decryption_matrix, false);
  // Only row 0 is read, since the batch held one face. begin<double> reads the row as 64-bit
  // floats.
  const cv::Mat row = batch_embeddings.row(0);
  return std::vector<double>(row.begin<double>(), row.end<double>());
}

}  // namespace quorvane::enrolment
