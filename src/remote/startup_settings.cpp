#include "remote/startup_settings.h"

#include <array>
#include <string_view>

#include "pipeline/run_constants.h"
#include "quorvane/constants.h"
#include "remote/json_text.h"
#include "remote/setting_rules.h"

namespace quorvane::remote {
namespace {

using runtime::Value;

// `get` on run's override dictionary: nothing for a missing key and for null.
Value given(const Value& overrides, const char* key) {
  const auto it = overrides.find(key);
  return it == overrides.end() ? Value() : *it;
}

bool single(runtime::SettingsStore& settings, const Value& overrides, const char* key) {
  Value value = given(overrides, key);
  if (value.is_null()) return false;
  settings.set(key, std::move(value));
  return true;
}

// A pair of which only one side may be given; `clash` compares a new value
// with the live partner.
bool pair(runtime::SettingsStore& settings, const Value& overrides, const char* a, const char* b,
          bool (*clash)(const Value& candidate, const Value& partner), const char* a_message,
          const char* b_message, runtime::Queue<std::string>& q_info_msg) {
  Value va = given(overrides, a);
  Value vb = given(overrides, b);
  if (!va.is_null() && !vb.is_null()) {
    settings.set(a, std::move(va));
    settings.set(b, std::move(vb));
    return true;
  }
  const auto one_side = [&](const char* key, Value value, const char* partner,
                            const char* message) {
    if (clash(value, settings.get(partner))) {
      q_info_msg.put(message);
      return false;
    }
    settings.set(key, std::move(value));
    return true;
  };
  if (!va.is_null()) return one_side(a, std::move(va), b, a_message);
  if (!vb.is_null()) return one_side(b, std::move(vb), a, b_message);
  return false;
}

bool equal(const Value& candidate, const Value& partner) {
  return candidate == partner;
}
bool both_true(const Value& candidate, const Value& partner) {
  return truthy(candidate) && truthy(partner);
}

constexpr std::array<std::string_view, 6> START_STAMP_KEYS = {"wbdgu", "qrjfh", "fiimm",
                                                              "gleub", "nnyea", "tywgs"};

}  // namespace

std::vector<std::string> supported_cam_setups(bool picam_available, bool usb_available) {
  std::vector<std::string> setups;
  if (picam_available) setups.emplace_back(CAM_SETUP_MONO_PICAM);
  if (usb_available) setups.emplace_back(CAM_SETUP_MONO_USB);
  if (usb_available && picam_available) setups.emplace_back(CAM_SETUP_STEREO_USB_PICAM);
  setups.emplace_back(CAM_SETUP_NOCAM);
  return setups;
}

std::string checked_cam_setup(const Value& stored, bool picam_available, bool usb_available) {
  if (stored == CAM_SETUP_MONO_PICAM && picam_available) return std::string(CAM_SETUP_MONO_PICAM);
  if (stored == CAM_SETUP_MONO_USB && usb_available) return std::string(CAM_SETUP_MONO_USB);
  if (stored == CAM_SETUP_STEREO_USB_PICAM && usb_available && picam_available)
    return std::string(CAM_SETUP_STEREO_USB_PICAM);
  return std::string(CAM_SETUP_NOCAM);
}

MergeResult merge_stored_settings(runtime::SettingsStore& DEC_m_settings_dict,
                                  runtime::SettingsStore& DEC_m_video_streaming_request_dict,
                                  const Value& temp_settings_dict,
                                  runtime::Queue<std::string>& q_info_msg, double current_time) {
  MergeResult result;
  if (!temp_settings_dict.is_object()) return result;
  const Value before = DEC_m_settings_dict.snapshot();

  for (const auto& [key, value] : temp_settings_dict.items()) {
    if (key == "cam_setup") {
      const bool needs_camera = value == CAM_SETUP_MONO_PICAM || value == CAM_SETUP_MONO_USB ||
                                value == CAM_SETUP_STEREO_USB_PICAM;
      if (needs_camera) {
        result.cam_setup_to_check = value.get<std::string>();
        DEC_m_settings_dict.set(key, value);
      } else {
        DEC_m_settings_dict.set(key, std::string(CAM_SETUP_NOCAM));
      }
    } else if (setting_is_valid(key, value)) {
      DEC_m_settings_dict.set(key, value);
    } else {
      // A worker reading a value of the wrong kind would fail later, far from here.
      q_info_msg.put("Error: Stored setting " + setting_name(key) +
                     " is not valid; its default is used.");
    }
  }

  const auto live = [&](std::string_view key) { return DEC_m_settings_dict.get(key); };
  for (const auto& rule : clashing_pairs(live)) {
    for (const auto key : {rule.first_key, rule.second_key}) {
      const auto it = before.find(std::string(key));
      if (it != before.end()) DEC_m_settings_dict.set(std::string(key), *it);
    }
    q_info_msg.put("Error: Stored settings " + setting_name(rule.first_key) + " and " +
                   setting_name(rule.second_key) + " clash; their defaults are used.");
  }

  result.loaded = true;
  for (const auto key : START_STAMP_KEYS) DEC_m_settings_dict.set(std::string(key), current_time);
  DEC_m_video_streaming_request_dict.set("lrmvi", current_time);
  return result;
}

OverrideResult apply_first_group_overrides(runtime::SettingsStore& DEC_m_settings_dict,
                                           const Value& DEC_functional_setting_dict,
                                           runtime::Queue<std::string>& q_info_msg) {
  auto& settings = DEC_m_settings_dict;
  const Value& overrides = DEC_functional_setting_dict;
  OverrideResult result;
  bool& changed = result.settings_has_changed;

  changed |= single(settings, overrides, "yfpoj");
  result.cam_setup_applied = single(settings, overrides, "cam_setup");
  changed |= result.cam_setup_applied;
  changed |= pair(settings, overrides, "abiud", "ncpvz", equal,
                  "Error: Parameter stereo_left_cam_type cannot be same as stereo_right_cam_type.",
                  "Error: Parameter stereo_right_cam_type cannot be same as stereo_left_cam_type.",
                  q_info_msg);
  changed |= single(settings, overrides, "bjely");
  changed |= pair(settings, overrides, "jaksz", "oxncd", equal,
                  "Error: Parameter status_pin_num cannot be same as shutdown_pin_num.",
                  "Error: Parameter shutdown_pin_no cannot be same as status_pin_num.", q_info_msg);
  changed |= pair(settings, overrides, "fbstq", "kceax", both_true,
                  "Error: Parameters full_face_only and eyes_only cannot be both set to true at "
                  "the same time.",
                  "Error: Parameters eyes_only and full_face_only cannot be both set to true at "
                  "the same time.",
                  q_info_msg);
  return result;
}

bool apply_second_group_overrides(runtime::SettingsStore& DEC_m_settings_dict,
                                  const Value& DEC_functional_setting_dict,
                                  runtime::Queue<std::string>& q_info_msg) {
  auto& settings = DEC_m_settings_dict;
  const Value& overrides = DEC_functional_setting_dict;
  bool changed = false;
  for (const char* key : {"mekcn", "urdpn", "xlsit", "ionlb", "yjaet", "ooajy", "hxdwp", "iecuo",
                          "ehegh", "zuvmo", "igplx", "wmigv", "cajex"})
    changed |= single(settings, overrides, key);

  // The face-angle pair: a minimum above the live maximum, or a maximum below
  // the live minimum, is refused.
  Value minimum = given(overrides, "udgwq");
  Value maximum = given(overrides, "sifbe");
  if (!minimum.is_null() && !maximum.is_null()) {
    settings.set("udgwq", std::move(minimum));
    settings.set("sifbe", std::move(maximum));
    changed = true;
  } else if (!minimum.is_null()) {
    if (minimum.get<double>() <= settings.get("sifbe").get<double>()) {
      settings.set("udgwq", std::move(minimum));
      changed = true;
    } else {
      q_info_msg.put(
          "Error: Parameter stereo_cam_min_delta_face_angle cannot be larger than "
          "stereo_cam_max_delta_face_angle.");
    }
  } else if (!maximum.is_null()) {
    if (maximum.get<double>() >= settings.get("udgwq").get<double>()) {
      settings.set("sifbe", std::move(maximum));
      changed = true;
    } else {
      q_info_msg.put(
          "Error: Parameter stereo_cam_max_delta_face_angle cannot be smaller than "
          "stereo_cam_min_delta_face_angle.");
    }
  }

  for (const char* key : {"wnsqw", "mtmvo", "coqen", "ovojl", "bwnbl"})
    changed |= single(settings, overrides, key);
  return changed;
}

bool passkey_protection_unusable(const runtime::SettingsStore& DEC_m_settings_dict) {
  if (!truthy(DEC_m_settings_dict.get("mlydq"))) return false;
  const Value key = DEC_m_settings_dict.get("smdfw");
  return !(key.is_binary() &&
           key.get_binary().size() == static_cast<std::size_t>(pipeline::g_keybytes_len_in_bytes));
}

}  // namespace quorvane::remote
