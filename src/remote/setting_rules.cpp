#include "remote/setting_rules.h"

#include <array>
#include <cmath>

#include "pipeline/parameter_checks.h"
#include "pipeline/run_constants.h"
#include "quorvane/parameters.h"
#include "remote/json_text.h"
#include "remote/settings_members.h"

namespace quorvane::remote {
namespace {

using runtime::Value;

// The settings parameters of run and the keys they are stored under.
struct ParameterKey {
  std::string_view parameter;
  std::string_view key;
};
constexpr std::array<ParameterKey, 29> PARAMETER_KEYS = {{
    {"device_id", "yfpoj"},
    {"cam_setup", "cam_setup"},
    {"stereo_left_cam_type", "abiud"},
    {"stereo_right_cam_type", "ncpvz"},
    {"detect_conf_percent", "bjely"},
    {"status_pin_num", "jaksz"},
    {"shutdown_pin_num", "oxncd"},
    {"full_face_only", "fbstq"},
    {"eyes_only", "kceax"},
    {"high_precision_mode", "mekcn"},
    {"max_num_for_hp_mode", "xlsit"},
    {"max_num_for_std_mode", "urdpn"},
    {"show_bbox", "ionlb"},
    {"show_faceid", "yjaet"},
    {"show_camid", "ooajy"},
    {"show_fps", "hxdwp"},
    {"show_measurements", "iecuo"},
    {"show_positioning_guides", "ehegh"},
    {"show_conf_percentage", "zuvmo"},
    {"show_precision_mode", "igplx"},
    {"stereo_max_delta_bbox_w_percent", "wmigv"},
    {"stereo_max_delta_bbox_h_percent", "cajex"},
    {"stereo_min_delta_face_angle", "udgwq"},
    {"stereo_max_delta_face_angle", "sifbe"},
    {"in_verification_server_mode", "wnsqw"},
    {"verification_server_port_no", "mtmvo"},
    {"verification_server_token", "coqen"},
    {"usb_cam_zoom_ratio", "ovojl"},
    {"picam_cam_zoom_ratio", "bwnbl"},
}};

const ParameterKey* parameter_of(std::string_view key) {
  for (const auto& entry : PARAMETER_KEYS)
    if (entry.key == key) return &entry;
  return nullptr;
}

ParamValue param_value_of(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null: return ParamValue::nothing();
    case Value::value_t::boolean: return ParamValue::boolean(value.get<bool>());
    case Value::value_t::number_integer: return ParamValue::integer(value.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return ParamValue::integer(value.get<std::int64_t>());
      return ParamValue::other("a number beyond the integers");
    case Value::value_t::number_float: return ParamValue::floating(value.get<double>());
    case Value::value_t::string: return ParamValue::text(value.get<std::string>());
    default: return ParamValue::other(value.type_name());
  }
}

// run's own test of the parameter stored under `parameter.key`.
bool accepted_by_run(const ParameterKey& parameter, const Value& value) {
  if (value.is_null()) return false;  // a worker reads every one of these keys
  Parameters parameters;
  for (int i = 0; i < Parameters::value_parameter_count; ++i) {
    if (parameter.parameter == Parameters::value_parameter_name(i)) {
      parameters.value_parameter(i) = param_value_of(value);
      break;
    }
  }
  const auto result = pipeline::check_parameters(parameters);
  if (!result.messages.empty()) return false;
  const auto& overrides = result.DEC_functional_setting_dict;
  const auto it = overrides.find(std::string(parameter.key));
  return it != overrides.end() && !it->is_null();
}

enum class Kind { Integer, Number, Text, TextOrNull, Boolean, BooleanOrNull, Key, KeyOrNull };

struct KindRule {
  std::string_view key;
  Kind kind;
};

// The settings that run takes no parameter for, with the kind their readers expect.
constexpr std::array<KindRule, 48> KIND_RULES = {{
    {"tzgal", Kind::Integer},       {"maezi", Kind::Integer},    {"khszj", Kind::Integer},
    {"bpgjq", Kind::Text},          {"utzjh", Kind::Key},        {"vldbd", Kind::Integer},
    {"mlydq", Kind::BooleanOrNull}, {"smdfw", Kind::KeyOrNull},  {"kjidj", Kind::Text},
    {"yrvpq", Kind::Text},          {"tsmlc", Kind::TextOrNull}, {"ibmmh", Kind::KeyOrNull},
    {"eskjb", Kind::TextOrNull},    {"uqgxo", Kind::Boolean},    {"zabop", Kind::Boolean},
    {"hupjh", Kind::Integer},       {"zauze", Kind::Integer},    {"apxcn", Kind::Integer},
    {"ylmet", Kind::Integer},       {"buorw", Kind::Integer},    {"mwnlx", Kind::Integer},
    {"buwim", Kind::Integer},       {"ydvzy", Kind::Integer},    {"ojsox", Kind::Integer},
    {"dxhrv", Kind::Integer},       {"ialai", Kind::Integer},    {"whvmd", Kind::Integer},
    {"uhfmu", Kind::Integer},       {"koccr", Kind::Integer},    {"fkwpf", Kind::Integer},
    {"imiqk", Kind::Integer},       {"rarxd", Kind::Integer},    {"cjmeu", Kind::Integer},
    {"plnck", Kind::Integer},       {"defhb", Kind::Integer},    {"yqxwo", Kind::Integer},
    {"juuav", Kind::Integer},       {"gnxbk", Kind::Integer},    {"yrepj", Kind::Integer},
    {"qcviq", Kind::Boolean},       {"fnqvm", Kind::Integer},    {"wbdgu", Kind::Number},
    {"qrjfh", Kind::Number},        {"fiimm", Kind::Number},     {"gleub", Kind::Number},
    {"nnyea", Kind::Number},        {"tywgs", Kind::Number},     {"lrmvi", Kind::Number},
}};

bool is_key_bytes(const Value& value) {
  return value.is_binary() &&
         value.get_binary().size() == static_cast<std::size_t>(pipeline::g_keybytes_len_in_bytes);
}

bool has_kind(Kind kind, const Value& value) {
  switch (kind) {
    case Kind::Integer: return value.is_number_integer();
    case Kind::Number: return value.is_number() && std::isfinite(value.get<double>());
    case Kind::Text: return value.is_string();
    case Kind::TextOrNull: return value.is_string() || value.is_null();
    case Kind::Boolean: return value.is_boolean();
    case Kind::BooleanOrNull: return value.is_boolean() || value.is_null();
    case Kind::Key: return is_key_bytes(value);
    case Kind::KeyOrNull: return is_key_bytes(value) || value.is_null();
  }
  return false;
}

bool number_above(const Value& a, const Value& b) {
  return a.is_number() && b.is_number() && a.get<double>() > b.get<double>();
}

}  // namespace

std::string setting_name(std::string_view key) {
  if (key == "utzjh") return "device key";
  if (key == "smdfw") return "passkey key";
  if (key == "ibmmh") return "ID-server passkey key";
  if (key == "bpgjq") return "cpu_serial_no";
  for (const auto& entry : DOWNLOAD_SETTINGS_MEMBERS)
    if (entry.key == key) return std::string(entry.member);
  if (const auto* parameter = parameter_of(key)) return std::string(parameter->parameter);
  return std::string(key);
}

bool setting_is_valid(std::string_view key, const Value& value) {
  if (const auto* parameter = parameter_of(key)) return accepted_by_run(*parameter, value);
  for (const auto& rule : KIND_RULES)
    if (rule.key == key) return has_kind(rule.kind, value);
  return true;
}

const std::vector<PairRule>& pair_rules() {
  static const std::vector<PairRule> rules = {
      {"abiud", "ncpvz", [](const Value& a, const Value& b) { return a == b; }},
      {"jaksz", "oxncd", [](const Value& a, const Value& b) { return a == b; }},
      {"fbstq", "kceax", [](const Value& a, const Value& b) { return truthy(a) && truthy(b); }},
      {"udgwq", "sifbe", [](const Value& a, const Value& b) { return number_above(a, b); }},
  };
  return rules;
}

std::vector<PairRule> clashing_pairs(const std::function<Value(std::string_view key)>& values) {
  std::vector<PairRule> clashes;
  for (const auto& rule : pair_rules())
    if (rule.clash(values(rule.first_key), values(rule.second_key))) clashes.push_back(rule);
  return clashes;
}

}  // namespace quorvane::remote
