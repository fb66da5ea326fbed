#pragma once

// The fixed settings of the face-detection cascade and the mouth check, and
// the display sizes, as one value each: the service's detection worker, the
// batch enrolment and the benchmark take them from here, so they run the
// cascade alike.

#include <opencv2/core/types.hpp>

#include "pipeline/run_constants.h"

namespace quorvane::pipeline {

struct CascadeSettings {
  double scale_factor_for_pNet;
  double stage_1_threshold;
  double stage_2_threshold;
  double stage_3_threshold;
  int interpolation_for_pre_rnet;
  int interpolation_for_pre_onet;
  // A box with a smaller side is cropped from the display image for the
  // output and mouth networks.
  int g_min_dim_for_o_m_net_b4_switch_to_large_image;
  int g_mnet_in_img_height;
  int g_mnet_in_img_width;
  int g_minimum_mouth_dim_for_mouth_detection;
  double g_side_to_mouth_width_ratio_for_mouth_detection;
  double threshold_for_mouth_detection;
  int interpolation_for_pre_mnet;
};

// The service's cascade settings, from the run constants.
constexpr CascadeSettings cascade_settings() {
  return {.scale_factor_for_pNet = g_scale_factor_for_pNet,
          .stage_1_threshold = g_stage_1_threshold,
          .stage_2_threshold = g_stage_2_threshold,
          .stage_3_threshold = g_stage_3_threshold,
          .interpolation_for_pre_rnet = g_image_resize_interpolation_for_pre_rnet,
          .interpolation_for_pre_onet = g_image_resize_interpolation_for_pre_onet,
          .g_min_dim_for_o_m_net_b4_switch_to_large_image =
              g_min_dim_for_o_m_net_b4_switch_to_large_image,
          .g_mnet_in_img_height = g_mnet_in_img_height,
          .g_mnet_in_img_width = g_mnet_in_img_width,
          .g_minimum_mouth_dim_for_mouth_detection = g_minimum_mouth_dim_for_mouth_detection,
          .g_side_to_mouth_width_ratio_for_mouth_detection =
              g_side_to_mouth_width_ratio_for_mouth_detection,
          .threshold_for_mouth_detection = g_threshold_for_mouth_detection,
          .interpolation_for_pre_mnet = g_image_resize_interpolation_for_pre_mnet};
}

// The size of the image shown and streamed, per camera set-up.
struct DisplaySizes {
  // False: the detection-size image is shown.
  bool g_use_full_size_display_image;
  cv::Size mono;
  cv::Size stereo;
};

// The service's display sizes, from the run constants.
inline DisplaySizes display_sizes() {
  return {g_use_full_size_display_image,
          {g_full_size_image_width_mono, g_full_size_image_height_mono},
          {g_full_size_image_width_stereo, g_full_size_image_height_stereo}};
}

}  // namespace quorvane::pipeline
