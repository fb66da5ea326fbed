/*
 * Answers questions about the registry rows: it finds a row by stored key or by run's parameter,
 * checks a value against a row's kind and bounds, and names a key for messages.
 * check_setting_value is the core, and setting_is_valid wraps it with find_setting. It uses
 * signed_integer, within and utf8_length to normalise numbers and count characters. The three
 * clash tests are the functions that SETTING_PAIRS points to.
 */
#include "pipeline/settings_registry.h"

#include <cmath>
#include <limits>

namespace quorvane::pipeline {

namespace {

using runtime::Value;

// An integer value as a signed integer, or nothing for any other value and
// for an unsigned one too large for it.
std::optional<std::int64_t> signed_integer(const Value& value) {
  // Unsigned is tested first: a value above INT64_MAX, such as 2^63, cannot be narrowed and yields
  // nothing.
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The lower bound is compared first, so a not-a-number value fails.
bool within(const Bounds& bounds, double value) {
  return bounds.lower <= value && value <= bounds.upper;
}

bool is_utf8_text(const Value& value) {
  // A string with invalid bytes, such as a lone 0xFF, fails as well.
  return value.is_string() && utf8_length(value.get_ref<const std::string&>()).has_value();
}

CheckedValue accepted(Value value) {
  return {Verdict::Accepted, std::move(value)};
}

}  // namespace

bool same_value(const Value& first, const Value& second) {
  return first == second;
}

bool both_true(const Value& first, const Value& second) {
  return runtime::truthy(first) && runtime::truthy(second);
}

// A non-number never clashes. A minimum angle of 70 against a maximum of 60 does clash.
bool first_above(const Value& first, const Value& second) {
  return first.is_number() && second.is_number() && first.get<double>() > second.get<double>();
}

// This is a linear scan, and an unknown key gives nullptr.
const Setting* find_setting(std::string_view key) {
  for (const Setting& row : SETTINGS)
    if (key == row.key) return &row;
  return nullptr;
}

const Setting* find_parameter_setting(std::string_view parameter) {
  // Rows without a parameter are skipped, so an empty name never matches.
  for (const Setting& row : SETTINGS)
    if (!row.parameter.empty() && parameter == row.parameter) return &row;
  return nullptr;
}

CheckedValue check_setting_value(const Setting& row, const Value& value) {
  // Any rows accept everything, null included, before the null test.
  if (row.kind == SettingKind::Any) return accepted(value);
  // Null is decided before the kind switch: nullable rows store it, and others get WrongKind.
  if (value.is_null()) return {row.nullable ? Verdict::Accepted : Verdict::WrongKind, value};
  switch (row.kind) {
    case SettingKind::Integer: {
      if (!value.is_number_integer()) return {};
      // An unbounded Integer is kept exactly as given, including an unsigned value past INT64_MAX.
      if (!row.bounds) return accepted(value);
      const auto whole = signed_integer(value);
      if (!whole) return {};
      // The range test is done in double. For example, max_faces_fast_mode given 0 fails the lower
      // bound of 1 and gets OutOfRange.
      if (!within(*row.bounds, static_cast<double>(*whole))) return {Verdict::OutOfRange, {}};
      return accepted(*whole);
    }
    case SettingKind::Number: {
      if (!value.is_number()) return {};
      // An unbounded Number only needs to be finite, and it keeps its integer or float form.
      if (!row.bounds) return std::isfinite(value.get<double>()) ? accepted(value) : CheckedValue{};
      double number = 0;
      if (value.is_number_float()) {
        number = value.get<double>();
      } else if (const auto whole = signed_integer(value)) {
        number = static_cast<double>(*whole);
      } else {
        return {};
      }
      // For example, detect_conf_percent given 95 is stored as 95.0, and 100.5 is OutOfRange.
      if (!within(*row.bounds, number)) return {Verdict::OutOfRange, {}};
      return accepted(number);
    }
    case SettingKind::Boolean: return value.is_boolean() ? accepted(value) : CheckedValue{};
    case SettingKind::Text: return is_utf8_text(value) ? accepted(value) : CheckedValue{};
    case SettingKind::Choice: {
      if (!is_utf8_text(value)) return {};
      // Choices are matched byte for byte, so "usb" does not match "USB".
      for (std::string_view choice : row.choices)
        if (value.get_ref<const std::string&>() == choice) return accepted(value);
      return {Verdict::OutOfRange, {}};
    }
    case SettingKind::DeviceId: {
      if (!is_utf8_text(value)) return {};
      // is_utf8_text has already shown that a length exists. The length is counted in characters:
      // "HTD555" gives 6, and empty text gives 0, which is out of range.
      const auto length = *utf8_length(value.get_ref<const std::string&>());
      if (!within(*row.bounds, static_cast<double>(length))) return {Verdict::OutOfRange, {}};
      return accepted(value);
    }
    case SettingKind::KeyBytes:
      // A binary value of the wrong length is WrongKind, not OutOfRange.
      return value.is_binary() &&
                     value.get_binary().size() == static_cast<std::size_t>(g_keybytes_len_in_bytes)
                 ? accepted(value)
                 : CheckedValue{};
    case SettingKind::Any: break;
  }
  // This is reached only through the Any case's break.
  return accepted(value);
}

bool setting_is_valid(std::string_view key, const Value& value) {
  const Setting* row = find_setting(key);
  return row == nullptr || check_setting_value(*row, value).verdict == Verdict::Accepted;
}

// Names are tried in this order: label, member, parameter. For example, device_key gives "device
// key", status_led_pin gives "status_pin_no", and full_face_only gives "full_face_only".
std::string setting_name(std::string_view key) {
  const Setting* row = find_setting(key);
  if (row == nullptr) return std::string(key);
  if (!row->label.empty()) return std::string(row->label);
  if (!row->member.empty()) return std::string(row->member);
  if (!row->parameter.empty()) return std::string(row->parameter);
  return std::string(key);
}

std::optional<std::size_t> utf8_length(std::string_view text) {
  std::size_t count = 0;
  // count grows once per decoded code point.
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    std::uint32_t point = 0;
    if (lead < 0x80) {
      point = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3, point = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // For example, the two-byte text E2 82 has extra 2 at i 0, and 0+2 >= 2 refuses it.
    if (i + extra >= text.size()) return std::nullopt;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is é.
      point = (point << 6) | (next & 0x3F);
    }
    // Three-byte overlongs and surrogates are refused, as are four-byte overlongs and values past
    // U+10FFFF (a lead of F4 alone could reach 0x13FFFF).
    if ((extra == 2 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
        (extra == 3 && (point < 0x10000 || point > 0x10FFFF)))
      return std::nullopt;
    i += 1 + extra;
  }
  return count;
}

}  // namespace quorvane::pipeline
