/*
 * Turns a JSON text of start-up settings into a Parameters record whose value fields each hold a
 * ParamValue: nothing, a truth value, an integer, a floating-point number, text, or any other JSON
 * value kept as its dumped text. value_names and the pointer list in field() give each value field
 * an index. The two lists must stay in the same order so that index i names and reaches the same
 * field. parameters_from_json looks each JSON key up in value_names and stores the converted value
 * through value_parameter(index); callback_function is the one key handled outside that table.
 */
#include "quorvane/parameters.h"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace quorvane {

// A default-built ParamValue holds the variant's first alternative, which kind() reports as
// Nothing.
ParamValue ParamValue::nothing() {
  return {};
}

ParamValue ParamValue::boolean(bool value) {
  ParamValue p;
  p.value_ = value;
  return p;
}

ParamValue ParamValue::integer(std::int64_t value) {
  ParamValue p;
  p.value_ = value;
  return p;
}

ParamValue ParamValue::floating(double value) {
  ParamValue p;
  p.value_ = value;
  return p;
}

ParamValue ParamValue::text(std::string value) {
  ParamValue p;
  p.value_ = std::move(value);
  return p;
}

ParamValue ParamValue::other(std::string description) {
  ParamValue p;
  p.value_ = OtherValue{std::move(description)};
  return p;
}

// The cases assume the alternatives are declared as empty, bool, int64, double, string,
// OtherValue; index 0, and any index past 5, reads as Nothing.
ParamValue::Kind ParamValue::kind() const {
  switch (value_.index()) {
    case 1: return Kind::Boolean;
    case 2: return Kind::Integer;
    case 3: return Kind::Floating;
    case 4: return Kind::Text;
    case 5: return Kind::Other;
    default: return Kind::Nothing;
  }
}

// Each as_ accessor uses std::get, which throws std::bad_variant_access when another kind is held;
// an integer is not widened for as_floating.
bool ParamValue::as_boolean() const {
  return std::get<bool>(value_);
}
std::int64_t ParamValue::as_integer() const {
  return std::get<std::int64_t>(value_);
}
double ParamValue::as_floating() const {
  return std::get<double>(value_);
}

// Other values answer as_text with their dumped JSON, so text and other both read as a string; any
// other kind throws std::bad_variant_access.
const std::string& ParamValue::as_text() const {
  if (auto* other = std::get_if<OtherValue>(&value_)) return other->description;
  return std::get<std::string>(value_);
}

const char* kind_name(ParamValue::Kind kind) {
  switch (kind) {
    case ParamValue::Kind::Nothing: return "nothing";
    case ParamValue::Kind::Boolean: return "truth value";
    case ParamValue::Kind::Integer: return "integer";
    case ParamValue::Kind::Floating: return "floating-point number";
    case ParamValue::Kind::Text: return "text";
    case ParamValue::Kind::Other: return "other";
  }
  return "other";
}

namespace {

// Entry i must name the same setting as entry i of the pointer list in field(), because
// parameters_from_json finds the index here and writes through field().
constexpr std::array<const char*, Parameters::value_parameter_count> value_names = {
    "faceids_folder_pathname",
    "device_id",
    "cam_setup",
    "stereo_left_cam_type",
    "stereo_right_cam_type",
    "detect_conf_percent",
    "status_pin_num",
    "shutdown_pin_num",
    "full_face_only",
    "eyes_only",
    "high_precision_mode",
    "max_num_for_hp_mode",
    "max_num_for_std_mode",
    "show_bbox",
    "show_faceid",
    "show_camid",
    "show_fps",
    "show_measurements",
    "show_positioning_guides",
    "show_conf_percentage",
    "show_precision_mode",
    "stereo_max_delta_bbox_w_percent",
    "stereo_max_delta_bbox_h_percent",
    "stereo_min_delta_face_angle",
    "stereo_max_delta_face_angle",
    "in_verification_server_mode",
    "verification_server_port_no",
    "verification_server_token",
    "usb_cam_zoom_ratio",
    "picam_cam_zoom_ratio"};

// Returns the field at index, e.g. index 1 gives &p.device_id. The static_assert ties the list's
// length to value_parameter_count, and indexes outside 0 to count-1 throw std::out_of_range.
ParamValue* field(Parameters& p, int index) {
  ParamValue* fields[] = {&p.faceids_folder_pathname,
                          &p.device_id,
                          &p.cam_setup,
                          &p.stereo_left_cam_type,
                          &p.stereo_right_cam_type,
                          &p.detect_conf_percent,
                          &p.status_pin_num,
                          &p.shutdown_pin_num,
                          &p.full_face_only,
                          &p.eyes_only,
                          &p.high_precision_mode,
                          &p.max_num_for_hp_mode,
                          &p.max_num_for_std_mode,
                          &p.show_bbox,
                          &p.show_faceid,
                          &p.show_camid,
                          &p.show_fps,
                          &p.show_measurements,
                          &p.show_positioning_guides,
                          &p.show_conf_percentage,
                          &p.show_precision_mode,
                          &p.stereo_max_delta_bbox_w_percent,
                          &p.stereo_max_delta_bbox_h_percent,
                          &p.stereo_min_delta_face_angle,
                          &p.stereo_max_delta_face_angle,
                          &p.in_verification_server_mode,
                          &p.verification_server_port_no,
                          &p.verification_server_token,
                          &p.usb_cam_zoom_ratio,
                          &p.picam_cam_zoom_ratio};
  static_assert(std::size(fields) == Parameters::value_parameter_count);
  if (index < 0 || index >= Parameters::value_parameter_count)
    throw std::out_of_range("no parameter at index " + std::to_string(index));
  return fields[index];
}

ParamValue from_json(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return ParamValue::nothing();
    case nlohmann::json::value_t::boolean: return ParamValue::boolean(value.get<bool>());
    case nlohmann::json::value_t::number_integer:
      return ParamValue::integer(value.get<std::int64_t>());
    // nlohmann stores a non-negative integer literal as unsigned, so most integer settings arrive
    // here: 7 becomes integer 7, while 18446744073709551615, above INT64_MAX, is kept as Other
    // holding its text.
    case nlohmann::json::value_t::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT64_MAX))
        return ParamValue::integer(static_cast<std::int64_t>(u));
      return ParamValue::other(value.dump());  // wider than any integer setting can be
    }
    case nlohmann::json::value_t::number_float: return ParamValue::floating(value.get<double>());
    case nlohmann::json::value_t::string: return ParamValue::text(value.get<std::string>());
    // Arrays and objects are kept as Other holding their serialized JSON.
    default: return ParamValue::other(value.dump());
  }
}

}  // namespace

const char* Parameters::value_parameter_name(int index) {
  if (index < 0 || index >= value_parameter_count)
    throw std::out_of_range("no parameter at index " + std::to_string(index));
  return value_names[index];
}

ParamValue& Parameters::value_parameter(int index) {
  return *field(*this, index);
}

const ParamValue& Parameters::value_parameter(int index) const {
  // The const overload reuses field() through const_cast and hands back only a const reference, so
  // nothing is written.
  return *field(const_cast<Parameters&>(*this), index);
}

// Each key overrides one field of a default-built Parameters, and keys not given keep their
// defaults. Values are stored by their JSON kind with no check against the setting, e.g.
// "device_id": "7" leaves device_id as text.
Parameters parameters_from_json(const std::string& json_text) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::invalid_argument(std::string("parameters are not valid JSON: ") + e.what());
  }
  // Arrays, numbers and strings at the top level are rejected before any field is set.
  if (!document.is_object()) throw std::invalid_argument("parameters must be a JSON object");

  Parameters parameters;
  for (const auto& [name, value] : document.items()) {
    // callback_function names a function, not a value: null keeps the empty default, and the one
    // accepted string binds example_callback_function.
    if (name == "callback_function") {
      if (value.is_null()) continue;
      if (value == "example_callback_function") {
        parameters.callback_function = example_callback_function;
        continue;
      }
      throw std::invalid_argument(
          "parameter 'callback_function' must be null or \"example_callback_function\"");
    }
    // Linear search by name; reaching the count means no name matched, so an unknown key fails the
    // whole parse instead of being skipped.
    int index = 0;
    while (index < Parameters::value_parameter_count && name != value_names[index]) ++index;
    if (index == Parameters::value_parameter_count)
      throw std::invalid_argument("unknown parameter '" + name + "'");
    parameters.value_parameter(index) = from_json(value);
  }
  return parameters;
}

}  // namespace quorvane
