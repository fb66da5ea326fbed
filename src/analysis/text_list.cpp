/*
 * Accepts a runtime value that is either a text or an array holding only texts; std::all_of is
 * true for an empty array.
 */
#include "analysis/text_list.h"

#include <algorithm>

namespace quorvane::analysis {

bool is_obj_a_string_or_list_of_string(const runtime::Value& test_obj) {
  if (test_obj.is_string()) return true;
  if (!test_obj.is_array()) return false;
  return std::all_of(test_obj.begin(), test_obj.end(),
                     [](const runtime::Value& element) { return element.is_string(); });
}

}  // namespace quorvane::analysis
