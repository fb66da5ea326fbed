#pragma once

// The 31 optional parameters of run and the kinds their values can have.

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "quorvane/callback.h"
#include "quorvane/export.h"

namespace quorvane {

// A parameter value keeps the kind the host gave it: a truth value is never an
// integer, and 19 is not 19.0.
class QV_API ParamValue {
 public:
  enum class Kind { Nothing, Boolean, Integer, Floating, Text, Other };

  ParamValue() = default;  // nothing
  static ParamValue nothing();
  static ParamValue boolean(bool value);
  static ParamValue integer(std::int64_t value);
  static ParamValue floating(double value);
  static ParamValue text(std::string value);
  // A value of any other kind (a list, a record); the description says what it was.
  static ParamValue other(std::string description);

  Kind kind() const;
  bool is_nothing() const { return kind() == Kind::Nothing; }
  bool as_boolean() const;             // throws std::bad_variant_access on another kind
  std::int64_t as_integer() const;     // likewise
  double as_floating() const;          // likewise
  const std::string& as_text() const;  // text, or the description of another kind

  bool operator==(const ParamValue&) const = default;

 private:
  struct OtherValue {
    std::string description;
    bool operator==(const OtherValue&) const = default;
  };
  std::variant<std::monostate, bool, std::int64_t, double, std::string, OtherValue> value_;
};

QV_API const char* kind_name(ParamValue::Kind kind);

// The host's per-frame callback; an empty function means "no callback".
using CallbackFunction = std::function<void(const CallbackRecord& data_dict)>;

// run's parameters in their order; every one defaults to nothing.
struct QV_API Parameters {
  CallbackFunction callback_function;
  ParamValue faceids_folder_pathname;
  ParamValue device_id;
  ParamValue cam_setup;
  ParamValue stereo_left_cam_type;
  ParamValue stereo_right_cam_type;
  ParamValue detect_conf_percent;
  ParamValue status_pin_num;
  ParamValue shutdown_pin_num;
  ParamValue full_face_only;
  ParamValue eyes_only;
  ParamValue high_precision_mode;
  ParamValue max_num_for_hp_mode;
  ParamValue max_num_for_std_mode;
  ParamValue show_bbox;
  ParamValue show_faceid;
  ParamValue show_camid;
  ParamValue show_fps;
  ParamValue show_measurements;
  ParamValue show_positioning_guides;
  ParamValue show_conf_percentage;
  ParamValue show_precision_mode;
  ParamValue stereo_max_delta_bbox_w_percent;
  ParamValue stereo_max_delta_bbox_h_percent;
  ParamValue stereo_min_delta_face_angle;
  ParamValue stereo_max_delta_face_angle;
  ParamValue in_verification_server_mode;
  ParamValue verification_server_port_no;
  ParamValue verification_server_token;
  ParamValue usb_cam_zoom_ratio;
  ParamValue picam_cam_zoom_ratio;

  // The 30 value parameters (all but the callback) in their order, with their names.
  static constexpr int value_parameter_count = 30;
  static const char* value_parameter_name(int index);
  ParamValue& value_parameter(int index);
  const ParamValue& value_parameter(int index) const;
};

// Reads parameters from a JSON object: null is nothing, true/false a truth value,
// an integer an integer, a number with a fraction or exponent a floating-point
// number, a string a text, an array or object another kind. "callback_function"
// may be null or the text "example_callback_function". An unknown member or a
// text that is not a JSON object throws std::invalid_argument naming it.
QV_API Parameters parameters_from_json(const std::string& json_text);

}  // namespace quorvane
