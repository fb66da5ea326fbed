#include "net/json_text.h"

#include <gtest/gtest.h>

namespace quorvane::net {
namespace {

using runtime::Value;

TEST(JsonText, WritesTheApplicationsReplyForm) {
  struct Case {
    Value value;
    std::string text;
  };
  // Each case pairs a value with its exact text. The first two parse and re-emit their own text,
  // so spacing, key order and the float/integer distinction must all survive a round trip.
  const Case cases[] = {
      {Value::parse(R"({"is_successful": true, "err_message": ""})"),
       R"({"is_successful": true, "err_message": ""})"},
      {Value::parse(R"({"b": 95.0, "a": 95, "c": [1, 2.5, null, false]})"),
       R"({"b": 95.0, "a": 95, "c": [1, 2.5, null, false]})"},
      {Value(1e-05), "1e-05"},
      {Value(1e16), "1e+16"},
      {Value(-0.5), "-0.5"},
      {Value(std::numeric_limits<double>::infinity()), "Infinity"},
      {Value(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {Value("Caf\xC3\xA9"), R"("Caf\u00e9")"},
      {Value("\xF0\x9F\x98\x80"), R"("\ud83d\ude00")"},  // above the BMP: a surrogate pair
      {Value("a\"b\\c\n\t\x01\x7f"), R"("a\"b\\c\n\t\u0001\u007f")"},
      {Value("bad \xFF byte"), R"("bad \ufffd byte")"},
      {Value::object(), "{}"},
      {Value::array(), "[]"},
  };
  // The expected text is streamed on failure to show which case failed.
  for (const auto& c : cases) EXPECT_EQ(json_text(c.value), c.text) << c.text;
}

TEST(JsonText, KeyOrderIsKept) {
  // Keys are inserted out of alphabetical order, so sorted output would fail.
  Value v = Value::object();
  v["zeta"] = 1;
  v["alpha"] = 2;
  EXPECT_EQ(json_text(v), R"({"zeta": 1, "alpha": 2})");
}

TEST(JsonText, ByteStringsHaveNoJsonForm) {
  // A binary value has no JSON form, and writing one throws instead of producing text.
  EXPECT_THROW(json_text(Value::binary({1, 2})), std::invalid_argument);
}

TEST(JsonText, ReadsOnlyStrictUtf8Json) {
  struct Case {
    std::string text;
    bool ok;
  };
  // Valid JSON of any top-level kind is accepted. A byte-order mark, malformed UTF-8, an encoded
  // surrogate, trailing text, empty input and single quotes are all refused.
  const Case cases[] = {
      {R"({"a": 1})", true},
      {"null", true},
      {"[1, 2]", true},  // a value; whether it fits a request is the request's business
      {"\xEF\xBB\xBF{\"a\": 1}", false},     // byte-order mark
      {"{\"a\": \"\xC3\x28\"}", false},      // invalid UTF-8 inside a string
      {"{\"a\": \"\xED\xA0\x80\"}", false},  // an encoded surrogate
      {"{\"a\": 1} x", false},
      {"", false},
      {"{'a': 1}", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_json_text(c.text).has_value(), c.ok) << c.text;
}

// Texts nested beyond the limit are refused before anything walks them; a
// million levels would otherwise overflow the stack.
TEST(JsonText, NestingBeyondTheLimitIsRefusedAsTooDeep) {
  // Builds levels copies of open, then middle, then levels copies of close; for example, nested(2,
  // "[", "", "]") is "[[]]".
  const auto nested = [](std::size_t levels, const char* open, const char* middle,
                         const char* close) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += middle;
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
  };
  // Exactly the limit is accepted and one level more is refused as too deep, for arrays and
  // objects alike.
  const auto limit = static_cast<std::size_t>(MAX_JSON_NESTING);
  struct Case {
    std::string text;
    bool ok;
    bool too_deep;
  };
  // The last two cases are malformed for other reasons, and too_deep must stay false for them even
  // at a million unclosed levels.
  const Case cases[] = {
      {nested(limit, "[", "", "]"), true, false},
      {nested(limit, "{\"a\": ", "1", "}"), true, false},
      {nested(limit + 1, "[", "", "]"), false, true},
      {nested(limit + 1, "{\"a\": ", "1", "}"), false, true},
      {nested(100'000, "[", "", "]"), false, true},
      {nested(1'000'000, "[", "", "]"), false, true},
      {nested(1'000'000, "{\"a\": ", "null", "}"), false, true},
      {"{\"a\": " + nested(1'000'000, "[", "", "]") + ", \"b\": 1}", false, true},
      {nested(1'000'000, "[", "", ""), false, false},      // never closed: not a JSON text
      {nested(limit, "{\"a\": ", "", "}"), false, false},  // no value at the bottom
  };
  for (const auto& c : cases) {
    const JsonReading reading = read_json_text(c.text);
    // Only the first 40 characters are printed, since some texts are a million levels long.
    EXPECT_EQ(reading.value.has_value(), c.ok) << c.text.substr(0, 40);
    EXPECT_EQ(reading.too_deep, c.too_deep) << c.text.substr(0, 40);
  }
}

TEST(JsonText, IntegersComeBackSigned) {
  const auto v = parse_json_text(R"({"n": 7})");
  ASSERT_TRUE(v);
  // A small positive integer must parse as a signed integer, not as an unsigned one.
  EXPECT_TRUE((*v)["n"].is_number_integer());
  EXPECT_FALSE((*v)["n"].is_number_unsigned());
}

TEST(JsonText, TruthValues) {
  struct Case {
    Value value;
    bool truth;
  };
  // Null, false, zero of either type and empty strings, arrays, objects and byte strings are
  // false. Any non-empty container is true, even [0], and so is a single space.
  const Case cases[] = {
      {Value(), false},           {Value(false), false},      {Value(0), false},
      {Value(0.0), false},        {Value(""), false},         {Value::array(), false},
      {Value::object(), false},   {Value(true), true},        {Value(-1), true},
      {Value(0.1), true},         {Value(" "), true},         {Value::parse("[0]"), true},
      {Value::binary({}), false}, {Value::binary({0}), true},
  };
  // dump() names the failing value in the message.
  for (const auto& c : cases) EXPECT_EQ(runtime::truthy(c.value), c.truth) << c.value.dump();
}

}  // namespace
}  // namespace quorvane::net
