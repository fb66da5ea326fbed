#pragma once

// The keys under which the settings are stored, each spelled once here. The
// short spellings are part of settings.dat's format: never change one. Use the
// names; a misspelt name does not compile, a misspelt key would.

namespace quorvane::pipeline::key {

// Identity and keys.
inline constexpr char device_type[] = "tzgal";
inline constexpr char system_version_code[] = "maezi";
inline constexpr char brain_version_code[] = "khszj";
inline constexpr char cpu_serial_number[] = "bpgjq";
inline constexpr char device_key[] = "utzjh";
inline constexpr char key_length_in_bytes[] = "vldbd";
inline constexpr char device_id[] = "yfpoj";
inline constexpr char is_passkey_protected[] = "mlydq";
inline constexpr char passkey_key[] = "smdfw";

// Cameras, recognition and pins.
inline constexpr char cam_setup[] = "cam_setup";
inline constexpr char stereo_left_cam_type[] = "abiud";
inline constexpr char stereo_right_cam_type[] = "ncpvz";
inline constexpr char detect_conf_percent[] = "bjely";
inline constexpr char known_face_version[] = "kjidj";
inline constexpr char status_led_pin[] = "jaksz";
inline constexpr char shutdown_button_pin[] = "oxncd";
inline constexpr char idserver_address[] = "yrvpq";
inline constexpr char idserver_passkey[] = "tsmlc";
inline constexpr char idserver_passkey_key[] = "ibmmh";
inline constexpr char program_name[] = "eskjb";
inline constexpr char tracking_unknown_faces[] = "uqgxo";
inline constexpr char full_face_only[] = "fbstq";
inline constexpr char eyes_only[] = "kceax";
// Fast mode is the opposite of run's high-precision mode.
inline constexpr char fast_mode[] = "mekcn";
inline constexpr char max_faces_fast_mode[] = "urdpn";
inline constexpr char max_faces_high_precision_mode[] = "xlsit";

// Drawing switches.
inline constexpr char show_bbox[] = "ionlb";
inline constexpr char show_faceid[] = "yjaet";
inline constexpr char show_camid[] = "ooajy";
inline constexpr char show_fps[] = "hxdwp";
inline constexpr char show_measurements[] = "iecuo";
inline constexpr char show_positioning_guides[] = "ehegh";
inline constexpr char show_conf_percentage[] = "zuvmo";
inline constexpr char show_eye_symbol[] = "zabop";
inline constexpr char show_precision_mode[] = "igplx";

// Face box size limits, in pixels of the display-size frame.
inline constexpr char mono_min_bbox_width[] = "hupjh";
inline constexpr char mono_max_bbox_width[] = "zauze";
inline constexpr char mono_min_bbox_height[] = "apxcn";
inline constexpr char mono_max_bbox_height[] = "ylmet";
inline constexpr char stereo_left_min_bbox_width[] = "buorw";
inline constexpr char stereo_left_max_bbox_width[] = "mwnlx";
inline constexpr char stereo_left_min_bbox_height[] = "buwim";
inline constexpr char stereo_left_max_bbox_height[] = "ydvzy";
inline constexpr char stereo_right_min_bbox_width[] = "ojsox";
inline constexpr char stereo_right_max_bbox_width[] = "dxhrv";
inline constexpr char stereo_right_min_bbox_height[] = "ialai";
inline constexpr char stereo_right_max_bbox_height[] = "whvmd";

// The window inside which a face box must lie.
inline constexpr char mono_min_window_x[] = "uhfmu";
inline constexpr char mono_max_window_x[] = "koccr";
inline constexpr char mono_min_window_y[] = "fkwpf";
inline constexpr char mono_max_window_y[] = "imiqk";
inline constexpr char stereo_left_min_window_x[] = "rarxd";
inline constexpr char stereo_left_max_window_x[] = "cjmeu";
inline constexpr char stereo_left_min_window_y[] = "plnck";
inline constexpr char stereo_left_max_window_y[] = "defhb";
inline constexpr char stereo_right_min_window_x[] = "yqxwo";
inline constexpr char stereo_right_max_window_x[] = "juuav";
inline constexpr char stereo_right_min_window_y[] = "gnxbk";
inline constexpr char stereo_right_max_window_y[] = "yrepj";

// Stereo tests, services and zoom.
inline constexpr char stereo_max_delta_bbox_width_percent[] = "wmigv";
inline constexpr char stereo_max_delta_bbox_height_percent[] = "cajex";
inline constexpr char stereo_min_delta_face_angle[] = "udgwq";
inline constexpr char stereo_max_delta_face_angle[] = "sifbe";
inline constexpr char verification_server_mode[] = "wnsqw";
inline constexpr char verification_server_port[] = "mtmvo";
inline constexpr char verification_server_token[] = "coqen";
inline constexpr char video_streaming_enabled[] = "qcviq";
inline constexpr char camera_failures_before_no_cam[] = "fnqvm";
inline constexpr char usb_cam_zoom_ratio[] = "ovojl";
inline constexpr char picam_zoom_ratio[] = "bwnbl";

// The start stamps, written when stored settings are loaded.
inline constexpr char start_stamp_1[] = "wbdgu";
inline constexpr char start_stamp_2[] = "qrjfh";
inline constexpr char start_stamp_3[] = "fiimm";
inline constexpr char start_stamp_4[] = "gleub";
inline constexpr char start_stamp_5[] = "nnyea";
inline constexpr char start_stamp_6[] = "tywgs";

// The video-stream request (its own store).
inline constexpr char requester_address[] = "boagr";
inline constexpr char requester_code[] = "wdolf";
inline constexpr char video_request_time[] = "lrmvi";

}  // namespace quorvane::pipeline::key
