/*
 * Writes one tagged line to stderr; a static mutex keeps lines from concurrent threads from
 * interleaving.
 */
#include "runtime/debug.h"

#include <cstdio>
#include <mutex>

namespace quorvane::runtime {

void write_debug_line(std::string_view category, std::string_view text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(category.size()), category.data(),
               static_cast<int>(text.size()), text.data());
}

}  // namespace quorvane::runtime
