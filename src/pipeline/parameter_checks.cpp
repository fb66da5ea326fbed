#include "pipeline/parameter_checks.h"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "pipeline/settings_registry.h"
#include "runtime/number_text.h"

namespace quorvane::pipeline {

namespace {

using Kind = ParamValue::Kind;
using runtime::Value;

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

// A parameter as the value its setting's rule is held to. A value of another
// kind (a list, a record) becomes one no rule takes.
Value value_of(const ParamValue& v) {
  switch (v.kind()) {
    case Kind::Nothing: return Value();
    case Kind::Boolean: return v.as_boolean();
    case Kind::Integer: return v.as_integer();
    case Kind::Floating: return v.as_floating();
    case Kind::Text: return v.as_text();
    case Kind::Other: break;
  }
  return Value::array();
}

std::string bound_text(const Bounds& bounds, double bound) {
  return bounds.whole ? std::to_string(static_cast<std::int64_t>(bound))
                      : runtime::float_text(bound);
}

std::string kind_message(const Setting& row) {
  const std::string_view name =
      row.parameter_type_name.empty() ? row.parameter : row.parameter_type_name;
  const char* kind = "string";
  if (row.kind == SettingKind::Integer) kind = "int";
  if (row.kind == SettingKind::Number) kind = "int or float";
  if (row.kind == SettingKind::Boolean) kind = "bool";
  return "Error: Parameter " + std::string(name) + " must be of type " + kind + ".";
}

std::string range_message(const Setting& row) {
  const std::string name(row.parameter);
  if (row.kind == SettingKind::Choice) {
    std::string choices;
    for (std::string_view choice : row.choices)
      choices += (choices.empty() ? "\"" : ", \"") + std::string(choice) + "\"";
    return "Error: " + name + " must be one of [" + choices + "]";
  }
  const Bounds& b = *row.bounds;
  if (row.kind == SettingKind::DeviceId)
    return "Error: " + name + " must have length between " + bound_text(b, b.lower) + " and " +
           bound_text(b, b.upper);
  return "Error: " + name + " must be between " + bound_text(b, b.lower) + " and " +
         bound_text(b, b.upper) + ".";
}

// When both settings were accepted and conflict, neither is applied: both
// keys stay, holding nothing.
void check_pair(const SettingPair& pair, ParameterCheckResult& result) {
  auto& d = result.DEC_functional_setting_dict;
  if (!d.contains(pair.first) || !d.contains(pair.second) || d[pair.first].is_null() ||
      d[pair.second].is_null())
    return;
  if (!pair.clash(d[pair.first], d[pair.second])) return;
  result.messages.emplace_back(pair.parameter_message);
  d[pair.first] = nullptr;
  d[pair.second] = nullptr;
}

}  // namespace

ParameterCheckResult check_parameters(const Parameters& p) {
  ParameterCheckResult result;

  if (const auto& folder = p.faceids_folder_pathname; !folder.is_nothing()) {
    if (!is_text(folder))
      result.messages.emplace_back(
          "Error: Parameter faceids_folder_pathname should be of type string.");
    else if (!names_folder(folder.as_text()))
      result.messages.push_back("Error: Folder " + folder.as_text() + " does not exist.");
    else
      result.faceids_folder_pathname = folder.as_text();
  }

  // The settings parameters in their order; a pair is checked after its later one.
  for (int i = 0; i < Parameters::value_parameter_count; ++i) {
    const Setting* row = find_parameter_setting(Parameters::value_parameter_name(i));
    if (row == nullptr) continue;  // the face-ID folder, checked above
    if (const ParamValue& given = p.value_parameter(i); !given.is_nothing()) {
      CheckedValue checked = check_setting_value(*row, value_of(given));
      if (checked.verdict == Verdict::WrongKind) {
        result.messages.push_back(kind_message(*row));
      } else if (checked.verdict == Verdict::OutOfRange) {
        result.messages.push_back(range_message(*row));
      } else {
        if (row->parameter_negated) checked.stored = !checked.stored.get<bool>();
        result.DEC_functional_setting_dict[row->key] = std::move(checked.stored);
      }
    }
    for (const SettingPair& pair : SETTING_PAIRS)
      if (std::string_view(pair.second) == row->key) check_pair(pair, result);
  }
  return result;
}

}  // namespace quorvane::pipeline
