#pragma once

// Shared cells: the values workers share besides queues. Each is an atomic, so
// a read or write needs no separate lock.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "quorvane/constants.h"

namespace quorvane::runtime {

using ModeCell = std::atomic<int>;
using FlagCell = std::atomic<bool>;

// A liveness counter: raised by its worker, checked and reset by the watchdog.
// 64 bits wide, so raising it can never overflow before the watchdog resets it.
class CounterCell {
 public:
  void raise() { value_.fetch_add(1, std::memory_order_relaxed); }
  std::int64_t value() const { return value_.load(std::memory_order_relaxed); }
  void store(std::int64_t v) { value_.store(v, std::memory_order_relaxed); }
  // Resets to 0 when the value is greater than `ceiling`; true when it did.
  bool reset_if_above(std::int64_t ceiling) {
    std::int64_t current = value_.load(std::memory_order_relaxed);
    while (current > ceiling) {
      if (value_.compare_exchange_weak(current, 0, std::memory_order_relaxed)) return true;
    }
    return false;
  }

 private:
  std::atomic<std::int64_t> value_{0};
};

// Changes the mode from `expected` to `desired` only if it still is `expected`,
// so an error can never overwrite a shutdown that has begun.
inline bool change_mode(ModeCell& mode, int expected, int desired) {
  return mode.compare_exchange_strong(expected, desired);
}

// Sleeps `duration` in slices short enough that a shutdown is seen at once.
// Returns false when the mode became `shutting_down` during the sleep.
bool sleep_unless(const ModeCell& mode, int shutting_down, std::chrono::nanoseconds duration);

// The longest a worker waits on its queues before it looks at the mode again:
// a shutdown is seen within it, and an idle worker wakes only ten times a
// second. The wait ends at once when work comes.
inline constexpr std::chrono::milliseconds mode_check_interval{100};

// The pause of the workers' polling loops.
inline constexpr auto general_sleep = std::chrono::duration_cast<std::chrono::nanoseconds>(
    std::chrono::duration<double>(GENERAL_SLEEP_TIME));

// Whether the service is shutting down.
inline bool shutting_down(const ModeCell& mode) {
  return mode.load() == SYS_MODE_SHUTTING_DOWN_INT;
}

// Sleeps `duration` unless the service shuts down meanwhile; false when it does.
inline bool sleep_unless_shutting_down(const ModeCell& mode, std::chrono::nanoseconds duration) {
  return sleep_unless(mode, SYS_MODE_SHUTTING_DOWN_INT, duration);
}

}  // namespace quorvane::runtime
