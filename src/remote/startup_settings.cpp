/*
 * Builds the live settings at start. merge_stored_settings lays the stored dictionary over the
 * live store key by key; it refuses invalid values and sets each key of a clashing pair back to
 * its value from before the merge, then writes the start stamps. The two override groups then
 * apply run's accepted parameters in registry order, applying each pair together so a given side
 * is tested against the other. The camera helpers match set-ups to the available cameras, with
 * NOCAM as the fallback. passkey_protection_unusable flags protection that is switched on without
 * usable key bytes.
 */
#include "remote/startup_settings.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "net/json_text.h"
#include "pipeline/settings_registry.h"
#include "quorvane/constants.h"
#include "remote/setting_rules.h"

namespace quorvane::remote {
namespace {

using runtime::Value;

// `get` on run's override dictionary: nothing for a missing key and for null.
Value given(const Value& overrides, const char* key) {
  // A missing key gives a null Value, and so does a key present with null, so both read as not
  // given.
  const auto it = overrides.find(key);
  return it == overrides.end() ? Value() : *it;
}

// Writes the key only when it is given. The result says whether the store changed and feeds the
// group's changed flag.
bool single(runtime::SettingsStore& settings, const Value& overrides, const char* key) {
  Value value = given(overrides, key);
  if (value.is_null()) return false;
  settings.set(key, std::move(value));
  return true;
}

// A pair of which only one side may be given: the given side is held against
// the live other, in the pair's own order.
bool pair(runtime::SettingsStore& settings, const Value& overrides,
          const pipeline::SettingPair& rule, runtime::Queue<std::string>& q_info_msg) {
  Value first = given(overrides, rule.first);
  Value second = given(overrides, rule.second);
  // Both sides given: both are written with no clash test here.
  if (!first.is_null() && !second.is_null()) {
    settings.set(rule.first, std::move(first));
    settings.set(rule.second, std::move(second));
    return true;
  }
  // Only the first side is given, so it is tested against the live second. On a clash the pair's
  // message is queued and neither side changes.
  if (!first.is_null()) {
    if (rule.clash(first, settings.get(rule.second))) {
      q_info_msg.put(std::string(rule.first_override_message));
      return false;
    }
    settings.set(rule.first, std::move(first));
    return true;
  }
  if (!second.is_null()) {
    if (rule.clash(settings.get(rule.first), second)) {
      q_info_msg.put(std::string(rule.second_override_message));
      return false;
    }
    settings.set(rule.second, std::move(second));
    return true;
  }
  // Neither side given: nothing changes and nothing is reported.
  return false;
}

// Applies run's accepted parameters of one override group, in registry order;
// a pair is applied as one, at its first key. Whether the camera set-up was
// applied is kept in `cam_setup_applied` when asked for.
bool apply_group(runtime::SettingsStore& settings, const Value& overrides, int group,
                 runtime::Queue<std::string>& q_info_msg, bool* cam_setup_applied = nullptr) {
  bool changed = false;
  for (const auto& row : pipeline::SETTINGS) {
    if (row.override_group != group) continue;
    // Looks for a pair that holds the row's key on either side.
    const auto paired = std::find_if(
        pipeline::SETTING_PAIRS.begin(), pipeline::SETTING_PAIRS.end(), [&](const auto& p) {
          return std::string_view(p.first) == row.key || std::string_view(p.second) == row.key;
        });
    if (paired == pipeline::SETTING_PAIRS.end()) {
      const bool applied = single(settings, overrides, row.key);
      // The applied state is recorded only for the camera set-up key, so the caller learns whether
      // run chose a set-up.
      if (cam_setup_applied && std::string_view(row.key) == pipeline::key::cam_setup)
        *cam_setup_applied = applied;
      changed |= applied;
    } else if (std::string_view(paired->first) == row.key) {
      changed |= pair(settings, overrides, *paired, q_info_msg);
    }
  }
  return changed;
}

// All six start stamps receive the same merge time.
constexpr std::array<const char*, 6> START_STAMP_KEYS = {
    pipeline::key::start_stamp_1, pipeline::key::start_stamp_2, pipeline::key::start_stamp_3,
    pipeline::key::start_stamp_4, pipeline::key::start_stamp_5, pipeline::key::start_stamp_6};

}  // namespace

// The order is mono Pi camera, mono USB, stereo (which needs both), then NOCAM. For example, with
// only USB available the result is {mono USB, NOCAM}.
std::vector<std::string> supported_cam_setups(bool picam_available, bool usb_available) {
  std::vector<std::string> setups;
  if (picam_available) setups.emplace_back(CAM_SETUP_MONO_PICAM);
  if (usb_available) setups.emplace_back(CAM_SETUP_MONO_USB);
  if (usb_available && picam_available) setups.emplace_back(CAM_SETUP_STEREO_USB_PICAM);
  setups.emplace_back(CAM_SETUP_NOCAM);
  return setups;
}

// A set-up stays only when every camera it needs is available. A stereo set-up with only the USB
// camera present becomes NOCAM.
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
  // For anything but a dictionary, loaded stays false, so no stamps are written and no set-up
  // waits for a check.
  if (!temp_settings_dict.is_object()) return result;
  // The snapshot from before the merge lets a clashing pair go back to the values it held before
  // this merge.
  const Value before = DEC_m_settings_dict.snapshot();

  for (const auto& [key, value] : temp_settings_dict.items()) {
    // The camera set-up skips the validity rules. A set-up that needs a camera is kept for the
    // later check, and any other value becomes NOCAM.
    if (key == pipeline::key::cam_setup) {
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

  // Pairs are checked only after every key has been merged, so a clash between two stored values
  // is caught as well.
  const auto live = [&](std::string_view key) { return DEC_m_settings_dict.get(key); };
  for (const auto& rule : clashing_pairs(live)) {
    for (const auto key : {rule.first_key, rule.second_key}) {
      // A key that was absent before the merge keeps its merged value.
      const auto it = before.find(std::string(key));
      if (it != before.end()) DEC_m_settings_dict.set(std::string(key), *it);
    }
    q_info_msg.put("Error: Stored settings " + setting_name(rule.first_key) + " and " +
                   setting_name(rule.second_key) + " clash; their defaults are used.");
  }

  result.loaded = true;
  // Stamps are written after merging, so a stored stamp is always overwritten. The streaming
  // store's request time receives the same time.
  for (const char* key : START_STAMP_KEYS) DEC_m_settings_dict.set(key, current_time);
  DEC_m_video_streaming_request_dict.set(pipeline::key::video_request_time, current_time);
  return result;
}

OverrideResult apply_first_group_overrides(runtime::SettingsStore& DEC_m_settings_dict,
                                           const Value& DEC_functional_setting_dict,
                                           runtime::Queue<std::string>& q_info_msg) {
  OverrideResult result;
  // Group 1 is the one that holds the camera set-up, so its applied flag is passed up to the
  // caller.
  result.settings_has_changed = apply_group(DEC_m_settings_dict, DEC_functional_setting_dict, 1,
                                            q_info_msg, &result.cam_setup_applied);
  return result;
}

bool apply_second_group_overrides(runtime::SettingsStore& DEC_m_settings_dict,
                                  const Value& DEC_functional_setting_dict,
                                  runtime::Queue<std::string>& q_info_msg) {
  // Walks the registry the same way as group 1, but does not track the camera set-up.
  return apply_group(DEC_m_settings_dict, DEC_functional_setting_dict, 2, q_info_msg);
}

bool passkey_protection_unusable(const runtime::SettingsStore& DEC_m_settings_dict) {
  // With protection off the result is false, whatever the key holds.
  if (!runtime::truthy(DEC_m_settings_dict.get(pipeline::key::is_passkey_protected))) return false;
  const Value key = DEC_m_settings_dict.get(pipeline::key::passkey_key);
  // Only binary bytes of exactly g_keybytes_len_in_bytes can be used. Null, text or bytes of any
  // other length count as unusable.
  return !(key.is_binary() &&
           key.get_binary().size() == static_cast<std::size_t>(pipeline::g_keybytes_len_in_bytes));
}

}  // namespace quorvane::remote
