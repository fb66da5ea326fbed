#include "pipeline/parameter_checks.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string_view>
#include <system_error>
#include <utility>

#include "pipeline/run_constants.h"
#include "runtime/number_text.h"

namespace quorvane::pipeline {

namespace {

using Kind = ParamValue::Kind;
using runtime::Value;

// The number of code points of a UTF-8 text, or nothing when the bytes are not
// UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
std::optional<std::size_t> utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      point = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, point = lead & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + extra >= text.size()) return std::nullopt;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      point = (point << 6) | (next & 0x3F);
    }
    if ((extra == 2 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
        (extra == 3 && (point < 0x10000 || point > 0x10FFFF)))
      return std::nullopt;
    i += 1 + extra;
  }
  return count;
}

// A text is a text parameter only when it is UTF-8: other bytes are a byte
// string, which no text setting accepts (and which the settings' JSON could not
// carry).
bool is_text(const ParamValue& v) {
  return v.kind() == Kind::Text && utf8_length(v.as_text()).has_value();
}

// Follows links; a text the file system cannot test (one holding a NUL, which
// the system call would cut short) names no folder.
bool names_folder(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  std::error_code ec;
  return std::filesystem::is_directory(text, ec);
}

// The lower bound is compared first, so a not-a-number value fails.
bool in_range(double lower, double value, double upper) {
  return lower <= value && value <= upper;
}

class Checks {
 public:
  explicit Checks(ParameterCheckResult& result) : r_(result) {}

  void text_choice(const ParamValue& v, const char* key,
                   std::initializer_list<std::string_view> choices, const char* value_message,
                   const char* type_message) {
    if (v.is_nothing()) return;
    if (!is_text(v)) return refuse(type_message);
    for (std::string_view choice : choices)
      if (v.as_text() == choice) return store(key, v.as_text());
    refuse(value_message);
  }

  void any_text(const ParamValue& v, const char* key, const char* type_message) {
    if (v.is_nothing()) return;
    if (!is_text(v)) return refuse(type_message);
    store(key, v.as_text());
  }

  void device_id(const ParamValue& v) {
    if (v.is_nothing()) return;
    if (!is_text(v)) return refuse("Error: Parameter device_id must be of type string.");
    const std::size_t length = *utf8_length(v.as_text());
    if (length >= 1 && length <= static_cast<std::size_t>(g_max_device_id_length))
      return store("yfpoj", v.as_text());
    refuse("Error: device_id must have length between 1 and " +
           std::to_string(g_max_device_id_length));
  }

  // An integer, never a truth value nor a floating-point number with no fraction.
  void integer(const ParamValue& v, const char* key, std::int64_t lower, std::int64_t upper,
               const std::string& value_message, const char* type_message) {
    if (v.is_nothing()) return;
    if (v.kind() != Kind::Integer) return refuse(type_message);
    const std::int64_t value = v.as_integer();
    if (lower <= value && value <= upper) return store(key, value);
    refuse(value_message);
  }

  // An integer or a floating-point number, stored as floating point.
  void number(const ParamValue& v, const char* key, double lower, double upper,
              const std::string& value_message, const char* type_message) {
    if (v.is_nothing()) return;
    double value = 0;
    if (v.kind() == Kind::Integer)
      value = static_cast<double>(v.as_integer());
    else if (v.kind() == Kind::Floating)
      value = v.as_floating();
    else
      return refuse(type_message);
    if (in_range(lower, value, upper)) return store(key, value);
    refuse(value_message);
  }

  void truth(const ParamValue& v, const char* key, const char* type_message, bool negated = false) {
    if (v.is_nothing()) return;
    if (v.kind() != Kind::Boolean) return refuse(type_message);
    store(key, negated ? !v.as_boolean() : v.as_boolean());
  }

  // When both settings were accepted and conflict, neither is applied: both
  // keys stay, holding nothing.
  template <class Conflict>
  void pair(const char* first, const char* second, Conflict conflict, const char* message) {
    auto& d = r_.DEC_functional_setting_dict;
    if (!d.contains(first) || !d.contains(second) || d[first].is_null() || d[second].is_null())
      return;
    if (!conflict(d[first], d[second])) return;
    refuse(message);
    d[first] = nullptr;
    d[second] = nullptr;
  }

  void refuse(std::string message) { r_.messages.push_back(std::move(message)); }

 private:
  template <class T>
  void store(const char* key, T value) {
    r_.DEC_functional_setting_dict[key] = std::move(value);
  }

  ParameterCheckResult& r_;
};

std::string between(const char* name, const std::string& lower, const std::string& upper) {
  return std::string("Error: ") + name + " must be between " + lower + " and " + upper + ".";
}

std::string between(const char* name, int lower, int upper) {
  return between(name, std::to_string(lower), std::to_string(upper));
}

std::string between(const char* name, double lower, double upper) {
  return between(name, runtime::float_text(lower), runtime::float_text(upper));
}

}  // namespace

ParameterCheckResult check_parameters(const Parameters& p) {
  ParameterCheckResult result;
  Checks c(result);

  if (const auto& folder = p.faceids_folder_pathname; !folder.is_nothing()) {
    if (!is_text(folder))
      c.refuse("Error: Parameter faceids_folder_pathname should be of type string.");
    else if (!names_folder(folder.as_text()))
      c.refuse("Error: Folder " + folder.as_text() + " does not exist.");
    else
      result.faceids_folder_pathname = folder.as_text();
  }

  c.device_id(p.device_id);
  c.text_choice(
      p.cam_setup, "cam_setup", {"MONO_PICAM", "MONO_USB", "STEREO_USB+PICAM", "NOCAM"},
      R"(Error: cam_setup must be one of ["MONO_PICAM", "MONO_USB", "STEREO_USB+PICAM", "NOCAM"])",
      "Error: Parameter cam_setup must be of type string.");
  c.text_choice(p.stereo_left_cam_type, "abiud", {"USB", "PICAM"},
                R"(Error: stereo_left_cam_type must be one of ["USB", "PICAM"])",
                "Error: Parameter stereo_left_cam_type must be of type string.");
  c.text_choice(p.stereo_right_cam_type, "ncpvz", {"USB", "PICAM"},
                R"(Error: stereo_right_cam_type must be one of ["USB", "PICAM"])",
                "Error: Parameter stereo_right_cam_type must be of type string.");
  c.pair(
      "abiud", "ncpvz", [](const Value& left, const Value& right) { return left == right; },
      "Error: stereo_right_cam_type must not be the same as stereo_left_cam_type.");

  c.number(p.detect_conf_percent, "bjely", 0, 100,
           "Error: detect_conf_percent must be between 0 and 100.",
           "Error: Parameter detect_conf_percent must be of type int or float.");
  c.integer(p.status_pin_num, "jaksz", g_min_GPIO_no, g_max_GPIO_no,
            between("status_pin_num", g_min_GPIO_no, g_max_GPIO_no),
            "Error: Parameter status_pin_num must be of type int.");
  c.integer(p.shutdown_pin_num, "oxncd", g_min_GPIO_no, g_max_GPIO_no,
            between("shutdown_pin_num", g_min_GPIO_no, g_max_GPIO_no),
            "Error: Parameter shutdown_pin_num must be of type int.");
  c.pair(
      "jaksz", "oxncd",
      [](const Value& status, const Value& shutdown) { return status == shutdown; },
      "Error: status_pin_num must not be the same as shutdown_pin_num.");

  c.truth(p.full_face_only, "fbstq", "Error: Parameter full_face_only must be of type bool.");
  c.truth(p.eyes_only, "kceax", "Error: Parameter eyes_only must be of type bool.");
  c.pair(
      "fbstq", "kceax",
      [](const Value& full_face, const Value& eyes) {
        return full_face.get<bool>() && eyes.get<bool>();
      },
      "Error: full_face_only and eyes_only cannot be both true at the same time.");
  // Stored as the fast-mode setting, the opposite of high precision.
  c.truth(p.high_precision_mode, "mekcn",
          "Error: Parameter high_precision_mode must be of type bool.",
          /*negated=*/true);
  c.integer(p.max_num_for_hp_mode, "xlsit", 1, g_max_max_num_of_faces_for_slow_mode,
            "Error: max_num_for_hp_mode must be between 1 and " +
                std::to_string(g_max_max_num_of_faces_for_slow_mode) + ".",
            "Error: Parameter max_num_for_hp_mode must be of type int.");
  c.integer(p.max_num_for_std_mode, "urdpn", 1, g_max_max_num_of_faces_for_fast_mode,
            "Error: max_num_for_std_mode must be between 1 and " +
                std::to_string(g_max_max_num_of_faces_for_fast_mode) + ".",
            "Error: Parameter max_num_for_std_mode must be of type int.");

  c.truth(p.show_bbox, "ionlb", "Error: Parameter show_bbox must be of type bool.");
  c.truth(p.show_faceid, "yjaet", "Error: Parameter show_faceid must be of type bool.");
  c.truth(p.show_camid, "ooajy", "Error: Parameter show_camid must be of type bool.");
  c.truth(p.show_fps, "hxdwp", "Error: Parameter show_fps must be of type bool.");
  c.truth(p.show_measurements, "iecuo", "Error: Parameter show_measurements must be of type bool.");
  c.truth(p.show_positioning_guides, "ehegh",
          "Error: Parameter show_positioning_guides must be of type bool.");
  c.truth(p.show_conf_percentage, "zuvmo",
          "Error: Parameter show_conf_percentage must be of type bool.");
  c.truth(p.show_precision_mode, "igplx",
          "Error: Parameter show_precision_mode must be of type bool.");

  c.number(p.stereo_max_delta_bbox_w_percent, "wmigv", g_min_max_delta_bbox_dim_percent,
           g_max_max_delta_bbox_dim_percent,
           between("stereo_max_delta_bbox_w_percent", g_min_max_delta_bbox_dim_percent,
                   g_max_max_delta_bbox_dim_percent),
           "Error: Parameter stereo_max_delta_bbox_w_percent must be of type int or float.");
  c.number(p.stereo_max_delta_bbox_h_percent, "cajex", g_min_max_delta_bbox_dim_percent,
           g_max_max_delta_bbox_dim_percent,
           between("stereo_max_delta_bbox_h_percent", g_min_max_delta_bbox_dim_percent,
                   g_max_max_delta_bbox_dim_percent),
           "Error: Parameter stereo_max_delta_bbox_h_percent must be of type int or float.");
  c.number(p.stereo_min_delta_face_angle, "udgwq", g_min_delta_face_angle, g_max_delta_face_angle,
           between("stereo_min_delta_face_angle", g_min_delta_face_angle, g_max_delta_face_angle),
           "Error: Parameter stereo_min_delta_face_angle must be of type int or float.");
  c.number(p.stereo_max_delta_face_angle, "sifbe", g_min_delta_face_angle, g_max_delta_face_angle,
           between("stereo_max_delta_face_angle", g_min_delta_face_angle, g_max_delta_face_angle),
           "Error: Parameter stereo_cam_max_delta_face_angle must be of type int or float.");
  c.pair(
      "udgwq", "sifbe",
      [](const Value& min_angle, const Value& max_angle) {
        return min_angle.get<double>() > max_angle.get<double>();
      },
      "Error: stereo_cam_min_delta_face_angle must not be the larger than "
      "stereo_cam_max_delta_face_angle.");

  c.truth(p.in_verification_server_mode, "wnsqw",
          "Error: Parameter in_verification_server_mode must be of type bool.");
  c.integer(p.verification_server_port_no, "mtmvo", g_min_verification_server_port_no,
            g_max_verification_server_port_no,
            between("verification_server_port_no", g_min_verification_server_port_no,
                    g_max_verification_server_port_no),
            "Error: Parameter verification_server_port_no must be of type int.");
  c.any_text(p.verification_server_token, "coqen",
             "Error: Parameter verification_server_token must be of type string.");
  c.number(p.usb_cam_zoom_ratio, "ovojl", g_min_cam_zoom_ratio, g_max_cam_zoom_ratio,
           between("usb_cam_zoom_ratio", g_min_cam_zoom_ratio, g_max_cam_zoom_ratio),
           "Error: Parameter usb_cam_zoom_ratio must be of type int or float.");
  c.number(p.picam_cam_zoom_ratio, "bwnbl", g_min_cam_zoom_ratio, g_max_cam_zoom_ratio,
           between("picam_cam_zoom_ratio", g_min_cam_zoom_ratio, g_max_cam_zoom_ratio),
           "Error: Parameter picam_cam_zoom_ratio must be of type int or float.");
  return result;
}

}  // namespace quorvane::pipeline
