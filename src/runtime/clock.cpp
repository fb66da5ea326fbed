/*
 * Implements the real clock as thin calls to the steady clock and the notifier, and a fake clock
 * whose time moves only through sleep_for, wait or advance. Those moves run due actions in time
 * order under one mutex, which is released around each action.
 */
#include "runtime/clock.h"

#include <thread>
#include <utility>

namespace quorvane::runtime {

Clock::time_point SteadyClock::now() {
  return std::chrono::steady_clock::now();
}

void SteadyClock::sleep_for(duration length) {
  std::this_thread::sleep_for(length);
}

void SteadyClock::wait(Notifier& work, duration timeout) {
  work.wait_for(timeout);
}

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

Clock::time_point FakeClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void FakeClock::sleep_for(duration length) {
  advance(length);
  // Another thread that waits on what the sleeper does gets its turn.
  std::this_thread::yield();
}

void FakeClock::wait(Notifier& /*work*/, duration timeout) {
  duration length = timeout;
  {
    std::lock_guard lock(mutex_);
    // Example: now is 10 s, the first action is due at 12 s and the timeout is 5 s, so the clock
    // moves only 2 s, to where that action would have woken a real wait.
    if (!actions_.empty() && actions_.begin()->first - now_ < length)
      length = actions_.begin()->first - now_;
  }
  sleep_for(length);
}

void FakeClock::advance(duration length) {
  std::unique_lock lock(mutex_);
  // A negative length moves nothing forward but still runs actions that are already due.
  const time_point target = now_ + (length > duration::zero() ? length : duration::zero());
  while (!actions_.empty() && actions_.begin()->first <= target) {
    auto first = actions_.begin();
    if (first->first > now_) now_ = first->first;
    std::function<void()> action = std::move(first->second);
    actions_.erase(first);
    // Unlocked, so the action may read the time or schedule more actions.
    lock.unlock();
    action();
    lock.lock();
  }
  if (target > now_) now_ = target;
}

void FakeClock::at(time_point when, std::function<void()> action) {
  std::lock_guard lock(mutex_);
  actions_.emplace(when, std::move(action));
}

}  // namespace quorvane::runtime
