#pragma once

// The readable names under which the controller application sees the stored
// settings keys, for the settings download and the upload.

#include <array>
#include <cstddef>
#include <string_view>

namespace quorvane::remote {

struct SettingsMember {
  std::string_view member;
  std::string_view key;
};

// The 54 settings members of a settings download, in reply order.
inline constexpr std::array<SettingsMember, 54> DOWNLOAD_SETTINGS_MEMBERS = {{
    {"device_id", "yfpoj"},
    {"is_passkey_protected", "mlydq"},
    {"cam_setup", "cam_setup"},
    {"stereo_left_cam_type", "abiud"},
    {"stereo_right_cam_type", "ncpvz"},
    {"detect_conf_percent", "bjely"},
    {"known_face_version", "kjidj"},
    {"status_pin_no", "jaksz"},
    {"shutdown_pin_no", "oxncd"},
    {"idserver_ipaddress", "yrvpq"},
    {"idserver_passKey", "tsmlc"},
    {"program_name", "eskjb"},
    {"tracking_unknown_faces", "uqgxo"},
    {"show_bbox", "ionlb"},
    {"show_faceid", "yjaet"},
    {"show_camid", "ooajy"},
    {"show_fps", "hxdwp"},
    {"show_measurements", "iecuo"},
    {"show_positioning_guides", "ehegh"},
    {"mono_cam_min_bbox_width_pix", "hupjh"},
    {"mono_cam_max_bbox_width_pix", "zauze"},
    {"mono_cam_min_bbox_height_pix", "apxcn"},
    {"mono_cam_max_bbox_height_pix", "ylmet"},
    {"stereo_left_cam_min_bbox_width_pix", "buorw"},
    {"stereo_left_cam_max_bbox_width_pix", "mwnlx"},
    {"stereo_left_cam_min_bbox_height_pix", "buwim"},
    {"stereo_left_cam_max_bbox_height_pix", "ydvzy"},
    {"stereo_right_cam_min_bbox_width_pix", "ojsox"},
    {"stereo_right_cam_max_bbox_width_pix", "dxhrv"},
    {"stereo_right_cam_min_bbox_height_pix", "ialai"},
    {"stereo_right_cam_max_bbox_height_pix", "whvmd"},
    {"mono_cam_min_bbox_window_x_pix", "uhfmu"},
    {"mono_cam_max_bbox_window_x_pix", "koccr"},
    {"mono_cam_min_bbox_window_y_pix", "fkwpf"},
    {"mono_cam_max_bbox_window_y_pix", "imiqk"},
    {"stereo_left_cam_min_bbox_window_x_pix", "rarxd"},
    {"stereo_left_cam_max_bbox_window_x_pix", "cjmeu"},
    {"stereo_left_cam_min_bbox_window_y_pix", "plnck"},
    {"stereo_left_cam_max_bbox_window_y_pix", "defhb"},
    {"stereo_right_cam_min_bbox_window_x_pix", "yqxwo"},
    {"stereo_right_cam_max_bbox_window_x_pix", "juuav"},
    {"stereo_right_cam_min_bbox_window_y_pix", "gnxbk"},
    {"stereo_right_cam_max_bbox_window_y_pix", "yrepj"},
    {"stereo_cam_max_delta_bbox_width_percent", "wmigv"},
    {"stereo_cam_max_delta_bbox_height_percent", "cajex"},
    {"stereo_cam_min_delta_face_angle", "udgwq"},
    {"stereo_cam_max_delta_face_angle", "sifbe"},
    {"in_verification_server_mode", "wnsqw"},
    {"verification_server_port_no", "mtmvo"},
    {"verification_server_token", "coqen"},
    {"enable_video_streaming", "qcviq"},
    {"no_of_camera_read_failures_before_switch_to_no_cam", "fnqvm"},
    {"mono_usb_cam_zoom_ratio", "ovojl"},
    {"mono_picam_cam_zoom_ratio", "bwnbl"},
}};

// The settings fields of an upload in the order they are read; the program
// name, read from inside "program", is handled on its own and is not listed.
// The first three keep their value when the member is the empty text.
inline constexpr std::array<SettingsMember, 50> UPLOAD_SETTINGS_MEMBERS = {{
    {"cam_setup", "cam_setup"},
    {"stereo_left_cam_type", "abiud"},
    {"stereo_right_cam_type", "ncpvz"},
    {"detect_conf_percent", "bjely"},
    {"known_face_version", "kjidj"},
    {"status_pin_no", "jaksz"},
    {"shutdown_pin_no", "oxncd"},
    {"idserver_ipaddress", "yrvpq"},
    {"tracking_unknown_faces", "uqgxo"},
    {"show_bbox", "ionlb"},
    {"show_faceid", "yjaet"},
    {"show_camid", "ooajy"},
    {"show_fps", "hxdwp"},
    {"show_measurements", "iecuo"},
    {"show_positioning_guides", "ehegh"},
    {"mono_cam_min_bbox_width_pix", "hupjh"},
    {"mono_cam_max_bbox_width_pix", "zauze"},
    {"mono_cam_min_bbox_height_pix", "apxcn"},
    {"mono_cam_max_bbox_height_pix", "ylmet"},
    {"mono_cam_min_bbox_window_x_pix", "uhfmu"},
    {"mono_cam_max_bbox_window_x_pix", "koccr"},
    {"mono_cam_min_bbox_window_y_pix", "fkwpf"},
    {"mono_cam_max_bbox_window_y_pix", "imiqk"},
    {"stereo_left_cam_min_bbox_width_pix", "buorw"},
    {"stereo_left_cam_max_bbox_width_pix", "mwnlx"},
    {"stereo_left_cam_min_bbox_height_pix", "buwim"},
    {"stereo_left_cam_max_bbox_height_pix", "ydvzy"},
    {"stereo_right_cam_min_bbox_width_pix", "ojsox"},
    {"stereo_right_cam_max_bbox_width_pix", "dxhrv"},
    {"stereo_right_cam_min_bbox_height_pix", "ialai"},
    {"stereo_right_cam_max_bbox_height_pix", "whvmd"},
    {"stereo_left_cam_min_bbox_window_x_pix", "rarxd"},
    {"stereo_left_cam_max_bbox_window_x_pix", "cjmeu"},
    {"stereo_left_cam_min_bbox_window_y_pix", "plnck"},
    {"stereo_left_cam_max_bbox_window_y_pix", "defhb"},
    {"stereo_right_cam_min_bbox_window_x_pix", "yqxwo"},
    {"stereo_right_cam_max_bbox_window_x_pix", "juuav"},
    {"stereo_right_cam_min_bbox_window_y_pix", "gnxbk"},
    {"stereo_right_cam_max_bbox_window_y_pix", "yrepj"},
    {"stereo_cam_max_delta_bbox_width_percent", "wmigv"},
    {"stereo_cam_max_delta_bbox_height_percent", "cajex"},
    {"stereo_cam_min_delta_face_angle", "udgwq"},
    {"stereo_cam_max_delta_face_angle", "sifbe"},
    {"mono_usb_cam_zoom_ratio", "ovojl"},
    {"mono_picam_cam_zoom_ratio", "bwnbl"},
    {"in_verification_server_mode", "wnsqw"},
    {"verification_server_port_no", "mtmvo"},
    {"verification_server_token", "coqen"},
    {"enable_video_streaming", "qcviq"},
    {"no_of_camera_read_failures_before_switch_to_no_cam", "fnqvm"},
}};

// How many leading upload members skip the empty text.
inline constexpr std::size_t UPLOAD_MEMBERS_KEEPING_EMPTY_TEXT = 3;

}  // namespace quorvane::remote
