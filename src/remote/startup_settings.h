#pragma once

// The handler's first steps: the stored settings merged over run's defaults,
// then run's accepted parameters over both, and the camera set-up check.

#include <optional>
#include <string>
#include <vector>

#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::remote {

// The camera set-ups the available cameras allow, always ending with "NOCAM".
std::vector<std::string> supported_cam_setups(bool picam_available, bool usb_available);

// A stored camera set-up as the cameras allow it: the set-up itself when its
// cameras are available, else "NOCAM".
std::string checked_cam_setup(const runtime::Value& stored, bool picam_available,
                              bool usb_available);

struct MergeResult {
  // Whether a stored dictionary was merged (and the start stamps written).
  bool loaded = false;
  // A stored set-up that needs a camera. It stays in force until both cameras
  // have been tested, then checked_cam_setup decides; before their test every
  // camera reads as missing, so an earlier check would always give "NOCAM".
  std::optional<std::string> cam_setup_to_check;
};

// Lays `temp_settings_dict` over the live settings key by key. A stored value
// that its key's rules refuse keeps the live value, with one line; so do both
// values of a stored pair that clashes. Then writes the start stamps with
// `current_time` (seconds since the epoch). Anything but a dictionary is
// treated as an unreadable file.
MergeResult merge_stored_settings(runtime::SettingsStore& DEC_m_settings_dict,
                                  runtime::SettingsStore& DEC_m_video_streaming_request_dict,
                                  const runtime::Value& temp_settings_dict,
                                  runtime::Queue<std::string>& q_info_msg, double current_time);

struct OverrideResult {
  bool settings_has_changed = false;
  bool cam_setup_applied = false;
};

// The device id, camera set-up, stereo camera types, detection confidence,
// pins and face switches of run's accepted parameters.
OverrideResult apply_first_group_overrides(runtime::SettingsStore& DEC_m_settings_dict,
                                           const runtime::Value& DEC_functional_setting_dict,
                                           runtime::Queue<std::string>& q_info_msg);

// The fast mode, face caps, display switches, stereo tolerances, verification
// settings and zoom ratios; true when any was applied.
bool apply_second_group_overrides(runtime::SettingsStore& DEC_m_settings_dict,
                                  const runtime::Value& DEC_functional_setting_dict,
                                  runtime::Queue<std::string>& q_info_msg);

// Whether passkey protection is on without key bytes that could open a request.
bool passkey_protection_unusable(const runtime::SettingsStore& DEC_m_settings_dict);

}  // namespace quorvane::remote
