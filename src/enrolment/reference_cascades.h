#pragma once

// The two one-image detection cascades of the reference-image utilities. The
// pyramid cascade feeds each level of an image pyramid to a candidate network
// of flexible input size; the fixed-size cascade feeds the whole image once
// to a candidate network that computes its own pyramid. Both go on through the
// detection worker's stage helpers, with every crop resized by area.

#include <opencv2/core/mat.hpp>
#include <vector>

#include "analysis/box.h"
#include "analysis/graph_session.h"
#include "detection/cascade_stages.h"
#include "quorvane/reference_embedding.h"

namespace quorvane::enrolment {

// Faces best first; row i of the landmarks belongs to box i (the fixed-size
// cascade leaves them empty).
struct ReferenceFaces {
  analysis::Boxes boxes;
  std::vector<detection::SmallLandmarks> keypoints;
};

// Pixel size of the pyramid level at `scale`: each side times the scale, its
// fraction cut off.
cv::Size level_size(cv::Size image, double scale);

// The candidate network's input for one level of `image_RBG` (8-bit R, G, B):
// resized by area, normalised to (v - 127.5) * 0.0078125, with a batch axis
// and rows and columns swapped: 1 x width x height x 3, doubles.
cv::Mat level_feed(const cv::Mat& image_RBG, double scale);

// Throws std::invalid_argument unless min_face_size >= 1 and 0 < factor < 1:
// otherwise the level loop would divide by zero or never end.
void check_pyramid(int min_face_size, double scale_factor_for_pnet);

ReferenceFaces flexibleInputPsize_PRO_net_for_reference_image_embedding_loading(
    analysis::GraphSession& sess, const cv::Mat& input_image_BGR_YXC_uint8, int min_face_size,
    double scale_factor_for_pnet, const FlexibleCascadeTensors& tensors, double stage_1_threshold,
    double stage_2_threshold, double stage_3_threshold);

ReferenceFaces fixedInputPsize_PRO_net_for_reference_image_embedding_loading(
    const cv::Mat& corrected_size_input_image_RBG_uint8, analysis::GraphSession& sess,
    const std::vector<double>& scales_for_pnet_list, int input_img_width, int input_img_height,
    const FixedCascadeTensors& tensors, double stage_1_threshold, double stage_2_threshold,
    double stage_3_threshold);

}  // namespace quorvane::enrolment
