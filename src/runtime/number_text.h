#pragma once

// Numbers written the way the service's messages show them: a floating-point
// value always carries a fraction or an exponent ("0.5", "2.0", "1e-05").

#include <string>

namespace quorvane::runtime {

// Shortest text that reads back as `value`; fixed notation for decimal
// exponents from -4 to 15, scientific otherwise, "inf", "-inf" and "nan".
std::string float_text(double value);

}  // namespace quorvane::runtime

namespace quorvane::runtime {

// A text in quotes as the service's console lines show it: single quotes, or
// double quotes when the text holds an apostrophe and no double quote.
std::string quoted_text(const std::string& text);

}  // namespace quorvane::runtime
