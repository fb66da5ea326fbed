/*
 * Writes runtime::Value trees as reply text and reads request text into them. Writing recurses
 * through append_value. Each string, object names included, goes through append_string, which
 * decodes UTF-8 with next_code_point and escapes everything outside printable ASCII, writing code
 * points above U+FFFF as surrogate pairs. Reading hands the text to the parser with a callback
 * that caps how deep containers nest, then normalizes the accepted value. parse_json_text and
 * debug_pair are thin layers over these.
 */
#include "net/json_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "runtime/number_text.h"

namespace quorvane::net {
namespace {

void append_escape(std::string& out, std::uint32_t unit) {
  char buffer[16];
  // Every unit passed here is at most 0xFFFF, surrogate halves included, so the escape is always
  // six characters.
  std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(unit));
  out += buffer;
}

// Decodes one UTF-8 sequence at `i`; a malformed one counts as U+FFFD of one byte.
std::uint32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  int length = 0;
  std::uint32_t cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    // A continuation byte or a byte of 0xF8 and above cannot lead a sequence. One byte is consumed
    // so the scan resumes on the next.
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text gives U+FFFD for its lead byte alone. The bytes
  // after it are decoded in turn, each lone continuation byte becoming another U+FFFD.
  if (i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Refuses overlong forms (C0 AF would give 0x2F, below the two-byte minimum of 0x80), values
  // past U+10FFFF and UTF-16 surrogate halves. Indices 0 and 1 are never read.
  static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += length;
  return cp;
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint32_t cp = next_code_point(text, i);
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          append_escape(out, cp);
        } else if (cp < 0x7F) {
          out += static_cast<char>(cp);
        } else if (cp < 0x10000) {
          append_escape(out, cp);
        } else {
          const std::uint32_t v = cp - 0x10000;
          append_escape(out, 0xD800 + (v >> 10));
          append_escape(out, 0xDC00 + (v & 0x3FF));
        }
    }
  }
  out += '"';
}

void append_value(std::string& out, const runtime::Value& value) {
  switch (value.type()) {
    case runtime::Value::value_t::null: out += "null"; break;
    case runtime::Value::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case runtime::Value::value_t::number_integer:
      out += std::to_string(value.get<std::int64_t>());
      break;
    case runtime::Value::value_t::number_unsigned:
      out += std::to_string(value.get<std::uint64_t>());
      break;
    case runtime::Value::value_t::number_float: {
      const double d = value.get<double>();
      // NaN and the infinities are written as the bare words NaN, Infinity and -Infinity.
      if (std::isnan(d)) {
        out += "NaN";
      } else if (std::isinf(d)) {
        out += d < 0 ? "-Infinity" : "Infinity";
      } else {
        out += runtime::float_text(d);
      }
      break;
    }
    case runtime::Value::value_t::string:
      append_string(out, value.get_ref<const std::string&>());
      break;
    case runtime::Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ", ";
        first = false;
        append_value(out, item);
      }
      out += ']';
      break;
    }
    case runtime::Value::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [name, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        append_string(out, name);
        out += ": ";
        append_value(out, item);
      }
      out += '}';
      break;
    }
    // Every remaining type throws, byte strings among them. The partial text is discarded along
    // with json_text's local string.
    default: throw std::invalid_argument("a byte string has no JSON form");
  }
}

}  // namespace

std::string json_text(const runtime::Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

JsonReading read_json_text(std::string_view text) {
  JsonReading reading;
  // The parser would skip a byte-order mark; the application never sends one.
  if (text.starts_with("\xEF\xBB\xBF")) return reading;
  // The parser keeps its own nesting on the heap; the callback drops every
  // container beyond the limit, so nothing deep is ever built or walked.
  const auto limit_depth = [&](int depth, runtime::Value::parse_event_t event, runtime::Value&) {
    // Only container starts are counted; scalars pass at any depth. Refusing a container drops
    // only that container and the rest still parses, so it is the too_deep flag, checked after
    // parsing, that fails the whole reading.
    const bool opens = event == runtime::Value::parse_event_t::object_start ||
                       event == runtime::Value::parse_event_t::array_start;
    if (!opens || depth < MAX_JSON_NESTING) return true;
    reading.too_deep = true;
    return false;
  };
  // Every byte outside a string is ASCII in valid JSON, and the parser checks
  // the UTF-8 inside strings, so this refuses every invalid sequence.
  runtime::Value value = runtime::Value::parse(text, limit_depth, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    // A text that nested too deep and then broke further on is reported only as not being JSON.
    reading.too_deep = false;  // not a JSON text at all
    return reading;
  }
  if (reading.too_deep) return reading;
  // The value is stored only after both checks, so a reading never carries both a value and
  // too_deep.
  reading.value = runtime::normalized(std::move(value));
  return reading;
}

std::optional<runtime::Value> parse_json_text(std::string_view text) {
  // Drops the too_deep distinction, so every failure looks the same to the caller.
  return read_json_text(text).value;
}

// A diagnostic pair as the service prints it: ('text', value).
std::string debug_pair(const std::string& text, const runtime::Value& value) {
  // Booleans, null, floats and strings are spelled as the service prints them (True, False, None,
  // quoted text). Integers, arrays and objects fall back to dump().
  std::string shown;
  if (value.is_boolean())
    shown = value.get<bool>() ? "True" : "False";
  else if (value.is_null())
    shown = "None";
  else if (value.is_number_float())
    shown = runtime::float_text(value.get<double>());
  else if (value.is_string())
    shown = runtime::quoted_text(value.get<std::string>());
  else
    shown = value.dump();
  return "(" + runtime::quoted_text(text) + ", " + shown + ")";
}

}  // namespace quorvane::net
