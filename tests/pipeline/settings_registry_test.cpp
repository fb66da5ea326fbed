// The settings registry is the one place each fact about a setting is
// written; these tests hold its rows to each other and to what is derived
// from them.

#include "pipeline/settings_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pipeline/parameter_checks.h"
#include "pipeline/settings_defaults.h"
#include "quorvane/parameters.h"

namespace quorvane::pipeline {
namespace {

using runtime::Value;

TEST(SettingsRegistry, EveryDefaultPassesItsOwnRule) {
  runtime::SettingsStore settings;
  runtime::SettingsStore video;
  write_settings_defaults(settings, video, "10000000abcdef12",
                          std::vector<std::uint8_t>(g_keybytes_len_in_bytes, 7));
  int checked = 0;
  for (const Setting& row : SETTINGS) {
    if (row.default_value.source == SettingDefault::Source::None) continue;
    const auto& store = row.store == SettingStore::Settings ? settings : video;
    ASSERT_TRUE(store.contains(row.key)) << row.key;
    EXPECT_EQ(check_setting_value(row, store.get(row.key)).verdict, Verdict::Accepted) << row.key;
    ++checked;
  }
  EXPECT_EQ(checked, 72);  // 70 settings and the two of the video-stream request
  EXPECT_EQ(settings.keys().size(), 70u);
}

TEST(SettingsRegistry, EveryMemberAndParameterNamesOneRow) {
  std::set<std::string> members;
  std::set<std::string> parameters;
  std::set<int> upload_positions;
  for (const Setting& row : SETTINGS) {
    if (!row.member.empty()) {
      EXPECT_TRUE(members.emplace(row.member).second) << row.member;
    }
    if (!row.parameter.empty()) {
      EXPECT_TRUE(parameters.emplace(row.parameter).second) << row.parameter;
    }
    if (row.upload_position >= 0) {
      EXPECT_FALSE(row.member.empty()) << row.key;
      EXPECT_TRUE(upload_positions.insert(row.upload_position).second) << row.key;
    }
  }
  EXPECT_EQ(members.size(), 54u);
  // The upload reads its members in one run of places, none left out.
  EXPECT_EQ(*upload_positions.rbegin(), static_cast<int>(upload_positions.size()) - 1);

  // Each of run's settings parameters has its row; the face-ID folder is no setting.
  for (int i = 0; i < Parameters::value_parameter_count; ++i) {
    const std::string name = Parameters::value_parameter_name(i);
    const Setting* row = find_parameter_setting(name);
    EXPECT_EQ(row != nullptr, name != "faceids_folder_pathname") << name;
    parameters.erase(name);
  }
  EXPECT_TRUE(parameters.empty()) << "a row names a parameter run does not have";

  for (const SettingPair& pair : SETTING_PAIRS) {
    EXPECT_NE(find_setting(pair.first), nullptr) << pair.first;
    EXPECT_NE(find_setting(pair.second), nullptr) << pair.second;
  }
}

// run's own check accepts each parameter given as its setting's default, and
// stores exactly that default.
TEST(SettingsRegistry, RunTakesEachDefaultAsItsParameter) {
  runtime::SettingsStore settings;
  runtime::SettingsStore video;
  write_settings_defaults(settings, video, "10000000abcdef12",
                          std::vector<std::uint8_t>(g_keybytes_len_in_bytes, 7));
  for (int i = 0; i < Parameters::value_parameter_count; ++i) {
    const Setting* row = find_parameter_setting(Parameters::value_parameter_name(i));
    if (row == nullptr) continue;
    Value stored = settings.get(row->key);
    Parameters p;
    if (stored.is_boolean())
      p.value_parameter(i) = ParamValue::boolean(row->parameter_negated != stored.get<bool>());
    else if (stored.is_number_integer())
      p.value_parameter(i) = ParamValue::integer(stored.get<std::int64_t>());
    else if (stored.is_number_float())
      p.value_parameter(i) = ParamValue::floating(stored.get<double>());
    else
      p.value_parameter(i) = ParamValue::text(stored.get<std::string>());
    const ParameterCheckResult r = check_parameters(p);
    EXPECT_TRUE(r.messages.empty()) << row->parameter;
    ASSERT_TRUE(r.DEC_functional_setting_dict.contains(row->key)) << row->parameter;
    // A whole-number default of a Number setting is stored as floating point.
    EXPECT_EQ(r.DEC_functional_setting_dict[row->key].get<Value>(), stored) << row->parameter;
  }
}

// One case per kind of rule: what a stored value of each kind becomes.
TEST(SettingsRegistry, StoredValuesAreHeldToTheirRowsRule) {
  struct Case {
    const char* key;
    Value value;
    bool valid;
  };
  const std::vector<Case> cases = {
      {key::status_led_pin, 2, true},
      {key::status_led_pin, 28, false},
      {key::status_led_pin, 19.0, false},
      {key::status_led_pin, nullptr, false},
      {key::camera_failures_before_no_cam, -4, true},  // no bounds: any integer
      {key::detect_conf_percent, 100, true},
      {key::detect_conf_percent, 100.5, false},
      {key::detect_conf_percent, "95", false},
      {key::start_stamp_1, 1.5e9, true},
      {key::usb_cam_zoom_ratio, 0.5, true},
      {key::usb_cam_zoom_ratio, 0.49, false},
      {key::cam_setup, "NOCAM", true},
      {key::cam_setup, "nocam", false},
      {key::device_id, "0123456789", true},
      {key::device_id, "0123456789A", false},
      {key::device_id, "", false},
      {key::program_name, nullptr, true},
      {key::known_face_version, nullptr, false},
      {key::known_face_version, std::string("\xff"), false},
      {key::fast_mode, 1, false},
      {key::passkey_key, Value::binary(std::vector<std::uint8_t>(32, 1)), true},
      {key::passkey_key, Value::binary(std::vector<std::uint8_t>(31, 1)), false},
      {key::device_key, nullptr, false},
      {key::requester_code, 5, true},  // no rule
      {"not-a-key", Value::array(), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(setting_is_valid(c.key, c.value), c.valid)
        << c.key << " " << c.value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

}  // namespace
}  // namespace quorvane::pipeline
