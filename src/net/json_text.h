#pragma once

// JSON as the controller application exchanges it: replies are written in the
// compact-with-blanks form the application parses (", " between members, ": "
// after names, every character outside ASCII as a \u escape), and requests
// are read strictly (valid UTF-8, no byte-order mark).

#include <optional>
#include <string>
#include <string_view>

#include "runtime/settings_store.h"

namespace quorvane::net {

// The reply text of `value`. Floating-point numbers keep a fraction or an
// exponent ("95.0"); byte strings have no JSON form and throw
// std::invalid_argument.
std::string json_text(const runtime::Value& value);

// Arrays and objects a request may nest; the deepest request the controller
// application sends needs five. Deeper texts are refused before any code
// walks them recursively, which would overflow the stack.
inline constexpr int MAX_JSON_NESTING = 16;

struct JsonReading {
  // Nothing when the bytes are not UTF-8, begin with a byte-order mark, are
  // not one JSON value or nest deeper than MAX_JSON_NESTING.
  std::optional<runtime::Value> value;
  // A JSON text that nests deeper than MAX_JSON_NESTING.
  bool too_deep = false;
};

// The value of a request text. Integers come back signed where they fit.
JsonReading read_json_text(std::string_view text);

// The value alone, nothing for every failure.
std::optional<runtime::Value> parse_json_text(std::string_view text);

// A diagnostic pair as the service prints it: ('text', value).
std::string debug_pair(const std::string& text, const runtime::Value& value);

}  // namespace quorvane::net
