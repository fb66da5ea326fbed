/*
 * Sleeps toward a steady deadline in slices of at most 50 ms, rechecking the mode between slices.
 */
#include "runtime/cells.h"

#include <algorithm>
#include <thread>

namespace quorvane::runtime {

namespace {
constexpr std::chrono::milliseconds slice{50};
}

bool sleep_unless(const ModeCell& mode, int shutting_down, std::chrono::nanoseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (true) {
    // Checked before the deadline, so a zero duration during a shutdown still returns false.
    if (mode.load() == shutting_down) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(end - now, slice));
  }
}

}  // namespace quorvane::runtime
