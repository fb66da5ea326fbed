#pragma once

// The face detection worker: loads the detection graph of the camera set-up
// in force (again whenever the set-up changes), then in every cycle takes at
// most one image, runs the cascade and the mouth check on it and puts one
// detection packet on the camera, verification or ID-creation queue.

#include <chrono>
#include <cstddef>
#include <opencv2/core/mat.hpp>
#include <string>
#include <vector>

#include "detection/cascade_nets.h"
#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::detection {

struct PromArgs {
  runtime::Queue<pipeline::CameraFrame>& q_RBGimage_PICAM;
  runtime::Queue<pipeline::CameraFrame>& q_RBGimage_USB;
  runtime::Queue<pipeline::VerificationImage>& q_RBGimage_REF;
  runtime::Queue<pipeline::EnrolmentImage>& q_RBGimageData_tuple_for_id_generation;
  const runtime::FlagCell& m_usb_cam_available_value;
  const runtime::FlagCell& m_picam_available_value;
  std::size_t max_packets_in_output_queue;  // the service passes 3
  const runtime::SettingsStore& DEC_m_settings_dict;
  int g_min_dim_for_o_m_net_b4_switch_to_large_image;  // 80
  bool g_use_full_size_display_image;                  // true
  int g_full_size_image_width_mono;                    // 640
  int g_full_size_image_height_mono;                   // 480
  int g_full_size_image_width_stereo;                  // 640
  int g_full_size_image_height_stereo;                 // 320
  runtime::Value DEC_g_PROM_mono_settings_dict;
  runtime::Value DEC_g_PROM_stereo_settings_dict;
  double scale_factor_for_pNet;                            // 0.709
  int g_mnet_in_img_height;                                // 24
  int g_mnet_in_img_width;                                 // 24
  int g_minimum_mouth_dim_for_mouth_detection;             // 18
  double g_side_to_mouth_width_ratio_for_mouth_detection;  // 0.1
  int g_display_image_compression_percentage;              // 99
  runtime::Queue<pipeline::DetectionPacket>& q_output_packet_from_PROM_to_EF_for_camera;
  runtime::Queue<pipeline::DetectionPacket>& q_output_packet_from_PROM_to_EF_for_verification;
  runtime::Queue<pipeline::DetectionPacket>& q_output_packet_from_PROM_to_EF_for_id_creation;
  double stage_1_threshold;              // 0.74
  double stage_2_threshold;              // 0.86
  double stage_3_threshold;              // 0.85
  double threshold_for_mouth_detection;  // 0.85
  const runtime::ModeCell& mode_value;
  // Raised once per cycle; the cell is atomic, so it needs no lock of its own.
  runtime::CounterCell& m_PROM_count_value;
  int interpolation_for_err_image;  // all four: area interpolation
  int interpolation_for_pre_rnet;
  int interpolation_for_pre_onet;
  int interpolation_for_pre_mnet;
  std::string g_cam_err_image_file_pathname;  // "Camera_error.jpg" beside the library
  std::string g_no_cam_image_file_pathname;   // "No_camera.jpg" beside the library
  // Not among the original arguments: the worker reports its errors here.
  runtime::Queue<std::string>& q_info_msg;
  // Wait before a graph that failed to load is tried again; tests shorten it.
  std::chrono::milliseconds graph_retry_wait{1000};
  // Times the fault lines; tests pass a clock of their own.
  runtime::Clock& clock = runtime::steady_clock();
};

void p_PROM(const PromArgs& args);

// The faces of one image for its packet (`packet.this_imgType` set): the
// cascade over `small` at the pyramid `scales`, the face selection, display
// coordinates against `large` and the mouth flags, with the face settings of
// the cycle's snapshot `settings`. Fills the packet's face fields.
void find_faces(const PromArgs& args, CascadeNets& nets, const std::vector<double>& scales,
                const cv::Mat& small, const cv::Mat& large, const runtime::Value& settings,
                pipeline::DetectionPacket& packet);

}  // namespace quorvane::detection
