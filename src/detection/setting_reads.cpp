/*
 * Looks up one key in a settings snapshot, checks the kind of its value before converting it, and
 * throws std::invalid_argument naming the key when the value is absent or of another kind; all
 * four reads share one message builder.
 */
#include "detection/setting_reads.h"

#include <stdexcept>

namespace quorvane::detection {

namespace {

// For example, refuse("zoom", "a number") throws "the setting zoom is not a number".
[[noreturn]] void refuse(const char* name, const char* kind) {
  throw std::invalid_argument(std::string("the setting ") + name + " is not " + kind);
}

}  // namespace

bool required_flag(const runtime::Value& settings, const char* name) {
  const auto found = settings.find(name);
  // The missing key is tested first, so end() is never asked its kind; a number such as 0 or 1 is
  // refused, not read as a truth value.
  if (found == settings.end() || !found->is_boolean()) refuse(name, "a truth value");
  return found->get<bool>();
}

int required_int(const runtime::Value& settings, const char* name) {
  const auto found = settings.find(name);
  if (found == settings.end() || !found->is_number_integer()) refuse(name, "a whole number");
  return found->get<int>();
}

double required_number(const runtime::Value& settings, const char* name) {
  const auto found = settings.find(name);
  if (found == settings.end() || !found->is_number()) refuse(name, "a number");
  return found->get<double>();
}

std::string required_text(const runtime::Value& settings, const char* name) {
  const auto found = settings.find(name);
  if (found == settings.end() || !found->is_string()) refuse(name, "a text");
  return found->get<std::string>();
}

}  // namespace quorvane::detection
