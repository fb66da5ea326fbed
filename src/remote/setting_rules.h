#pragma once

// What each stored setting may hold, as the settings registry says. A value
// read from settings.dat or uploaded by the controller application is held to
// the kind and range rules that run applies to its parameters, so a worker
// never meets a value it cannot use.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/settings_store.h"

namespace quorvane::remote {

// The name a message uses for a settings key: the readable name the
// controller application knows, never the key of key material.
std::string setting_name(std::string_view key);

// Whether `value` can stand under `key`. Keys without a rule take any value.
bool setting_is_valid(std::string_view key, const runtime::Value& value);

// Two settings that must not clash: the stereo camera types, the two pins,
// the full-face-only and eyes-only switches, and the two face-angle limits.
struct PairRule {
  std::string_view first_key;
  std::string_view second_key;
  // Whether the two values clash.
  bool (*clash)(const runtime::Value& first, const runtime::Value& second);
};

const std::vector<PairRule>& pair_rules();

// The rules whose two keys clash among `values`, looked up by key.
std::vector<PairRule> clashing_pairs(
    const std::function<runtime::Value(std::string_view key)>& values);

}  // namespace quorvane::remote
