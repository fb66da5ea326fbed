#pragma once

// JSON as the controller application exchanges it: replies are written in the
// compact-with-blanks form the application parses (", " between members, ": "
// after names, every character outside ASCII as a \u escape), and requests
// are read strictly (valid UTF-8, no byte-order mark).

#include <optional>
#include <string>
#include <string_view>

#include "runtime/settings_store.h"

namespace quorvane::remote {

// The reply text of `value`. Floating-point numbers keep a fraction or an
// exponent ("95.0"); byte strings have no JSON form and throw
// std::invalid_argument.
std::string json_text(const runtime::Value& value);

// The value of a request text, or nothing when the bytes are not UTF-8, begin
// with a byte-order mark or are not one JSON value. Integers come back signed
// where they fit.
std::optional<runtime::Value> parse_json_text(std::string_view text);

using runtime::truthy;

// A diagnostic pair as the service prints it: ('text', value).
std::string debug_pair(const std::string& text, const runtime::Value& value);

}  // namespace quorvane::remote
