#pragma once

// A monotonic clock that workers are handed instead of reading time
// themselves, so a wall-clock step never stretches or freezes an interval and
// tests can run a worker's timing against a clock of their own.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>

#include "runtime/notifier.h"

namespace quorvane::runtime {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(duration length) = 0;
  // Waits until `work` is notified or `timeout` has passed.
  virtual void wait(Notifier& work, duration timeout) = 0;
};

// The real monotonic clock.
class SteadyClock : public Clock {
 public:
  time_point now() override;
  void sleep_for(duration length) override;
  void wait(Notifier& work, duration timeout) override;
};

// The process's real clock, the default of every worker that takes a clock.
Clock& steady_clock();

// A clock for tests: time stands still until someone sleeps on it or calls
// advance(), and then jumps at once. Actions scheduled with at() run, in time
// order, at the moment the clock passes their time, on the thread that moved it.
class FakeClock : public Clock {
 public:
  explicit FakeClock(time_point start = time_point{}) : now_(start) {}

  time_point now() override;
  void sleep_for(duration length) override;
  // Moves on to the first action due within `timeout`, whose put would have
  // ended a real wait, or else by `timeout`.
  void wait(Notifier& work, duration timeout) override;
  void advance(duration length);
  // Runs `action` once when the clock reaches `when` (at the next move when
  // `when` has passed). Actions may schedule further actions.
  void at(time_point when, std::function<void()> action);

 private:
  mutable std::mutex mutex_;
  time_point now_;
  // Equal times keep the order they were scheduled in.
  std::multimap<time_point, std::function<void()>> actions_;
};

}  // namespace quorvane::runtime
