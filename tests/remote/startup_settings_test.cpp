/*
 * Tests the start-up settings functions directly, with no device running. It covers which camera
 * set-ups the found cameras allow, whether a stored set-up still has its cameras, and merging a
 * stored dictionary over the defaults. It also covers run's overrides, applied in two groups under
 * pair rules, and whether passkey protection can be used. The fixture writes the defaults into a
 * settings store and a video store, snapshots them, and gives every call one info queue. Each test
 * calls one function, compares store values with the defaults or with expected values, and drains
 * the queue to compare the exact output lines.
 */
#include "remote/startup_settings.h"

#include <gtest/gtest.h>

#include "pipeline/settings_defaults.h"

namespace quorvane::remote {
namespace {

using runtime::Value;

// Takes lines until the queue is empty, keeping their order, and so also clears the queue for the
// next case.
std::vector<std::string> drain(runtime::Queue<std::string>& queue) {
  std::vector<std::string> lines;
  while (auto line = queue.try_take()) lines.push_back(*line);
  return lines;
}

// Defaults are written into fresh stores for every test; tests that loop over cases reuse these
// stores unless they build their own.
class StartupSettings : public ::testing::Test {
 protected:
  StartupSettings() {
    // Fills both stores with the defaults, using a fixed device id string and a 32-byte key of
    // sevens.
    pipeline::write_settings_defaults(settings, video, "00000000c0ffee00",
                                      std::vector<std::uint8_t>(32, 7));
    // Copied once, right after the defaults are written, so later changes to settings never alter
    // what the tests compare against.
    defaults = settings.snapshot();
  }

  runtime::SettingsStore settings;
  runtime::SettingsStore video;
  // One queue collects every function's output lines for the whole test; each case drains it.
  runtime::Queue<std::string> info;
  Value defaults;
};

TEST(CamSetups, SupportedListFollowsTheCameras) {
  using L = std::vector<std::string>;
  // The first flag allows the PICAM set-ups and the second the USB one, as the single-camera rows
  // show; STEREO_USB+PICAM needs both, and NOCAM is always listed and always last.
  EXPECT_EQ(supported_cam_setups(true, true),
            (L{"MONO_PICAM", "MONO_USB", "STEREO_USB+PICAM", "NOCAM"}));
  EXPECT_EQ(supported_cam_setups(false, true), (L{"MONO_USB", "NOCAM"}));
  EXPECT_EQ(supported_cam_setups(true, false), (L{"MONO_PICAM", "NOCAM"}));
  EXPECT_EQ(supported_cam_setups(false, false), (L{"NOCAM"}));
}

TEST(CamSetups, StoredSetUpNeedsItsCameras) {
  struct Case {
    Value stored;
    bool picam, usb;
    std::string live;
  };
  // A set-up survives only when each camera it needs is found. An unknown name, an empty string or
  // a number all become NOCAM whatever the cameras.
  const Case cases[] = {
      {"MONO_PICAM", true, false, "MONO_PICAM"},
      {"MONO_PICAM", false, true, "NOCAM"},
      {"MONO_USB", false, true, "MONO_USB"},
      {"MONO_USB", true, false, "NOCAM"},
      {"STEREO_USB+PICAM", true, true, "STEREO_USB+PICAM"},
      {"STEREO_USB+PICAM", false, true, "NOCAM"},
      {"NOCAM", true, true, "NOCAM"},
      {"USB", true, true, "NOCAM"},
      {"", true, true, "NOCAM"},
      {5, true, true, "NOCAM"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checked_cam_setup(c.stored, c.picam, c.usb), c.live) << c.stored.dump();
}

TEST_F(StartupSettings, MergeLaysStoredValuesOverDefaultsKeepingKinds) {
  const Value stored = Value::parse(R"({"bjely": 90, "ovojl": 1.5, "qcviq": false,
      "yfpoj": "HALL01", "kjidj": "v7", "newkey": [1, 2]})");
  // The stamp has a fractional part, so the stamp test also shows that it is stored as given.
  const auto merged = merge_stored_settings(settings, video, stored, info, 1700000000.25);
  EXPECT_TRUE(merged.loaded);
  // bjely must stay an integer after the merge: a stored 90 must not come back as 90.0.
  EXPECT_TRUE(settings.get("bjely").is_number_integer());
  EXPECT_EQ(settings.get("bjely"), 90);
  EXPECT_EQ(settings.get("ovojl"), 1.5);
  EXPECT_EQ(settings.get("qcviq"), false);
  EXPECT_EQ(settings.get("yfpoj"), "HALL01");
  EXPECT_EQ(settings.get("newkey"), Value::parse("[1, 2]"));  // keys run never writes are added
  EXPECT_EQ(settings.get("hxdwp"), true);                     // missing keys keep their default
  // Valid stored values produce no output.
  EXPECT_TRUE(drain(info).empty());
}

TEST_F(StartupSettings, MergeWritesTheSameStartStampEverywhere) {
  // Even an empty dictionary counts as a loaded file and gets the stamp.
  merge_stored_settings(settings, video, Value::object(), info, 1700000000.25);
  // One start stamp goes into six settings keys and into the video key lrmvi, so all of them
  // report the same time.
  for (const char* key : {"wbdgu", "qrjfh", "fiimm", "gleub", "nnyea", "tywgs"})
    EXPECT_EQ(settings.get(key), 1700000000.25) << key;
  EXPECT_EQ(video.get("lrmvi"), 1700000000.25);
  EXPECT_EQ(settings.get("cam_setup"), "MONO_PICAM");  // an empty file changes no value
}

TEST_F(StartupSettings, SomethingOtherThanADictionaryIsAnUnreadableFile) {
  // An array is not merged: loaded is false, the defaults stay whole, and no stamp is written.
  const auto merged = merge_stored_settings(settings, video, Value::parse("[1]"), info, 1.0);
  EXPECT_FALSE(merged.loaded);
  EXPECT_EQ(settings.snapshot(), defaults);
  EXPECT_FALSE(video.contains("lrmvi"));
}

TEST_F(StartupSettings, MergeKeepsAStoredCameraSetUpForTheCameraCheck) {
  struct Case {
    Value stored;
    std::string live;
    std::optional<std::string> to_check;
  };
  // A set-up is returned for the later camera check only when it is valid and not NOCAM; an
  // unknown name or a number becomes NOCAM at once, with nothing left to check.
  const Case cases[] = {
      {"MONO_USB", "MONO_USB", "MONO_USB"},
      {"STEREO_USB+PICAM", "STEREO_USB+PICAM", "STEREO_USB+PICAM"},
      {"NOCAM", "NOCAM", std::nullopt},
      {"USB", "NOCAM", std::nullopt},
      {12, "NOCAM", std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case merges into the fixture's one store, so every case sets cam_setup itself and does
    // not depend on the case before.
    Value stored = Value::object();
    stored["cam_setup"] = c.stored;
    const auto merged = merge_stored_settings(settings, video, stored, info, 1.0);
    EXPECT_EQ(settings.get("cam_setup"), c.live) << c.stored.dump();
    EXPECT_EQ(merged.cam_setup_to_check, c.to_check) << c.stored.dump();
    // Unlike other bad stored values, a bad set-up writes no line.
    EXPECT_TRUE(drain(info).empty());
  }
}

TEST_F(StartupSettings, BadStoredValuesFallBackToTheDefaultWithOneLine) {
  struct Case {
    const char* key;
    Value stored;
    const char* line;
  };
  const Case cases[] = {
      {"bjely", "high",
       "Error: Stored setting detect_conf_percent is not valid; its default is used."},
      {"bjely", 100.5,
       "Error: Stored setting detect_conf_percent is not valid; its default is used."},
      {"jaksz", 40, "Error: Stored setting status_pin_no is not valid; its default is used."},
      {"jaksz", true, "Error: Stored setting status_pin_no is not valid; its default is used."},
      {"yfpoj", "", "Error: Stored setting device_id is not valid; its default is used."},
      {"yfpoj", "ELEVENCHARS",
       "Error: Stored setting device_id is not valid; its default is used."},
      {"abiud", "usb",
       "Error: Stored setting stereo_left_cam_type is not valid; its default is used."},
      {"mtmvo", 0,
       "Error: Stored setting verification_server_port_no is not valid; its default is used."},
      {"ovojl", 2.5,
       "Error: Stored setting mono_usb_cam_zoom_ratio is not valid; its default is used."},
      {"qcviq", 1,
       "Error: Stored setting enable_video_streaming is not valid; its default is used."},
      {"hupjh", 48.5,
       "Error: Stored setting mono_cam_min_bbox_width_pix is not valid; its default is used."},
      {"urdpn", 7, "Error: Stored setting max_num_for_std_mode is not valid; its default is used."},
      {"utzjh", Value::binary({1, 2, 3}),
       "Error: Stored setting device key is not valid; its default is used."},
      {"smdfw", "secret", "Error: Stored setting passkey key is not valid; its default is used."},
  };
  // Each case merges one bad key into the shared store; because the bad value falls back, the
  // store stays at its defaults between cases.
  for (const auto& c : cases) {
    Value stored = Value::object();
    stored[c.key] = c.stored;
    merge_stored_settings(settings, video, stored, info, 1.0);
    // defaults[c.key] reads the snapshot, so the key must hold exactly its default and not a
    // leftover value.
    EXPECT_EQ(settings.get(c.key), defaults[c.key]) << c.key << " " << c.stored.dump();
    // Exactly one line per bad key, naming the setting.
    EXPECT_EQ(drain(info), std::vector<std::string>{c.line}) << c.key;
  }
}

TEST_F(StartupSettings, StoredPairsThatClashFallBackToTheirDefaults) {
  struct Case {
    const char* json;
    const char* line;
  };
  // Each case clashes either with a default or with another stored value: jaksz 26 alone meets the
  // default oxncd of 26, abiud PICAM meets the default ncpvz PICAM, and udgwq 70.0 lies above the
  // default sifbe of 60.0.
  const Case cases[] = {
      {R"({"jaksz": 26})",
       "Error: Stored settings status_pin_no and shutdown_pin_no clash; their defaults are used."},
      {R"({"jaksz": 5, "oxncd": 5})",
       "Error: Stored settings status_pin_no and shutdown_pin_no clash; their defaults are used."},
      {R"({"abiud": "PICAM"})",
       "Error: Stored settings stereo_left_cam_type and stereo_right_cam_type clash; their "
       "defaults are used."},
      {R"({"fbstq": true, "kceax": true})",
       "Error: Stored settings full_face_only and eyes_only clash; their defaults are used."},
      {R"({"udgwq": 70.0})",
       "Error: Stored settings stereo_cam_min_delta_face_angle and stereo_cam_max_delta_face_angle "
       "clash; their defaults are used."},
  };
  for (const auto& c : cases) {
    // Fresh stores per case, so each clash is judged against the defaults alone.
    runtime::SettingsStore fresh;
    runtime::SettingsStore fresh_video;
    pipeline::write_settings_defaults(fresh, fresh_video, "00000000c0ffee00",
                                      std::vector<std::uint8_t>(32, 7));
    merge_stored_settings(fresh, fresh_video, Value::parse(c.json), info, 1.0);
    // All eight pair keys are checked each time: both keys of the clashing pair must be back at
    // their defaults, and no other pair may be touched.
    for (const char* key : {"jaksz", "oxncd", "abiud", "ncpvz", "fbstq", "kceax", "udgwq", "sifbe"})
      EXPECT_EQ(fresh.get(key), defaults[key]) << c.json << " " << key;
    // One line per clash, naming both settings.
    EXPECT_EQ(drain(info), std::vector<std::string>{c.line});
  }
}

// One start: the stored values (already merged), then run's overrides.
struct OverrideCase {
  const char* what;
  const char* live;       // stored values in force before the overrides
  const char* overrides;  // run's accepted parameters
  const char* expected;   // live values afterwards (only the keys that matter)
  // Expected output lines, in the order they are written.
  std::vector<std::string> lines;
  // Expected value of the first group's settings_has_changed, OR'd with the second group's result.
  bool changed;
};

TEST_F(StartupSettings, OverridesFollowThePairRules) {
  // A given value counts as a change even when it equals the live one, and null means not given. A
  // pair member given alone is checked against the live other member and refused with one line on
  // a clash: jaksz 26 meets the default oxncd 26, so jaksz stays 19 and nothing changes. Members
  // given together are checked only against each other, so a swap goes through.
  const OverrideCase cases[] = {
      {"nothing given", "{}", "{}", R"({"yfpoj": "HTD555"})", {}, false},
      {"an equal value still counts",
       "{}",
       R"({"yfpoj": "HTD555"})",
       R"({"yfpoj": "HTD555"})",
       {},
       true},
      {"a camera set-up is taken as given",
       "{}",
       R"({"cam_setup": "MONO_USB"})",
       R"({"cam_setup": "MONO_USB"})",
       {},
       true},
      {"a zero confidence is a value", "{}", R"({"bjely": 0.0})", R"({"bjely": 0.0})", {}, true},
      {"left type alone clashing with the live right",
       "{}",
       R"({"abiud": "PICAM"})",
       R"({"abiud": "USB", "ncpvz": "PICAM"})",
       {"Error: Parameter stereo_left_cam_type cannot be same as stereo_right_cam_type."},
       false},
      {"right type alone clashing with the live left",
       "{}",
       R"({"ncpvz": "USB"})",
       R"({"abiud": "USB", "ncpvz": "PICAM"})",
       {"Error: Parameter stereo_right_cam_type cannot be same as stereo_left_cam_type."},
       false},
      {"both types swap",
       "{}",
       R"({"abiud": "PICAM", "ncpvz": "USB"})",
       R"({"abiud": "PICAM", "ncpvz": "USB"})",
       {},
       true},
      {"run's clash: both nothing",
       "{}",
       R"({"abiud": null, "ncpvz": null, "jaksz": null, "oxncd": null})",
       R"({"abiud": "USB", "ncpvz": "PICAM", "jaksz": 19, "oxncd": 26})",
       {},
       false},
      {"status pin over the default shutdown pin",
       "{}",
       R"({"jaksz": 26})",
       R"({"jaksz": 19})",
       {"Error: Parameter status_pin_num cannot be same as shutdown_pin_num."},
       false},
      {"shutdown pin over the default status pin",
       "{}",
       R"({"oxncd": 19})",
       R"({"oxncd": 26})",
       {"Error: Parameter shutdown_pin_no cannot be same as status_pin_num."},
       false},
      {"status pin over a stored shutdown pin",
       R"({"oxncd": 5})",
       R"({"jaksz": 5})",
       R"({"jaksz": 19, "oxncd": 5})",
       {"Error: Parameter status_pin_num cannot be same as shutdown_pin_num."},
       false},
      {"status pin equal to its own live value",
       "{}",
       R"({"jaksz": 19})",
       R"({"jaksz": 19})",
       {},
       true},
      {"full face over live eyes only",
       R"({"kceax": true})",
       R"({"fbstq": true})",
       R"({"fbstq": false, "kceax": true})",
       {"Error: Parameters full_face_only and eyes_only cannot be both set to true at the same "
        "time."},
       false},
      {"eyes only over live full face",
       R"({"fbstq": true})",
       R"({"kceax": true})",
       R"({"fbstq": true, "kceax": false})",
       {"Error: Parameters eyes_only and full_face_only cannot be both set to true at the same "
        "time."},
       false},
      {"eyes only off beside live full face",
       R"({"fbstq": true})",
       R"({"kceax": false})",
       R"({"fbstq": true, "kceax": false})",
       {},
       true},
      {"both switches given",
       R"({"kceax": true})",
       R"({"fbstq": true, "kceax": false})",
       R"({"fbstq": true, "kceax": false})",
       {},
       true},
      {"a display switch off", "{}", R"({"ionlb": false})", R"({"ionlb": false})", {}, true},
      {"an empty token", "{}", R"({"coqen": ""})", R"({"coqen": ""})", {}, true},
      {"one tolerance alone",
       "{}",
       R"({"cajex": 30.0})",
       R"({"wmigv": 50.0, "cajex": 30.0})",
       {},
       true},
      {"minimum angle equal to the live maximum",
       "{}",
       R"({"udgwq": 60.0})",
       R"({"udgwq": 60.0})",
       {},
       true},
      {"minimum angle above the live maximum",
       "{}",
       R"({"udgwq": 61.0})",
       R"({"udgwq": 20.0})",
       {"Error: Parameter stereo_cam_min_delta_face_angle cannot be larger than "
        "stereo_cam_max_delta_face_angle."},
       false},
      {"maximum angle below the live minimum",
       "{}",
       R"({"sifbe": 19.0})",
       R"({"sifbe": 60.0})",
       {"Error: Parameter stereo_cam_max_delta_face_angle cannot be smaller than "
        "stereo_cam_min_delta_face_angle."},
       false},
      {"both angles",
       "{}",
       R"({"udgwq": 70.0, "sifbe": 80.0})",
       R"({"udgwq": 70.0, "sifbe": 80.0})",
       {},
       true},
      {"messages in key order",
       "{}",
       R"({"abiud": "PICAM", "jaksz": 26, "fbstq": true, "udgwq": 99.0})",
       R"({"abiud": "USB", "jaksz": 19, "fbstq": true})",
       {"Error: Parameter stereo_left_cam_type cannot be same as stereo_right_cam_type.",
        "Error: Parameter status_pin_num cannot be same as shutdown_pin_num.",
        "Error: Parameter stereo_cam_min_delta_face_angle cannot be larger than "
        "stereo_cam_max_delta_face_angle."},
       true},
  };
  for (const auto& c : cases) {
    // Fresh stores per case, filled with the defaults, then c.live is laid over them as the stored
    // values in force.
    runtime::SettingsStore live;
    runtime::SettingsStore live_video;
    pipeline::write_settings_defaults(live, live_video, "00000000c0ffee00",
                                      std::vector<std::uint8_t>(32, 7));
    live.update(Value::parse(c.live));
    const Value overrides = Value::parse(c.overrides);
    // The first group runs, then the second, with the same overrides and queue; the case counts as
    // changed if either group reports a change.
    const auto first = apply_first_group_overrides(live, overrides, info);
    const bool second = apply_second_group_overrides(live, overrides, info);
    EXPECT_EQ(first.settings_has_changed || second, c.changed) << c.what;
    const Value expected = Value::parse(c.expected);
    // Only the keys named in expected are checked; other keys are not compared.
    for (const auto& [key, value] : expected.items())
      EXPECT_EQ(live.get(key), value) << c.what << ": " << key;
    EXPECT_EQ(drain(info), c.lines) << c.what;
  }
}

// Off by default means usable. Turning mlydq on with smdfw still nothing makes it unusable, and a
// 32-byte key makes it usable again. A 16-byte key is unusable, so the key's length counts as
// well.
TEST_F(StartupSettings, PasskeyProtectionWithoutAKeyIsUnusable) {
  EXPECT_FALSE(passkey_protection_unusable(settings));
  settings.set("mlydq", true);
  EXPECT_TRUE(passkey_protection_unusable(settings));  // smdfw is still nothing
  settings.set("smdfw", Value::binary(std::vector<std::uint8_t>(32, 1)));
  EXPECT_FALSE(passkey_protection_unusable(settings));
  settings.set("smdfw", Value::binary(std::vector<std::uint8_t>(16, 1)));
  EXPECT_TRUE(passkey_protection_unusable(settings));
}

}  // namespace
}  // namespace quorvane::remote
