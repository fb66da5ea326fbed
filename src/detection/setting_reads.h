#pragma once

// Settings read strictly from a snapshot of the settings dictionary: a value
// of another kind is a fault named by its key, never a default that passes
// unnoticed.

#include <string>

#include "runtime/settings_store.h"

namespace quorvane::detection {

// Each throws std::invalid_argument naming `name` when it is absent or of
// another kind.
bool required_flag(const runtime::Value& settings, const char* name);
int required_int(const runtime::Value& settings, const char* name);
double required_number(const runtime::Value& settings, const char* name);  // integers are widened
std::string required_text(const runtime::Value& settings, const char* name);

}  // namespace quorvane::detection
