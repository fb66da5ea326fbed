/*
 * Writes each control byte (below 0x20, or 0x7F) of outside text as \xNN, so the text stays on one
 * line. shown_error first trims trailing whitespace, then escapes the rest.
 */
#include "runtime/shown_text.h"

#include <algorithm>
#include <cstdio>

namespace quorvane::runtime {

bool has_control_characters(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

std::string shown(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      char escaped[5];
      // Five bytes hold the four characters of \xNN plus the terminator; a line feed 0x0A becomes
      // \x0A.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string shown_error(const std::string& text) {
  // Empty or all-whitespace text gives npos and so an empty result.
  const auto end = text.find_last_not_of(" \t\n\v\f\r");
  return shown(end == std::string::npos ? std::string() : text.substr(0, end + 1));
}

}  // namespace quorvane::runtime
