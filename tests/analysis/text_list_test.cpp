/*
 * Checks is_obj_a_string_or_list_of_string. A text counts, and so does a list whose items are all
 * texts, even when either is empty. A nested list, a mixed list, bytes, a number, null and an
 * object do not count.
 */
#include "analysis/text_list.h"

#include <gtest/gtest.h>

namespace quorvane::analysis {
namespace {

TEST(TextList, Table) {
  using runtime::Value;
  struct Row {
    const char* what;
    Value value;
    bool expected;
  };
  const Row rows[] = {
      {"a text", "abc", true},
      {"an empty text", "", true},
      {"a list of texts", Value::array({"a", "b"}), true},
      {"an empty list", Value::array(), true},
      {"a list with a number", Value::array({"a", 1}), false},
      {"a list holding a list of texts", Value::array({Value::array({"a"})}), false},
      {"bytes", Value::binary({0x61, 0x62}), false},
      {"a number", 3, false},
      {"null", nullptr, false},
      {"an object", Value::object({{"a", "b"}}), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(is_obj_a_string_or_list_of_string(r.value), r.expected);
  }
}

}  // namespace
}  // namespace quorvane::analysis
