/*
 * Checks that write_settings_defaults fills the settings store with exactly the expected settings,
 * in write order, each with its stored kind and JSON value, and fills the video-stream request
 * with its two entries. It also checks that a key of any length other than 32 bytes is refused.
 * The golden table pairs each key with a kind name from kind_of and the value's compact JSON dump,
 * so a setting stored as 1.0 instead of 1 fails on its kind.
 */
#include "pipeline/settings_defaults.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane::pipeline {
namespace {

// The kind a value is stored with; nlohmann's own names put integers and
// floating-point numbers together as "number".
std::string kind_of(const runtime::Value& v) {
  // Tests run in this order so that each kind name is decided by one test. nlohmann also reports
  // unsigned integers as is_number_integer, so they read as "integer" too.
  if (v.is_null()) return "none";
  if (v.is_boolean()) return "boolean";
  if (v.is_number_integer()) return "integer";
  if (v.is_number_float()) return "float";
  if (v.is_string()) return "text";
  if (v.is_binary()) return "bytes";
  // Objects, arrays and any other kind fall through to nlohmann's own name, such as "object",
  // which matches no golden kind.
  return v.type_name();
}

// One expected setting. key and kind are compared exactly. value is compared with value.dump(), so
// text carries its quotes and 50.0 must stay a float.
struct Default {
  const char* key;
  const char* kind;
  const char* value;  // as JSON text; bytes are checked separately
};

// All 70 settings in the order they are written.
const std::vector<Default> golden = {
    {"tzgal", "integer", "1"},        {"maezi", "integer", "2"},
    {"khszj", "integer", "1"},        {"bpgjq", "text", R"("10000000abcdef12")"},
    {"utzjh", "bytes", ""},           {"vldbd", "integer", "32"},
    {"yfpoj", "text", R"("HTD555")"}, {"mlydq", "boolean", "false"},
    {"smdfw", "none", "null"},        {"cam_setup", "text", R"("MONO_PICAM")"},
    {"abiud", "text", R"("USB")"},    {"ncpvz", "text", R"("PICAM")"},
    {"bjely", "integer", "95"},       {"kjidj", "text", R"("")"},
    {"jaksz", "integer", "19"},       {"oxncd", "integer", "26"},
    {"yrvpq", "text", R"("")"},       {"tsmlc", "text", R"("")"},
    {"ibmmh", "none", "null"},        {"eskjb", "text", R"("")"},
    {"uqgxo", "boolean", "false"},    {"fbstq", "boolean", "false"},
    {"kceax", "boolean", "false"},    {"mekcn", "boolean", "true"},
    {"urdpn", "integer", "6"},        {"xlsit", "integer", "4"},
    {"ionlb", "boolean", "true"},     {"yjaet", "boolean", "true"},
    {"ooajy", "boolean", "true"},     {"hxdwp", "boolean", "true"},
    {"iecuo", "boolean", "true"},     {"ehegh", "boolean", "false"},
    {"zuvmo", "boolean", "true"},     {"zabop", "boolean", "false"},
    {"igplx", "boolean", "true"},     {"hupjh", "integer", "48"},
    {"zauze", "integer", "480"},      {"apxcn", "integer", "48"},
    {"ylmet", "integer", "480"},      {"buorw", "integer", "48"},
    {"mwnlx", "integer", "320"},      {"buwim", "integer", "48"},
    {"ydvzy", "integer", "320"},      {"ojsox", "integer", "48"},
    {"dxhrv", "integer", "320"},      {"ialai", "integer", "48"},
    {"whvmd", "integer", "320"},      {"uhfmu", "integer", "3"},
    {"koccr", "integer", "637"},      {"fkwpf", "integer", "3"},
    {"imiqk", "integer", "477"},      {"rarxd", "integer", "3"},
    {"cjmeu", "integer", "317"},      {"plnck", "integer", "3"},
    {"defhb", "integer", "317"},      {"yqxwo", "integer", "3"},
    {"juuav", "integer", "317"},      {"gnxbk", "integer", "3"},
    {"yrepj", "integer", "317"},      {"wmigv", "float", "50.0"},
    {"cajex", "float", "50.0"},       {"udgwq", "float", "20.0"},
    {"sifbe", "float", "60.0"},       {"wnsqw", "boolean", "false"},
    {"mtmvo", "integer", "9990"},     {"coqen", "text", R"("")"},
    {"qcviq", "boolean", "true"},     {"fnqvm", "integer", "5"},
    {"ovojl", "float", "1.0"},        {"bwnbl", "float", "1.0"},
};

// A 32-byte key whose bytes run from 0xA0 up to 0xBF. Distinct bytes make a reordered or truncated
// copy fail the comparison with the stored bytes.
std::vector<std::uint8_t> test_key() {
  std::vector<std::uint8_t> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xA0 + i);
  return key;
}

TEST(SettingsDefaults, AllSeventyInOrderWithValueAndKind) {
  ASSERT_EQ(golden.size(), 70u);
  runtime::SettingsStore settings, video_request;
  // The device id passed here is expected back, quoted, as the text of "bpgjq". The key is
  // expected back as the bytes of "utzjh".
  write_settings_defaults(settings, video_request, "10000000abcdef12", test_key());

  const runtime::Value all = settings.snapshot();
  // ASSERT, not EXPECT, because the loop indexes golden by position and would read past its end if
  // the snapshot held more entries.
  ASSERT_EQ(all.size(), golden.size());
  std::size_t i = 0;
  // Comparing by position makes the test depend on the snapshot keeping write order. The golden
  // keys are not alphabetical, so a key-sorted snapshot would fail at the first entry.
  for (const auto& [key, value] : all.items()) {
    SCOPED_TRACE(golden[i].key);
    EXPECT_EQ(key, golden[i].key);
    EXPECT_EQ(kind_of(value), golden[i].kind);
    // A binary value has no JSON text to compare with, so its bytes are checked on their own after
    // the loop.
    if (!value.is_binary()) {
      EXPECT_EQ(value.dump(), golden[i].value);
    }
    ++i;
  }
  EXPECT_EQ(all.at("utzjh").get_binary(), test_key());

  EXPECT_EQ(video_request.snapshot().dump(), R"({"boagr":"0.0.0.0","wdolf":"kvmz"})");
}

// Lengths on both sides of 32, plus the empty key. Each must throw std::invalid_argument and leave
// the settings store empty, so the length is checked before any setting is written.
TEST(SettingsDefaults, AKeyOfTheWrongLengthIsRefusedNotLeftOut) {
  for (std::size_t length : {0u, 16u, 31u, 33u}) {
    SCOPED_TRACE(length);
    runtime::SettingsStore settings, video_request;
    EXPECT_THROW(write_settings_defaults(settings, video_request, "0000000000000000",
                                         std::vector<std::uint8_t>(length, 1)),
                 std::invalid_argument);
    EXPECT_TRUE(settings.keys().empty());
  }
}

}  // namespace
}  // namespace quorvane::pipeline
