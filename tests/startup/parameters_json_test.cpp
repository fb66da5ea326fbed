/*
 * Checks how parameters_from_json turns one JSON object into a Parameters record. Each JSON value
 * keeps its kind inside a ParamValue, and known keys land in the fields of the same name. Unknown
 * keys, input that is not an object and malformed text are refused with std::invalid_argument,
 * whose message names the cause. callback_function accepts the sample name or null. A last test
 * pins the index order that value_parameter and value_parameter_name share.
 */
#include <gtest/gtest.h>

#include "quorvane/parameters.h"

namespace quorvane {
namespace {

using Kind = ParamValue::Kind;

// The kind follows the JSON spelling, not the number's value: "19.0" and "1e2" are whole numbers
// yet stay Floating. 18446744073709551615 lies beyond the signed 64-bit range, so it is expected
// as Other, not Integer.
TEST(ParametersFromJson, KeepsEachKind) {
  struct Case {
    const char* json_value;
    Kind kind;
  };
  const Case cases[] = {
      {"null", Kind::Nothing},
      {"true", Kind::Boolean},
      {"false", Kind::Boolean},
      {"19", Kind::Integer},
      {"-3", Kind::Integer},
      {"19.0", Kind::Floating},
      {"1e2", Kind::Floating},
      {"\"19\"", Kind::Text},
      {"[1, 2]", Kind::Other},
      {"{\"a\": 1}", Kind::Other},
      {"18446744073709551615", Kind::Other},
  };
  for (const auto& c : cases) {
    // Every case is wrapped as the one value of the same key, so only the value's kind changes
    // between runs.
    const Parameters p =
        parameters_from_json(std::string("{\"detect_conf_percent\": ") + c.json_value + "}");
    EXPECT_EQ(p.detect_conf_percent.kind(), c.kind) << c.json_value;
  }
}

TEST(ParametersFromJson, ValuesArriveInTheirFields) {
  const Parameters p = parameters_from_json(R"({
    "device_id": "door-1", "status_pin_num": 21, "usb_cam_zoom_ratio": 1.5,
    "show_fps": true, "faceids_folder_pathname": "/tmp/ids"})");
  EXPECT_EQ(p.device_id, ParamValue::text("door-1"));
  EXPECT_EQ(p.status_pin_num, ParamValue::integer(21));
  EXPECT_EQ(p.usb_cam_zoom_ratio, ParamValue::floating(1.5));
  EXPECT_EQ(p.show_fps, ParamValue::boolean(true));
  EXPECT_EQ(p.faceids_folder_pathname, ParamValue::text("/tmp/ids"));
  // Keys absent from the JSON leave their fields Nothing, and leave the callback empty.
  EXPECT_TRUE(p.cam_setup.is_nothing());
  EXPECT_FALSE(p.callback_function);
  // Equality compares the kind as well as the value: integer 1 differs from boolean true, and
  // integer 19 from floating 19.0.
  EXPECT_NE(ParamValue::integer(1), ParamValue::boolean(true));
  EXPECT_NE(ParamValue::integer(19), ParamValue::floating(19.0));
}

// The refusal must come as invalid_argument whose text contains the named key or cause; returning
// normally is a failure of its own.
TEST(ParametersFromJson, RefusesWhatIsNotAParameter) {
  struct Case {
    const char* json;
    const char* named;
  };
  const Case cases[] = {
      {R"({"detect_conf": 90})", "detect_conf"},
      {R"({"callback_function": "print"})", "callback_function"},
      {R"([1, 2])", "JSON object"},
      {R"({"device_id": )", "not valid JSON"},
  };
  for (const auto& c : cases) {
    try {
      parameters_from_json(c.json);
      ADD_FAILURE() << c.json;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
  }
}

TEST(ParametersFromJson, TheSampleCallbackCanBeNamed) {
  const Parameters p =
      parameters_from_json(R"({"callback_function": "example_callback_function"})");
  EXPECT_TRUE(p.callback_function);
  // A null callback_function is accepted and leaves the callback empty rather than being refused.
  EXPECT_FALSE(parameters_from_json(R"({"callback_function": null})").callback_function);
}

// value_parameter returns a reference to the field itself, so the addresses match. Indices 0 to 29
// are valid and 30 throws, giving 30 value parameters in all.
TEST(Parameters, NamesFollowTheOrderOfRun) {
  Parameters p;
  EXPECT_STREQ(Parameters::value_parameter_name(0), "faceids_folder_pathname");
  EXPECT_STREQ(Parameters::value_parameter_name(1), "device_id");
  EXPECT_STREQ(Parameters::value_parameter_name(29), "picam_cam_zoom_ratio");
  EXPECT_EQ(&p.value_parameter(6), &p.status_pin_num);
  EXPECT_EQ(&p.value_parameter(29), &p.picam_cam_zoom_ratio);
  EXPECT_THROW(p.value_parameter(30), std::out_of_range);
}

}  // namespace
}  // namespace quorvane
