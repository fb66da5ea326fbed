#pragma once

// Whether a setting-style value is a text or a list of texts.

#include "runtime/settings_store.h"

namespace quorvane::analysis {

// True for a text and for a list whose elements are all texts (an empty list
// too); false for anything else, bytes and null among them.
bool is_obj_a_string_or_list_of_string(const runtime::Value& test_obj);

}  // namespace quorvane::analysis
