/*
 * Runs the two one-image face detection cascades over a graph session. Each one checks the image
 * and every tensor name before any network runs, then gathers candidate maps, merges them with the
 * first threshold, and hands them to refine_and_output for the second and third stages. The
 * pyramid variant converts B, G, R to R, G, B and builds one normalised, transposed feed per
 * scale, running the candidate network once per level. The fixed-size variant feeds the raw image
 * once and gets one map per output pair, then drops the landmarks.
 */
#include "enrolment/reference_cascades.h"

#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "enrolment/session_cascade.h"

namespace quorvane::enrolment {

namespace {

void check_image(const cv::Mat& image, const char* what) {
  // Refuses anything but 8-bit three-channel data, and empty Mats as well; both cases give the
  // same message.
  if (image.type() != CV_8UC3 || image.empty())
    throw std::invalid_argument(std::string(what) + " is not an 8-bit image of three channels");
}

// Takes pointers so that the list can name fields of a tensors struct, including array elements,
// without copying the strings.
void check_names(std::initializer_list<const std::string*> names) {
  for (const std::string* name : names)
    if (name->empty()) throw std::invalid_argument("a tensor name of the cascade is empty");
}

// Shared tail of both cascades. pad_size is passed on to output_stage: it is the image's own size
// for the pyramid cascade and the stated input size for the fixed one.
ReferenceFaces refine_and_output(detection::CascadeNets& nets, const cv::Mat& image_RBG,
                                 cv::Size pad_size, const analysis::Boxes& candidates,
                                 double stage_2_threshold, double stage_3_threshold) {
  const analysis::Boxes refined =
      detection::refine_stage(nets, image_RBG, candidates, stage_2_threshold, cv::INTER_AREA);
  auto out = detection::output_stage(nets, image_RBG, pad_size, refined, stage_3_threshold,
                                     cv::INTER_AREA);
  return {std::move(out.boxes), std::move(out.landmarks)};
}

}  // namespace

cv::Size level_size(cv::Size image, double scale) {
  // Each side is truncated toward zero. For example, 641x480 at scale 0.5 gives 320x240.
  return {static_cast<int>(image.width * scale), static_cast<int>(image.height * scale)};
}

cv::Mat level_feed(const cv::Mat& image_RBG, double scale) {
  const cv::Size size = level_size(image_RBG.size(), scale);
  cv::Mat resized;
  cv::resize(image_RBG, resized, size, 0, 0, cv::INTER_AREA);
  // Rows and columns swap here: the candidate network takes the level
  // transposed, element [0][x][y][c] for row y, column x.
  const int sizes[4] = {1, size.width, size.height, 3};
  cv::Mat feed(4, sizes, CV_64F);
  // plane views feed's buffer as a matrix of width rows by height columns with three double
  // channels. normed is height x width, so its transpose matches plane's size and type exactly and
  // is written straight into feed. With any mismatch, transpose would allocate a new buffer and
  // feed would stay unfilled.
  cv::Mat plane(size.width, size.height, CV_64FC3, feed.ptr<double>());
  cv::Mat normed;
  // Scale 1/128 and offset -127.5/128: 0 maps to -0.99609375 and 255 to 0.99609375. convertTo
  // keeps the three channels and changes only the depth to double.
  resized.convertTo(normed, CV_64F, 0.0078125, -127.5 * 0.0078125);
  cv::transpose(normed, plane);
  return feed;
}

void check_pyramid(int min_face_size, double scale_factor_for_pnet) {
  if (min_face_size < 1)
    throw std::invalid_argument("the minimum face size " + std::to_string(min_face_size) +
                                " is not a positive number of pixels");
  // Written as a negated conjunction so that a NaN factor fails too.
  if (!(scale_factor_for_pnet > 0.0 && scale_factor_for_pnet < 1.0))
    throw std::invalid_argument("the pyramid's scale factor " +
                                std::to_string(scale_factor_for_pnet) +
                                " does not lie between 0 and 1");
}

ReferenceFaces flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
    analysis::GraphSession& sess, const cv::Mat& input_image_BGR_YXC_uint8, int min_face_size,
    double scale_factor_for_pnet, const FlexibleCascadeTensors& t, double stage_1_threshold,
    double stage_2_threshold, double stage_3_threshold) {
  // All checks come before the colour conversion, so bad input never reaches a network.
  check_image(input_image_BGR_YXC_uint8, "the cascade's image");
  check_pyramid(min_face_size, scale_factor_for_pnet);
  check_names(
      {&t.brain_input_normed_RBG_BXYC_images_pNet, &t.brain_input_normed_24x24_RBG_BXYC_images_rNet,
       &t.brain_input_normed_48x48_RBG_BXYC_images_oNet, &t.brain_bbox_conf_coor_from_pNet[0],
       &t.brain_bbox_conf_coor_from_pNet[1], &t.brain_bbox_conf_coor_from_rNet[0],
       &t.brain_bbox_conf_coor_from_rNet[1], &t.brain_bbox_conf_coor_landmarks_from_oNet[0],
       &t.brain_bbox_conf_coor_landmarks_from_oNet[1],
       &t.brain_bbox_conf_coor_landmarks_from_oNet[2]});
  cv::Mat input_image_RBG_YXC_uint8;
  // The cascade takes B, G, R input and works on this R, G, B copy, both for the pyramid feeds and
  // for the later crops.
  cv::cvtColor(input_image_BGR_YXC_uint8, input_image_RBG_YXC_uint8, cv::COLOR_BGR2RGB);

  const std::vector<double> scales_for_pnet_list =
      detection::pnet_scales(min_face_size, input_image_RBG_YXC_uint8.cols,
                             input_image_RBG_YXC_uint8.rows, scale_factor_for_pnet);
  std::vector<cv::Mat> feeds;
  for (double scale : scales_for_pnet_list)
    feeds.push_back(level_feed(input_image_RBG_YXC_uint8, scale));

  // The single candidate output pair is wrapped in a list because session_cascade takes one pair
  // per scale.
  const auto nets =
      session_cascade(sess, {.pnet_input = t.brain_input_normed_RBG_BXYC_images_pNet,
                             .pnet_outputs = {t.brain_bbox_conf_coor_from_pNet},
                             .rnet_input = t.brain_input_normed_24x24_RBG_BXYC_images_rNet,
                             .rnet_outputs = t.brain_bbox_conf_coor_from_rNet,
                             .onet_input = t.brain_input_normed_48x48_RBG_BXYC_images_oNet,
                             .onet_outputs = t.brain_bbox_conf_coor_landmarks_from_oNet});
  // One run per level, each at its own size.
  std::vector<detection::CandidateMaps> levels;
  // Each run feeds one level, so only the first map it returns is kept; at(0) throws if a run
  // returns none.
  for (const cv::Mat& feed : feeds) levels.push_back(nets->candidate_maps(feed).at(0));

  const analysis::Boxes candidates =
      detection::merge_candidate_levels(levels, scales_for_pnet_list, stage_1_threshold);
  return refine_and_output(*nets, input_image_RBG_YXC_uint8, input_image_RBG_YXC_uint8.size(),
                           candidates, stage_2_threshold, stage_3_threshold);
}

ReferenceFaces fixedInputPsize_PRO_net_for_reference_image_embedding_loading(
    const cv::Mat& corrected_size_input_image_RBG_uint8, analysis::GraphSession& sess,
    const std::vector<double>& scales_for_pnet_list, int input_img_width, int input_img_height,
    const FixedCascadeTensors& t, double stage_1_threshold, double stage_2_threshold,
    double stage_3_threshold) {
  check_image(corrected_size_input_image_RBG_uint8, "the cascade's image");
  // The stated size is checked on its own, because the image's real size is not compared with it.
  if (input_img_width < 1 || input_img_height < 1)
    throw std::invalid_argument("the stated input size is not positive");
  check_names({&t.brain_input_unormed_RBG_BYXC_uint8_images_pNet,
               &t.brain_input_normed_24x24_RBG_BXYC_images_rNet,
               &t.brain_input_normed_48x48_RBG_BXYC_images_oNet,
               &t.brain_bbox_conf_coor_from_rNet[0], &t.brain_bbox_conf_coor_from_rNet[1],
               &t.brain_bbox_conf_coor_landmarks_from_oNet[0],
               &t.brain_bbox_conf_coor_landmarks_from_oNet[1],
               &t.brain_bbox_conf_coor_landmarks_from_oNet[2]});
  for (const auto& [conf, coor] : t.brain_bbox_conf_coor_list_byScales_from_pNet)
    check_names({&conf, &coor});
  // More output pairs than scales is refused; fewer pairs pass this check.
  if (t.brain_bbox_conf_coor_list_byScales_from_pNet.size() > scales_for_pnet_list.size())
    throw std::invalid_argument("the candidate network has more outputs than there are scales");

  const auto nets =
      session_cascade(sess, {.pnet_input = t.brain_input_unormed_RBG_BYXC_uint8_images_pNet,
                             .pnet_outputs = t.brain_bbox_conf_coor_list_byScales_from_pNet,
                             .rnet_input = t.brain_input_normed_24x24_RBG_BXYC_images_rNet,
                             .rnet_outputs = t.brain_bbox_conf_coor_from_rNet,
                             .onet_input = t.brain_input_normed_48x48_RBG_BXYC_images_oNet,
                             .onet_outputs = t.brain_bbox_conf_coor_landmarks_from_oNet});
  // The raw 8-bit image, once, with a batch axis.
  const auto levels =
      nets->candidate_maps(detection::image_feed(corrected_size_input_image_RBG_uint8));
  const analysis::Boxes candidates =
      detection::merge_candidate_levels(levels, scales_for_pnet_list, stage_1_threshold);
  ReferenceFaces faces = refine_and_output(*nets, corrected_size_input_image_RBG_uint8,
                                           cv::Size(input_img_width, input_img_height), candidates,
                                           stage_2_threshold, stage_3_threshold);
  // Landmarks are cleared, so callers of the fixed-size cascade get boxes only.
  faces.keypoints.clear();
  return faces;
}

}  // namespace quorvane::enrolment
