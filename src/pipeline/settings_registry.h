#pragma once

// Every fact about each setting, one row per setting: the stored key, the kind
// and range of value it takes, run's default, the name the controller
// application knows it by and where the upload reads it, run's parameter for
// it and when that is applied. The defaults, run's checks, the stored-value and
// upload rules, the member tables and the override groups are all derived from
// these rows, so a fact is written once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pipeline/run_constants.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"
#include "runtime/settings_store.h"

namespace quorvane::pipeline {

enum class SettingKind {
  Any,       // no rule: whatever is stored stays
  Integer,   // an integer (signed or unsigned), within the bounds when there are any
  Number,    // a finite integer or floating-point number, within the bounds when there are any
  Boolean,   // a truth value
  Text,      // UTF-8 text
  Choice,    // one of the row's choices
  DeviceId,  // UTF-8 text whose length in characters is within the bounds
  KeyBytes,  // g_keybytes_len_in_bytes bytes of key material
};

struct Bounds {
  double lower = 0;
  double upper = 0;
  // Whether run's message shows the bounds as integers ("0 and 100") rather
  // than as floating-point numbers ("0.5 and 2.0").
  bool whole = true;
};

// run's default of a setting: a fixed value, or one that run fixes at start.
struct SettingDefault {
  enum class Source {
    None,  // nothing is written before a worker writes it
    Null,
    Boolean,
    Integer,
    Number,
    Text,
    CpuSerial,         // the board's CPU serial text
    DeviceKey,         // the device key derived from it
    RequesterAddress,  // the built-in placeholder address of the video-stream request
    RequesterCode,     // the built-in code of the video-stream request
  };
  Source source = Source::None;
  bool boolean = false;
  std::int64_t integer = 0;
  double number = 0;
  std::string_view text = {};
};

constexpr SettingDefault null_default() {
  return {SettingDefault::Source::Null};
}
constexpr SettingDefault flag(bool value) {
  return {.source = SettingDefault::Source::Boolean, .boolean = value};
}
constexpr SettingDefault whole(std::int64_t value) {
  return {.source = SettingDefault::Source::Integer, .integer = value};
}
constexpr SettingDefault number(double value) {
  return {.source = SettingDefault::Source::Number, .number = value};
}
constexpr SettingDefault text(std::string_view value) {
  return {.source = SettingDefault::Source::Text, .text = value};
}
constexpr SettingDefault from_start(SettingDefault::Source source) {
  return {.source = source};
}

enum class SettingStore { Settings, VideoRequest };

struct Setting {
  const char* key;
  SettingKind kind = SettingKind::Any;
  bool nullable = false;  // null (none) is also taken
  std::optional<Bounds> bounds = {};
  std::span<const std::string_view> choices = {};
  SettingDefault default_value = {};
  SettingStore store = SettingStore::Settings;
  // The controller application's name; members appear in the settings
  // download in row order.
  std::string_view member = {};
  // The place among the settings the upload reads in one loop; -1 for none
  // (the upload reads the device id, passkey fields and program name apart).
  int upload_position = -1;
  // An upload's empty text leaves the setting as it is.
  bool upload_skips_empty_text = false;
  // run's parameter, applied over the stored value in override group 1 or 2.
  std::string_view parameter = {};
  int override_group = 0;
  bool parameter_negated = false;  // the stored value is the parameter's opposite
  // The parameter's name in run's kind message, where it is not `parameter`.
  std::string_view parameter_type_name = {};
  // The name in messages of a setting with neither member nor parameter.
  std::string_view label = {};
};

// Two settings that must not clash. run refuses both parameters of a
// clashing pair; the start overrides refuse the one given against the live
// other; a stored or uploaded clash keeps the live values.
struct SettingPair {
  const char* first;
  const char* second;
  // Whether the two values clash.
  bool (*clash)(const runtime::Value& first, const runtime::Value& second);
  std::string_view parameter_message;
  std::string_view first_override_message;
  std::string_view second_override_message;
};

bool same_value(const runtime::Value& first, const runtime::Value& second);
bool both_true(const runtime::Value& first, const runtime::Value& second);
bool first_above(const runtime::Value& first, const runtime::Value& second);

inline constexpr std::array<std::string_view, 4> CAM_SETUPS = {
    CAM_SETUP_MONO_PICAM, CAM_SETUP_MONO_USB, CAM_SETUP_STEREO_USB_PICAM, CAM_SETUP_NOCAM};
inline constexpr std::array<std::string_view, 2> STEREO_CAM_TYPES = {"USB", "PICAM"};

namespace registry_detail {
using Kind = SettingKind;
using Source = SettingDefault::Source;
inline constexpr Bounds pins{g_min_GPIO_no, g_max_GPIO_no};
inline constexpr Bounds percent{0, 100};
inline constexpr Bounds bbox_delta{g_min_max_delta_bbox_dim_percent,
                                   g_max_max_delta_bbox_dim_percent};
inline constexpr Bounds face_angle{g_min_delta_face_angle, g_max_delta_face_angle};
inline constexpr Bounds zoom{g_min_cam_zoom_ratio, g_max_cam_zoom_ratio, false};
inline constexpr int min_bbox = 48;
inline constexpr int window_margin = 3;
}  // namespace registry_detail

// Rows in the order run writes the defaults (and settings.dat keeps them).
inline constexpr auto SETTINGS = [] {
  using namespace registry_detail;
  using namespace key;
  return std::array<Setting, 79>{{
      // Identity and keys.
      {.key = device_type, .kind = Kind::Integer, .default_value = whole(1)},
      {.key = system_version_code, .kind = Kind::Integer, .default_value = whole(2)},
      {.key = brain_version_code, .kind = Kind::Integer, .default_value = whole(1)},
      {.key = cpu_serial_number,
       .kind = Kind::Text,
       .default_value = from_start(Source::CpuSerial),
       .label = "cpu_serial_no"},
      {.key = device_key,
       .kind = Kind::KeyBytes,
       .default_value = from_start(Source::DeviceKey),
       .label = "device key"},
      {.key = key_length_in_bytes,
       .kind = Kind::Integer,
       .default_value = whole(g_keybytes_len_in_bytes)},
      {.key = device_id,
       .kind = Kind::DeviceId,
       .bounds = Bounds{1, g_max_device_id_length},
       .default_value = text("HTD555"),
       .member = "device_id",
       .parameter = "device_id",
       .override_group = 1},
      {.key = is_passkey_protected,
       .kind = Kind::Boolean,
       .nullable = true,
       .default_value = flag(false),
       .member = "is_passkey_protected"},
      {.key = passkey_key,
       .kind = Kind::KeyBytes,
       .nullable = true,
       .default_value = null_default(),
       .label = "passkey key"},

      // Cameras, recognition and pins.
      {.key = cam_setup,
       .kind = Kind::Choice,
       .choices = CAM_SETUPS,
       .default_value = text(CAM_SETUP_MONO_PICAM),
       .member = "cam_setup",
       .upload_position = 0,
       .upload_skips_empty_text = true,
       .parameter = "cam_setup",
       .override_group = 1},
      {.key = stereo_left_cam_type,
       .kind = Kind::Choice,
       .choices = STEREO_CAM_TYPES,
       .default_value = text("USB"),
       .member = "stereo_left_cam_type",
       .upload_position = 1,
       .upload_skips_empty_text = true,
       .parameter = "stereo_left_cam_type",
       .override_group = 1},
      {.key = stereo_right_cam_type,
       .kind = Kind::Choice,
       .choices = STEREO_CAM_TYPES,
       .default_value = text("PICAM"),
       .member = "stereo_right_cam_type",
       .upload_position = 2,
       .upload_skips_empty_text = true,
       .parameter = "stereo_right_cam_type",
       .override_group = 1},
      {.key = detect_conf_percent,
       .kind = Kind::Number,
       .bounds = percent,
       .default_value = whole(95),
       .member = "detect_conf_percent",
       .upload_position = 3,
       .parameter = "detect_conf_percent",
       .override_group = 1},
      {.key = known_face_version,
       .kind = Kind::Text,
       .default_value = text(""),
       .member = "known_face_version",
       .upload_position = 4},
      {.key = status_led_pin,
       .kind = Kind::Integer,
       .bounds = pins,
       .default_value = whole(19),
       .member = "status_pin_no",
       .upload_position = 5,
       .parameter = "status_pin_num",
       .override_group = 1},
      {.key = shutdown_button_pin,
       .kind = Kind::Integer,
       .bounds = pins,
       .default_value = whole(26),
       .member = "shutdown_pin_no",
       .upload_position = 6,
       .parameter = "shutdown_pin_num",
       .override_group = 1},
      {.key = idserver_address,
       .kind = Kind::Text,
       .default_value = text(""),
       .member = "idserver_ipaddress",
       .upload_position = 7},
      {.key = idserver_passkey,
       .kind = Kind::Text,
       .nullable = true,
       .default_value = text(""),
       .member = "idserver_passKey"},
      {.key = idserver_passkey_key,
       .kind = Kind::KeyBytes,
       .nullable = true,
       .default_value = null_default(),
       .label = "ID-server passkey key"},
      {.key = program_name,
       .kind = Kind::Text,
       .nullable = true,
       .default_value = text(""),
       .member = "program_name"},
      {.key = tracking_unknown_faces,
       .kind = Kind::Boolean,
       .default_value = flag(false),
       .member = "tracking_unknown_faces",
       .upload_position = 8},
      {.key = full_face_only,
       .kind = Kind::Boolean,
       .default_value = flag(false),
       .parameter = "full_face_only",
       .override_group = 1},
      {.key = eyes_only,
       .kind = Kind::Boolean,
       .default_value = flag(false),
       .parameter = "eyes_only",
       .override_group = 1},
      {.key = fast_mode,
       .kind = Kind::Boolean,
       .default_value = flag(true),
       .parameter = "high_precision_mode",
       .override_group = 2,
       .parameter_negated = true},
      {.key = max_faces_fast_mode,
       .kind = Kind::Integer,
       .bounds = Bounds{1, g_max_max_num_of_faces_for_fast_mode},
       .default_value = whole(6),
       .parameter = "max_num_for_std_mode",
       .override_group = 2},
      {.key = max_faces_high_precision_mode,
       .kind = Kind::Integer,
       .bounds = Bounds{1, g_max_max_num_of_faces_for_slow_mode},
       .default_value = whole(4),
       .parameter = "max_num_for_hp_mode",
       .override_group = 2},

      // Drawing switches.
      {.key = show_bbox,
       .kind = Kind::Boolean,
       .default_value = flag(true),
       .member = "show_bbox",
       .upload_position = 9,
       .parameter = "show_bbox",
       .override_group = 2},
      {.key = show_faceid,
       .kind = Kind::Boolean,
       .default_value = flag(true),
       .member = "show_faceid",
       .upload_position = 10,
       .parameter = "show_faceid",
       .override_group = 2},
      {.key = show_camid,
       .kind = Kind::Boolean,
       .default_value = flag(true),
       .member = "show_camid",
       .upload_position = 11,
       .parameter = "show_camid",
       .override_group = 2},
      {.key = show_fps,
       .kind = Kind::Boolean,
       .default_value = flag(true),
       .member = "show_fps",
       .upload_position = 12,
       .parameter = "show_fps",
       .override_group = 2},
      {.key = show_measurements,
       .kind = Kind::Boolean,
       .default_value = flag(true),
       .member = "show_measurements",
       .upload_position = 13,
       .parameter = "show_measurements",
       .override_group = 2},
      {.key = show_positioning_guides,
       .kind = Kind::Boolean,
       .default_value = flag(false),
       .member = "show_positioning_guides",
       .upload_position = 14,
       .parameter = "show_positioning_guides",
       .override_group = 2},
      {.key = show_conf_percentage,
       .kind = Kind::Boolean,
       .default_value = flag(true),
       .parameter = "show_conf_percentage",
       .override_group = 2},
      {.key = show_eye_symbol, .kind = Kind::Boolean, .default_value = flag(false)},
      {.key = show_precision_mode,
       .kind = Kind::Boolean,
       .default_value = flag(true),
       .parameter = "show_precision_mode",
       .override_group = 2},

      // Face box size limits; the largest box is as wide as the frame is high.
      {.key = mono_min_bbox_width,
       .kind = Kind::Integer,
       .default_value = whole(min_bbox),
       .member = "mono_cam_min_bbox_width_pix",
       .upload_position = 15},
      {.key = mono_max_bbox_width,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_height_mono),
       .member = "mono_cam_max_bbox_width_pix",
       .upload_position = 16},
      {.key = mono_min_bbox_height,
       .kind = Kind::Integer,
       .default_value = whole(min_bbox),
       .member = "mono_cam_min_bbox_height_pix",
       .upload_position = 17},
      {.key = mono_max_bbox_height,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_height_mono),
       .member = "mono_cam_max_bbox_height_pix",
       .upload_position = 18},
      {.key = stereo_left_min_bbox_width,
       .kind = Kind::Integer,
       .default_value = whole(min_bbox),
       .member = "stereo_left_cam_min_bbox_width_pix",
       .upload_position = 23},
      {.key = stereo_left_max_bbox_width,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_height_stereo),
       .member = "stereo_left_cam_max_bbox_width_pix",
       .upload_position = 24},
      {.key = stereo_left_min_bbox_height,
       .kind = Kind::Integer,
       .default_value = whole(min_bbox),
       .member = "stereo_left_cam_min_bbox_height_pix",
       .upload_position = 25},
      {.key = stereo_left_max_bbox_height,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_height_stereo),
       .member = "stereo_left_cam_max_bbox_height_pix",
       .upload_position = 26},
      {.key = stereo_right_min_bbox_width,
       .kind = Kind::Integer,
       .default_value = whole(min_bbox),
       .member = "stereo_right_cam_min_bbox_width_pix",
       .upload_position = 27},
      {.key = stereo_right_max_bbox_width,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_height_stereo),
       .member = "stereo_right_cam_max_bbox_width_pix",
       .upload_position = 28},
      {.key = stereo_right_min_bbox_height,
       .kind = Kind::Integer,
       .default_value = whole(min_bbox),
       .member = "stereo_right_cam_min_bbox_height_pix",
       .upload_position = 29},
      {.key = stereo_right_max_bbox_height,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_height_stereo),
       .member = "stereo_right_cam_max_bbox_height_pix",
       .upload_position = 30},

      // The window inside which a face box must lie; a stereo window is one half frame.
      {.key = mono_min_window_x,
       .kind = Kind::Integer,
       .default_value = whole(window_margin),
       .member = "mono_cam_min_bbox_window_x_pix",
       .upload_position = 19},
      {.key = mono_max_window_x,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_width_mono - window_margin),
       .member = "mono_cam_max_bbox_window_x_pix",
       .upload_position = 20},
      {.key = mono_min_window_y,
       .kind = Kind::Integer,
       .default_value = whole(window_margin),
       .member = "mono_cam_min_bbox_window_y_pix",
       .upload_position = 21},
      {.key = mono_max_window_y,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_height_mono - window_margin),
       .member = "mono_cam_max_bbox_window_y_pix",
       .upload_position = 22},
      {.key = stereo_left_min_window_x,
       .kind = Kind::Integer,
       .default_value = whole(window_margin),
       .member = "stereo_left_cam_min_bbox_window_x_pix",
       .upload_position = 31},
      {.key = stereo_left_max_window_x,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_width_stereo / 2 - window_margin),
       .member = "stereo_left_cam_max_bbox_window_x_pix",
       .upload_position = 32},
      {.key = stereo_left_min_window_y,
       .kind = Kind::Integer,
       .default_value = whole(window_margin),
       .member = "stereo_left_cam_min_bbox_window_y_pix",
       .upload_position = 33},
      {.key = stereo_left_max_window_y,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_height_stereo - window_margin),
       .member = "stereo_left_cam_max_bbox_window_y_pix",
       .upload_position = 34},
      {.key = stereo_right_min_window_x,
       .kind = Kind::Integer,
       .default_value = whole(window_margin),
       .member = "stereo_right_cam_min_bbox_window_x_pix",
       .upload_position = 35},
      {.key = stereo_right_max_window_x,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_width_stereo / 2 - window_margin),
       .member = "stereo_right_cam_max_bbox_window_x_pix",
       .upload_position = 36},
      {.key = stereo_right_min_window_y,
       .kind = Kind::Integer,
       .default_value = whole(window_margin),
       .member = "stereo_right_cam_min_bbox_window_y_pix",
       .upload_position = 37},
      {.key = stereo_right_max_window_y,
       .kind = Kind::Integer,
       .default_value = whole(g_full_size_image_height_stereo - window_margin),
       .member = "stereo_right_cam_max_bbox_window_y_pix",
       .upload_position = 38},

      // Stereo tests, services and zoom.
      {.key = stereo_max_delta_bbox_width_percent,
       .kind = Kind::Number,
       .bounds = bbox_delta,
       .default_value = number(50.0),
       .member = "stereo_cam_max_delta_bbox_width_percent",
       .upload_position = 39,
       .parameter = "stereo_max_delta_bbox_w_percent",
       .override_group = 2},
      {.key = stereo_max_delta_bbox_height_percent,
       .kind = Kind::Number,
       .bounds = bbox_delta,
       .default_value = number(50.0),
       .member = "stereo_cam_max_delta_bbox_height_percent",
       .upload_position = 40,
       .parameter = "stereo_max_delta_bbox_h_percent",
       .override_group = 2},
      {.key = stereo_min_delta_face_angle,
       .kind = Kind::Number,
       .bounds = face_angle,
       .default_value = number(20.0),
       .member = "stereo_cam_min_delta_face_angle",
       .upload_position = 41,
       .parameter = "stereo_min_delta_face_angle",
       .override_group = 2},
      {.key = stereo_max_delta_face_angle,
       .kind = Kind::Number,
       .bounds = face_angle,
       .default_value = number(60.0),
       .member = "stereo_cam_max_delta_face_angle",
       .upload_position = 42,
       .parameter = "stereo_max_delta_face_angle",
       .override_group = 2,
       .parameter_type_name = "stereo_cam_max_delta_face_angle"},
      {.key = verification_server_mode,
       .kind = Kind::Boolean,
       .default_value = flag(false),
       .member = "in_verification_server_mode",
       .upload_position = 45,
       .parameter = "in_verification_server_mode",
       .override_group = 2},
      {.key = verification_server_port,
       .kind = Kind::Integer,
       .bounds = Bounds{g_min_verification_server_port_no, g_max_verification_server_port_no},
       .default_value = whole(9990),
       .member = "verification_server_port_no",
       .upload_position = 46,
       .parameter = "verification_server_port_no",
       .override_group = 2},
      {.key = verification_server_token,
       .kind = Kind::Text,
       .default_value = text(""),
       .member = "verification_server_token",
       .upload_position = 47,
       .parameter = "verification_server_token",
       .override_group = 2},
      {.key = video_streaming_enabled,
       .kind = Kind::Boolean,
       .default_value = flag(true),
       .member = "enable_video_streaming",
       .upload_position = 48},
      {.key = camera_failures_before_no_cam,
       .kind = Kind::Integer,
       .default_value = whole(5),
       .member = "no_of_camera_read_failures_before_switch_to_no_cam",
       .upload_position = 49},
      {.key = usb_cam_zoom_ratio,
       .kind = Kind::Number,
       .bounds = zoom,
       .default_value = number(1.0),
       .member = "mono_usb_cam_zoom_ratio",
       .upload_position = 43,
       .parameter = "usb_cam_zoom_ratio",
       .override_group = 2},
      {.key = picam_zoom_ratio,
       .kind = Kind::Number,
       .bounds = zoom,
       .default_value = number(1.0),
       .member = "mono_picam_cam_zoom_ratio",
       .upload_position = 44,
       .parameter = "picam_cam_zoom_ratio",
       .override_group = 2},

      // The start stamps: seconds since the epoch, written when stored settings load.
      {.key = start_stamp_1, .kind = Kind::Number},
      {.key = start_stamp_2, .kind = Kind::Number},
      {.key = start_stamp_3, .kind = Kind::Number},
      {.key = start_stamp_4, .kind = Kind::Number},
      {.key = start_stamp_5, .kind = Kind::Number},
      {.key = start_stamp_6, .kind = Kind::Number},

      // The video-stream request, a store of its own.
      {.key = requester_address,
       .default_value = from_start(Source::RequesterAddress),
       .store = SettingStore::VideoRequest},
      {.key = requester_code,
       .default_value = from_start(Source::RequesterCode),
       .store = SettingStore::VideoRequest},
      {.key = video_request_time, .kind = Kind::Number, .store = SettingStore::VideoRequest},
  }};
}();

inline constexpr std::array<SettingPair, 4> SETTING_PAIRS = {{
    {key::stereo_left_cam_type, key::stereo_right_cam_type, same_value,
     "Error: stereo_right_cam_type must not be the same as stereo_left_cam_type.",
     "Error: Parameter stereo_left_cam_type cannot be same as stereo_right_cam_type.",
     "Error: Parameter stereo_right_cam_type cannot be same as stereo_left_cam_type."},
    {key::status_led_pin, key::shutdown_button_pin, same_value,
     "Error: status_pin_num must not be the same as shutdown_pin_num.",
     "Error: Parameter status_pin_num cannot be same as shutdown_pin_num.",
     "Error: Parameter shutdown_pin_no cannot be same as status_pin_num."},
    {key::full_face_only, key::eyes_only, both_true,
     "Error: full_face_only and eyes_only cannot be both true at the same time.",
     "Error: Parameters full_face_only and eyes_only cannot be both set to true at the same "
     "time.",
     "Error: Parameters eyes_only and full_face_only cannot be both set to true at the same "
     "time."},
    {key::stereo_min_delta_face_angle, key::stereo_max_delta_face_angle, first_above,
     "Error: stereo_cam_min_delta_face_angle must not be the larger than "
     "stereo_cam_max_delta_face_angle.",
     "Error: Parameter stereo_cam_min_delta_face_angle cannot be larger than "
     "stereo_cam_max_delta_face_angle.",
     "Error: Parameter stereo_cam_max_delta_face_angle cannot be smaller than "
     "stereo_cam_min_delta_face_angle."},
}};

// The row of a stored key, or nothing for a key without one.
const Setting* find_setting(std::string_view key);
// The row of one of run's parameters, or nothing.
const Setting* find_parameter_setting(std::string_view parameter);

enum class Verdict { Accepted, WrongKind, OutOfRange };

struct CheckedValue {
  Verdict verdict = Verdict::WrongKind;
  runtime::Value stored;  // when accepted: the value as it is stored
};

// Holds `value` to `row`'s kind and range. An accepted number of a ranged
// Number row is stored as floating point, a ranged Integer as a signed integer.
CheckedValue check_setting_value(const Setting& row, const runtime::Value& value);

// Whether `value` can stand under `key`; a key without a row takes any value.
bool setting_is_valid(std::string_view key, const runtime::Value& value);

// The name a message uses for a key: the readable name the controller
// application knows, else run's parameter, else the row's label; the key itself
// when it has no row.
std::string setting_name(std::string_view key);

// The number of characters (code points) of a UTF-8 text, or nothing when the
// bytes are not UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::size_t> utf8_length(std::string_view text);

namespace registry_detail {
consteval bool rows_are_consistent() {
  std::array<bool, SETTINGS.size()> upload_places{};
  for (std::size_t i = 0; i < SETTINGS.size(); ++i) {
    const Setting& row = SETTINGS[i];
    for (std::size_t j = 0; j < i; ++j) {
      if (std::string_view(row.key) == SETTINGS[j].key) return false;
      if (!row.member.empty() && row.member == SETTINGS[j].member) return false;
      if (!row.parameter.empty() && row.parameter == SETTINGS[j].parameter) return false;
    }
    if (row.upload_position >= 0) {
      if (row.member.empty() || row.upload_position >= static_cast<int>(SETTINGS.size()) ||
          upload_places[row.upload_position])
        return false;
      upload_places[row.upload_position] = true;
    }
    if (row.parameter.empty() != (row.override_group == 0)) return false;
    if ((row.kind == Kind::Choice) != !row.choices.empty()) return false;
  }
  return true;
}
static_assert(rows_are_consistent(), "a key, member or parameter named twice, or a bad row");
}  // namespace registry_detail

}  // namespace quorvane::pipeline
