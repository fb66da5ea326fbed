/*
 * Drives check_parameters with tables of named parameter values and compares its whole outcome:
 * the error messages in order, the accepted overrides dumped as JSON text, and the face folder
 * path it keeps. make_parameters places each named value into Parameters by searching
 * value_parameter_name for the matching index, so rows can refer to parameters by text. The main
 * table covers kind checks, inclusive ranges, exact list membership, pair checks that store both
 * members as null when they clash, and message ordering. A second test covers the face folder,
 * which is checked against the real file system.
 */
#include "pipeline/parameter_checks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "support/test_paths.h"

namespace quorvane::pipeline {
namespace {

// T, I, F, B and O build the five kinds of ParamValue so that each table row fits on a line.
ParamValue T(std::string v) {
  return ParamValue::text(std::move(v));
}
// Integers are a kind of their own: the integer-only checks refuse I(1) for a truth value and
// refuse F(19.0) for a pin, even though both values look alike.
ParamValue I(std::int64_t v) {
  return ParamValue::integer(v);
}
// Floating values keep their kind into the checker, so parameters that take "int or float" accept
// them, while integer-only parameters refuse them with the kind message before any range check.
ParamValue F(double v) {
  return ParamValue::floating(v);
}
// Truth values are refused by every number check with the kind message; for example, B(true) for
// detect_conf_percent gives conf_type, not conf_value.
ParamValue B(bool v) {
  return ParamValue::boolean(v);
}
// O gives a value that is neither text, number nor truth value, carrying the text "[1, 2]", for
// rows that need a wholly foreign kind.
ParamValue O() {
  return ParamValue::other("[1, 2]");
}

// Infinities and NaN are floating values, so they pass the kind check for "int or float"
// parameters and must then be refused by the range check with the range message.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Given = std::vector<std::pair<std::string, ParamValue>>;

// For each given name, counts up from index 0 until value_parameter_name matches and assigns the
// value there, so every name in the table must be one the checker knows. A later entry for the
// same name overwrites an earlier one, and parameters not given stay at their defaults.
Parameters make_parameters(const Given& given) {
  Parameters p;
  for (const auto& [name, value] : given) {
    int index = 0;
    while (Parameters::value_parameter_name(index) != name) ++index;
    p.value_parameter(index) = value;
  }
  return p;
}

// One table row: the parameter values given by name, the exact messages expected in order, and the
// overrides expected as JSON text.
struct Case {
  const char* what;
  Given given;
  std::vector<std::string> messages;
  const char* overrides;  // DEC_functional_setting_dict as JSON, in insertion order
};

// Messages with the run's limits filled in.
const std::string device_id_length = "Error: device_id must have length between 1 and 10";
// The allowed values print in the checker's order with double quotes, so the text has to match
// character for character.
const std::string cam_setup_value =
    R"(Error: cam_setup must be one of ["MONO_PICAM", "MONO_USB", "STEREO_USB+PICAM", "NOCAM"])";
const std::string left_value = R"(Error: stereo_left_cam_type must be one of ["USB", "PICAM"])";
const std::string right_value = R"(Error: stereo_right_cam_type must be one of ["USB", "PICAM"])";
// Range refusals and kind refusals use separate texts: a number outside 0 to 100 gets this one,
// while a truth value or text gets conf_type, never both for one value.
const std::string conf_value = "Error: detect_conf_percent must be between 0 and 100.";
const std::string conf_type = "Error: Parameter detect_conf_percent must be of type int or float.";
// The pin range is inclusive: I(2) and I(27) pass, while I(1) and I(28) each give their own range
// message.
const std::string status_value = "Error: status_pin_num must be between 2 and 27.";
const std::string status_type = "Error: Parameter status_pin_num must be of type int.";
const std::string shutdown_value = "Error: shutdown_pin_num must be between 2 and 27.";
// The hp face limit runs from 1 to 4 inclusive; 0, -1 and 5 are refused, and F(2.0) is refused by
// kind.
const std::string hp_value = "Error: max_num_for_hp_mode must be between 1 and 4.";
const std::string hp_type = "Error: Parameter max_num_for_hp_mode must be of type int.";
const std::string width_value = "Error: stereo_max_delta_bbox_w_percent must be between 0 and 100.";
const std::string width_type =
    "Error: Parameter stereo_max_delta_bbox_w_percent must be of type int or float.";
// Ports run from 1 to 65535: 0, -1 and 70000 are refused by range, while 9990.0 is refused by kind
// even though its value is in range.
const std::string port_value = "Error: verification_server_port_no must be between 1 and 65535.";
const std::string port_type = "Error: Parameter verification_server_port_no must be of type int.";
// The zoom range of 0.5 to 2.0 is inclusive; integer 2 passes for the picam zoom and is stored as
// 2.0, while 0.49 and 2.01 are refused.
const std::string usb_zoom_value = "Error: usb_cam_zoom_ratio must be between 0.5 and 2.0.";
const std::string usb_zoom_type =
    "Error: Parameter usb_cam_zoom_ratio must be of type int or float.";
const std::string picam_zoom_value = "Error: picam_cam_zoom_ratio must be between 0.5 and 2.0.";
const std::string left_right_same =
    "Error: stereo_right_cam_type must not be the same as stereo_left_cam_type.";
// This message appears only when both pins pass on their own and are equal, as with 19 and 19;
// both keys are then stored as null.
const std::string pins_same = "Error: status_pin_num must not be the same as shutdown_pin_num.";
const std::string both_regions =
    "Error: full_face_only and eyes_only cannot be both true at the same time.";
// Equal angles pass, and only a minimum above the maximum gives this message; 70 and 60, for
// example, leave both keys as null.
const std::string angles_crossed =
    "Error: stereo_cam_min_delta_face_angle must not be the larger than "
    "stereo_cam_max_delta_face_angle.";

// Rows are grouped by parameter kind, and the group comments state the rule each group pins. Ten
// two-byte characters are twenty bytes yet pass as ten code points, while eleven fail. An integer
// confidence of 95 is stored as 95.0. When one member of a pair is refused on its own, no pair
// message follows and the other member is stored as given; an unrefused clash stores both as null.
const std::vector<Case> cases = {
    {"nothing given", {}, {}, "{}"},

    // device_id: a text of 1 to 10 characters, counted as code points.
    {"device id of 10 characters",
     {{"device_id", T("ABCDEFGHIJ")}},
     {},
     R"({"yfpoj":"ABCDEFGHIJ"})"},
    {"device id of 11 characters", {{"device_id", T("ABCDEFGHIJK")}}, {device_id_length}, "{}"},
    {"empty device id", {{"device_id", T("")}}, {device_id_length}, "{}"},
    {"10 two-byte characters", {{"device_id", T("ÄÖÜäöüßéèê")}}, {}, R"({"yfpoj":"ÄÖÜäöüßéèê"})"},
    {"10 four-byte characters", {{"device_id", T("😀😀😀😀😀😀😀😀😀😀")}}, {}, R"({"yfpoj":"😀😀😀😀😀😀😀😀😀😀"})"},
    {"11 two-byte characters", {{"device_id", T("ÄÖÜäöüßéèêë")}}, {device_id_length}, "{}"},
    {"blanks count and stay", {{"device_id", T(" HTD 1 ")}}, {}, R"({"yfpoj":" HTD 1 "})"},
    {"device id as an integer",
     {{"device_id", I(123)}},
     {"Error: Parameter device_id must be of type string."},
     "{}"},
    {"device id that is not UTF-8",
     {{"device_id", T("AB\xff")}},
     {"Error: Parameter device_id must be of type string."},
     "{}"},
    {"device id with a lone surrogate",
     {{"device_id", T("\xed\xa0\x80")}},
     {"Error: Parameter device_id must be of type string."},
     "{}"},

    // Texts from a list: exact, case-sensitive, untrimmed.
    {"stereo set-up",
     {{"cam_setup", T("STEREO_USB+PICAM")}},
     {},
     R"({"cam_setup":"STEREO_USB+PICAM"})"},
    {"set-up in lower case", {{"cam_setup", T("mono_picam")}}, {cam_setup_value}, "{}"},
    {"set-up with a trailing blank", {{"cam_setup", T("MONO_PICAM ")}}, {cam_setup_value}, "{}"},
    {"set-up as another kind",
     {{"cam_setup", O()}},
     {"Error: Parameter cam_setup must be of type string."},
     "{}"},
    {"different stereo types",
     {{"stereo_left_cam_type", T("PICAM")}, {"stereo_right_cam_type", T("USB")}},
     {},
     R"({"abiud":"PICAM","ncpvz":"USB"})"},
    {"equal stereo types",
     {{"stereo_left_cam_type", T("USB")}, {"stereo_right_cam_type", T("USB")}},
     {left_right_same},
     R"({"abiud":null,"ncpvz":null})"},
    {"refused left type: no pair check",
     {{"stereo_left_cam_type", T("usb")}, {"stereo_right_cam_type", T("USB")}},
     {left_value},
     R"({"ncpvz":"USB"})"},
    {"right type as a truth value",
     {{"stereo_right_cam_type", B(true)}},
     {"Error: Parameter stereo_right_cam_type must be of type string."},
     "{}"},
    {"right type out of list", {{"stereo_right_cam_type", T("")}}, {right_value}, "{}"},

    // Numbers: integer or floating point, stored as floating point, inclusive range.
    {"confidence 0", {{"detect_conf_percent", I(0)}}, {}, R"({"bjely":0.0})"},
    {"confidence 100", {{"detect_conf_percent", I(100)}}, {}, R"({"bjely":100.0})"},
    {"confidence 95 becomes 95.0", {{"detect_conf_percent", I(95)}}, {}, R"({"bjely":95.0})"},
    {"confidence 100.5", {{"detect_conf_percent", F(100.5)}}, {conf_value}, "{}"},
    {"confidence -0.001", {{"detect_conf_percent", F(-0.001)}}, {conf_value}, "{}"},
    {"confidence infinity", {{"detect_conf_percent", F(inf)}}, {conf_value}, "{}"},
    {"confidence minus infinity", {{"detect_conf_percent", F(-inf)}}, {conf_value}, "{}"},
    {"confidence not a number", {{"detect_conf_percent", F(nan)}}, {conf_value}, "{}"},
    {"confidence as the largest integer",
     {{"detect_conf_percent", I(std::numeric_limits<std::int64_t>::max())}},
     {conf_value},
     "{}"},
    {"confidence as a truth value", {{"detect_conf_percent", B(true)}}, {conf_type}, "{}"},
    {"confidence as a text", {{"detect_conf_percent", T("95")}}, {conf_type}, "{}"},
    {"width 0 and height 100",
     {{"stereo_max_delta_bbox_w_percent", I(0)}, {"stereo_max_delta_bbox_h_percent", I(100)}},
     {},
     R"({"wmigv":0.0,"cajex":100.0})"},
    {"width -0.5", {{"stereo_max_delta_bbox_w_percent", F(-0.5)}}, {width_value}, "{}"},
    {"width 100.01", {{"stereo_max_delta_bbox_w_percent", F(100.01)}}, {width_value}, "{}"},
    {"width as a truth value", {{"stereo_max_delta_bbox_w_percent", B(false)}}, {width_type}, "{}"},
    {"width as a text", {{"stereo_max_delta_bbox_w_percent", T("50")}}, {width_type}, "{}"},
    {"height 101",
     {{"stereo_max_delta_bbox_h_percent", I(101)}},
     {"Error: stereo_max_delta_bbox_h_percent must be between 0 and 100."},
     "{}"},
    {"zoom bounds",
     {{"usb_cam_zoom_ratio", F(0.5)}, {"picam_cam_zoom_ratio", I(2)}},
     {},
     R"({"ovojl":0.5,"bwnbl":2.0})"},
    {"zoom 1 becomes 1.0", {{"usb_cam_zoom_ratio", I(1)}}, {}, R"({"ovojl":1.0})"},
    {"zoom 0.49", {{"usb_cam_zoom_ratio", F(0.49)}}, {usb_zoom_value}, "{}"},
    {"zoom 2.01", {{"picam_cam_zoom_ratio", F(2.01)}}, {picam_zoom_value}, "{}"},
    {"zoom as a truth value", {{"usb_cam_zoom_ratio", B(true)}}, {usb_zoom_type}, "{}"},

    // Integers: never a truth value, never a floating-point number.
    {"pins at both bounds",
     {{"status_pin_num", I(2)}, {"shutdown_pin_num", I(27)}},
     {},
     R"({"jaksz":2,"oxncd":27})"},
    {"pins just outside",
     {{"status_pin_num", I(1)}, {"shutdown_pin_num", I(28)}},
     {status_value, shutdown_value},
     "{}"},
    {"pin 19.0", {{"status_pin_num", F(19.0)}}, {status_type}, "{}"},
    {"pin true", {{"status_pin_num", B(true)}}, {status_type}, "{}"},
    {"pin as a text",
     {{"shutdown_pin_num", T("26")}},
     {"Error: Parameter shutdown_pin_num must be of type int."},
     "{}"},
    {"same pin twice",
     {{"status_pin_num", I(19)}, {"shutdown_pin_num", I(19)}},
     {pins_same},
     R"({"jaksz":null,"oxncd":null})"},
    {"one pin only: no pair check", {{"status_pin_num", I(19)}}, {}, R"({"jaksz":19})"},
    {"face limits at bounds",
     {{"max_num_for_hp_mode", I(4)}, {"max_num_for_std_mode", I(6)}},
     {},
     R"({"xlsit":4,"urdpn":6})"},
    {"face limit 1", {{"max_num_for_hp_mode", I(1)}}, {}, R"({"xlsit":1})"},
    {"face limit 0", {{"max_num_for_hp_mode", I(0)}}, {hp_value}, "{}"},
    {"face limit -1", {{"max_num_for_hp_mode", I(-1)}}, {hp_value}, "{}"},
    {"face limit 5", {{"max_num_for_hp_mode", I(5)}}, {hp_value}, "{}"},
    {"face limit 2.0", {{"max_num_for_hp_mode", F(2.0)}}, {hp_type}, "{}"},
    {"face limit true", {{"max_num_for_hp_mode", B(true)}}, {hp_type}, "{}"},
    {"fast face limit 7",
     {{"max_num_for_std_mode", I(7)}},
     {"Error: max_num_for_std_mode must be between 1 and 6."},
     "{}"},
    {"fast face limit false",
     {{"max_num_for_std_mode", B(false)}},
     {"Error: Parameter max_num_for_std_mode must be of type int."},
     "{}"},

    // Truth values: 0 and 1 are integers, "true" is a text.
    {"full face as 1",
     {{"full_face_only", I(1)}},
     {"Error: Parameter full_face_only must be of type bool."},
     "{}"},
    {"full face and eyes both true",
     {{"full_face_only", B(true)}, {"eyes_only", B(true)}},
     {both_regions},
     R"({"fbstq":null,"kceax":null})"},
    {"full face only",
     {{"full_face_only", B(true)}, {"eyes_only", B(false)}},
     {},
     R"({"fbstq":true,"kceax":false})"},
    {"refused eyes: no pair check",
     {{"full_face_only", B(true)}, {"eyes_only", I(1)}},
     {"Error: Parameter eyes_only must be of type bool."},
     R"({"fbstq":true})"},
    {"high precision is stored negated",
     {{"high_precision_mode", B(true)}},
     {},
     R"({"mekcn":false})"},
    {"standard precision", {{"high_precision_mode", B(false)}}, {}, R"({"mekcn":true})"},
    {"high precision as 0",
     {{"high_precision_mode", I(0)}},
     {"Error: Parameter high_precision_mode must be of type bool."},
     "{}"},
    {"face limit without precision mode", {{"max_num_for_hp_mode", I(4)}}, {}, R"({"xlsit":4})"},
    {"seven display flags off",
     {{"show_bbox", B(false)},
      {"show_faceid", B(false)},
      {"show_camid", B(false)},
      {"show_fps", B(false)},
      {"show_measurements", B(false)},
      {"show_positioning_guides", B(false)},
      {"show_conf_percentage", B(false)}},
     {},
     R"({"ionlb":false,"yjaet":false,"ooajy":false,"hxdwp":false,"iecuo":false,"ehegh":false,"zuvmo":false})"},
    {"frame rate flag as a text",
     {{"show_fps", T("true")}},
     {"Error: Parameter show_fps must be of type bool."},
     "{}"},
    {"precision label as 0",
     {{"show_precision_mode", I(0)}},
     {"Error: Parameter show_precision_mode must be of type bool."},
     "{}"},
    {"verification mode as 1",
     {{"in_verification_server_mode", I(1)}},
     {"Error: Parameter in_verification_server_mode must be of type bool."},
     "{}"},
    {"verification mode on", {{"in_verification_server_mode", B(true)}}, {}, R"({"wnsqw":true})"},

    // Face angles: a minimum above the maximum clears both; equal passes.
    {"minimum above maximum",
     {{"stereo_min_delta_face_angle", I(70)}, {"stereo_max_delta_face_angle", I(60)}},
     {angles_crossed},
     R"({"udgwq":null,"sifbe":null})"},
    {"equal angles",
     {{"stereo_min_delta_face_angle", I(60)}, {"stereo_max_delta_face_angle", I(60)}},
     {},
     R"({"udgwq":60.0,"sifbe":60.0})"},
    {"maximum just above",
     {{"stereo_min_delta_face_angle", I(60)}, {"stereo_max_delta_face_angle", F(60.5)}},
     {},
     R"({"udgwq":60.0,"sifbe":60.5})"},
    {"refused maximum: no pair check",
     {{"stereo_min_delta_face_angle", I(70)}, {"stereo_max_delta_face_angle", I(120)}},
     {"Error: stereo_max_delta_face_angle must be between 0 and 100."},
     R"({"udgwq":70.0})"},
    {"minimum 100 and 101", {{"stereo_min_delta_face_angle", I(100)}}, {}, R"({"udgwq":100.0})"},
    {"minimum 101",
     {{"stereo_min_delta_face_angle", I(101)}},
     {"Error: stereo_min_delta_face_angle must be between 0 and 100."},
     "{}"},
    {"maximum as a truth value (its message names it otherwise)",
     {{"stereo_max_delta_face_angle", B(false)}},
     {"Error: Parameter stereo_cam_max_delta_face_angle must be of type int or float."},
     "{}"},
    {"maximum -1",
     {{"stereo_max_delta_face_angle", I(-1)}},
     {"Error: stereo_max_delta_face_angle must be between 0 and 100."},
     "{}"},

    // Verification server: a port that can be bound; any token text.
    {"port 9990", {{"verification_server_port_no", I(9990)}}, {}, R"({"mtmvo":9990})"},
    {"port 1 and 65535 are the bounds",
     {{"verification_server_port_no", I(65535)}},
     {},
     R"({"mtmvo":65535})"},
    {"port 1", {{"verification_server_port_no", I(1)}}, {}, R"({"mtmvo":1})"},
    {"port 0", {{"verification_server_port_no", I(0)}}, {port_value}, "{}"},
    {"port -1", {{"verification_server_port_no", I(-1)}}, {port_value}, "{}"},
    {"port 70000", {{"verification_server_port_no", I(70000)}}, {port_value}, "{}"},
    {"port 9990.0", {{"verification_server_port_no", F(9990.0)}}, {port_type}, "{}"},
    {"port true", {{"verification_server_port_no", B(true)}}, {port_type}, "{}"},
    {"port as a text", {{"verification_server_port_no", T("9990")}}, {port_type}, "{}"},
    {"empty token", {{"verification_server_token", T("")}}, {}, R"({"coqen":""})"},
    {"token as an integer",
     {{"verification_server_token", I(5)}},
     {"Error: Parameter verification_server_token must be of type string."},
     "{}"},

    // Many refusals: one message each, in parameter order, pair messages right
    // after the second of their pair.
    {"many refusals in order",
     {{"picam_cam_zoom_ratio", F(3.0)},
      {"usb_cam_zoom_ratio", F(0.1)},
      {"stereo_max_delta_face_angle", I(10)},
      {"stereo_min_delta_face_angle", I(20)},
      {"show_bbox", I(1)},
      {"eyes_only", B(true)},
      {"full_face_only", B(true)},
      {"shutdown_pin_num", I(5)},
      {"status_pin_num", I(5)},
      {"stereo_right_cam_type", T("PICAM")},
      {"stereo_left_cam_type", T("PICAM")},
      {"cam_setup", T("BOTH")},
      {"device_id", T("")},
      {"verification_server_port_no", I(0)},
      {"detect_conf_percent", F(nan)}},
     {device_id_length, cam_setup_value, left_right_same, conf_value, pins_same, both_regions,
      "Error: Parameter show_bbox must be of type bool.", angles_crossed, port_value,
      usb_zoom_value, picam_zoom_value},
     R"({"abiud":null,"ncpvz":null,"jaksz":null,"oxncd":null,"fbstq":null,"kceax":null,"udgwq":null,"sifbe":null})"},
};

// Each row goes through one check_parameters call on freshly built Parameters, so no row can
// affect another. In the many-refusals row, the empty device id is given near the end but its
// message comes first, which shows that messages follow the checker's parameter order, not the
// order given.
TEST(ParameterChecks, EachCaseGivesItsMessagesAndOverrides) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ParameterCheckResult r = check_parameters(make_parameters(c.given));
    // Messages are compared as whole vectors, so an extra, missing or reordered message fails the
    // row.
    EXPECT_EQ(r.messages, c.messages);
    // dump() keeps the kinds apart: 95 and 95.0 print differently.
    EXPECT_EQ(r.DEC_functional_setting_dict.dump(), runtime::Value::parse(c.overrides).dump());
    // No row sets the folder, and an unset folder leaves nothing kept, matching the folder test's
    // "not given" case.
    EXPECT_FALSE(r.faceids_folder_pathname.has_value());
  }
}

TEST(ParameterChecks, TheFolderMustNameAnExistingFolder) {
  quorvane::testing::TempDir dir;
  // A fresh TempDir holds a real folder, a regular file, a directory symlink to the folder and a
  // path that does not exist, so each kind of path meets the real existence check.
  const auto folder = (dir / "faces").string();
  std::filesystem::create_directory(folder);
  const auto file = (dir / "faces.txt").string();
  std::ofstream(file) << "x";
  const auto link = (dir / "link").string();
  std::filesystem::create_directory_symlink(folder, link);
  const auto missing = (dir / "missing").string();
  // A non-text value and text that is not valid UTF-8 both get this kind message rather than the
  // missing-folder message.
  const std::string type_message =
      "Error: Parameter faceids_folder_pathname should be of type string.";

  // kept is the path the result should hold, or nullopt when the folder is refused or not given.
  struct FolderCase {
    const char* what;
    ParamValue given;
    std::vector<std::string> messages;
    std::optional<std::string> kept;
  };
  // A link to a folder is kept under the link's own text. A regular file counts as no folder. The
  // empty text and a path with an embedded NUL both reach the existence check, and the NUL stays
  // inside the message text.
  const std::vector<FolderCase> folder_cases = {
      {"not given", ParamValue::nothing(), {}, std::nullopt},
      {"an existing folder", T(folder), {}, folder},
      {"a link to a folder", T(link), {}, link},
      {"a regular file", T(file), {"Error: Folder " + file + " does not exist."}, std::nullopt},
      {"a missing path",
       T(missing),
       {"Error: Folder " + missing + " does not exist."},
       std::nullopt},
      {"the empty text", T(""), {"Error: Folder  does not exist."}, std::nullopt},
      {"a path cut short by a NUL",
       T(folder + std::string(1, '\0') + "x"),
       {"Error: Folder " + folder + std::string(1, '\0') + "x does not exist."},
       std::nullopt},
      {"an integer", I(5), {type_message}, std::nullopt},
      {"bytes that are not UTF-8", T(folder + "\xff"), {type_message}, std::nullopt},
  };
  for (const auto& c : folder_cases) {
    SCOPED_TRACE(c.what);
    // A fresh Parameters for each case, so that only the folder and the device id are set.
    Parameters p;
    p.faceids_folder_pathname = c.given;
    p.device_id = T("");  // its message follows the folder's
    const ParameterCheckResult r = check_parameters(p);
    // Appending the device id message makes every case check the ordering too; when the folder is
    // accepted, the list holds only that one message.
    std::vector<std::string> expected = c.messages;
    expected.push_back(device_id_length);
    EXPECT_EQ(r.messages, expected);
    EXPECT_EQ(r.faceids_folder_pathname, c.kept);
    // Neither value reaches the overrides: the folder comes back in its own field, and the refused
    // device id stores nothing.
    EXPECT_EQ(r.DEC_functional_setting_dict.dump(), "{}");
  }
}

}  // namespace
}  // namespace quorvane::pipeline
