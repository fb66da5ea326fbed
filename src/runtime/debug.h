#pragma once

// The one facility for diagnostic lines: they appear only in a build with
// IS_DEBUG set, on stderr, tagged with the component that wrote them.

#include <string_view>

#include "quorvane/constants.h"

namespace quorvane::runtime {

void write_debug_line(std::string_view category, std::string_view text);

inline void debug_line(std::string_view category, std::string_view text) {
  if constexpr (IS_DEBUG) write_debug_line(category, text);
}

}  // namespace quorvane::runtime
