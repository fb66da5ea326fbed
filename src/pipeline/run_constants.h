#pragma once

// The fixed values of one run of the service: sizes, thresholds, limits,
// queue bounds, ports and the ranges the parameters of run are tested
// against. No parameter, settings file or remote request changes them.

#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>

#include "pipeline/detection_pyramid.h"

namespace quorvane::pipeline {

// Switches.
inline constexpr bool g_rotate_eyes_only_images = true;
inline constexpr bool g_use_full_size_display_image = true;
inline constexpr bool g_need_to_delete_old_log_file_when_start = true;
inline constexpr bool g_need_to_save_log_to_file = true;
inline constexpr bool g_need_to_move_rejected_face_images = true;

// Interpolation modes of every resize the workers make.
inline constexpr int g_image_resize_interpolation_for_pre_rnet = cv::INTER_AREA;
inline constexpr int g_image_resize_interpolation_for_pre_onet = cv::INTER_AREA;
inline constexpr int g_image_resize_interpolation_for_pre_mnet = cv::INTER_AREA;
inline constexpr int g_image_resize_interpolation_for_err_image = cv::INTER_AREA;
inline constexpr int g_image_resize_interpolation_for_verification_server = cv::INTER_AREA;
inline constexpr int g_image_resize_interpolation_for_efnet = cv::INTER_AREA;

// Image sizes (pixels) and JPEG quality (percent).
inline constexpr int g_full_size_image_width_mono = 640;
inline constexpr int g_full_size_image_height_mono = 480;
inline constexpr int g_full_size_image_width_stereo = 640;
inline constexpr int g_full_size_image_height_stereo = 320;
inline constexpr int g_display_image_compression_percentage = 99;
inline constexpr int g_min_dim_for_o_m_net_b4_switch_to_large_image = 80;
inline constexpr int g_min_dim_for_ef_net_b4_switch_to_large_image = 112;
inline constexpr int g_mnet_in_img_height = 24;
inline constexpr int g_mnet_in_img_width = 24;
inline constexpr int g_sample_image_img_dim = 168;
inline constexpr double g_sample_image_top_margin_ratio = 0.2;
inline constexpr double g_sample_image_btm_margin_ratio = 0.2;
inline constexpr double g_sample_image_leftRight_margin_ratio = 0.2;
inline constexpr int g_max_ref_image_dim = 512;
inline constexpr int g_min_ref_image_dim = 320;
// A full-size three-channel reference image plus room for the request's JSON.
inline constexpr int g_max_received_packet_size =
    g_max_ref_image_dim * g_max_ref_image_dim * 3 + 1000;
static_assert(g_max_received_packet_size == 787432);

// Detection cascade and mouth network.
inline constexpr double g_scale_factor_for_pNet = pyramid_factor;
inline constexpr double g_stage_1_threshold = 0.74;
inline constexpr double g_stage_2_threshold = 0.86;
inline constexpr double g_stage_3_threshold = 0.85;
inline constexpr double g_threshold_for_mouth_detection = 0.85;
inline constexpr double g_side_to_mouth_width_ratio_for_mouth_detection = 0.1;
inline constexpr int g_minimum_mouth_dim_for_mouth_detection = 18;

// Tracking and enrolment.
inline constexpr double g_same_face_IOU_threshold = 0.6;
inline constexpr int g_max_reuse_embedding_count = 4;
inline constexpr int g_max_up_percent_for_registration = 15;
inline constexpr int g_max_down_percent_for_registration = -25;
inline constexpr int g_max_LR_angle_for_registration = 30;
inline constexpr int g_max_tilt_deg_for_registration = 30;

// Queue bounds (pipeline/queues.h turns each into its queue's bound and rule).
// How many camera frames, camera packets and frame packets may wait after the
// producer's put and the consumer's take: the consumers work only on the newest.
inline constexpr int g_max_no_img_in_output_queue_for_camera = 1;
inline constexpr int g_max_packets_in_PRO_output_queue = 3;
inline constexpr int g_max_no_pkg_in_input_queue_for_embedding_processor = 1;
// How many of their items the streams, the trigger-script jobs and the
// callback let wait; a newer one finds no room.
inline constexpr int g_max_no_img_in_input_queue_for_http_streaming_to_general = 2;
inline constexpr int g_max_no_img_in_input_queue_for_http_streaming_to_controller_app = 2;
inline constexpr int g_max_email_packet_processor_to_put_in_queue = 3;
inline constexpr int g_max_JSON_packet_processor_to_put_in_queue = 2;
inline constexpr int g_max_no_packet_buffer_for_callback_function = 3;
// One verification runs at a time; a second waits only behind one that timed out.
inline constexpr int g_max_verification_items_in_queue = 2;
// How many face-ID folder images may be on their way through enrolment at
// once, from their reading until they come back to the identification worker:
// each is a full-size image, so the size of an ID folder must not decide the
// memory the start-up takes. The enrolment queues hold that many.
inline constexpr int g_max_enrolment_images_in_flight = 8;
// A newer list replaces an older one, so older ones can go.
inline constexpr int g_max_script_lists_in_queue = 4;

// Ranges of the parameters of run.
inline constexpr int g_max_device_id_length = 10;
inline constexpr int g_min_GPIO_no = 2;
inline constexpr int g_max_GPIO_no = 27;
inline constexpr int g_max_max_num_of_faces_for_fast_mode = 6;
inline constexpr int g_max_max_num_of_faces_for_slow_mode = 4;
inline constexpr int g_min_max_delta_bbox_dim_percent = 0;
inline constexpr int g_max_max_delta_bbox_dim_percent = 100;
inline constexpr int g_min_delta_face_angle = 0;
inline constexpr int g_max_delta_face_angle = 100;
inline constexpr double g_min_cam_zoom_ratio = 0.5;
inline constexpr double g_max_cam_zoom_ratio = 2.0;
// A port outside these cannot be bound, so the verification server could never serve.
inline constexpr int g_min_verification_server_port_no = 1;
inline constexpr int g_max_verification_server_port_no = 65535;

// Network, time-outs, logging and keys.
inline constexpr int g_remote_instruction_listening_port = 7070;
inline constexpr int g_http_video_streaming_port_for_general = 9090;
inline constexpr int g_http_video_streaming_port_for_app = 5050;
inline constexpr int g_time_out_s = 10;
inline constexpr int g_sleep_duration_after_each_image_read_trial = 1;
inline constexpr int g_max_no_of_logs_to_store_in_log_list = 500;
inline constexpr int g_keybytes_len_in_bytes = 32;

// Destination of the UDP copy of each frame's results; the service sends none.
inline const std::optional<std::string> UDP_address_port = std::nullopt;

}  // namespace quorvane::pipeline
