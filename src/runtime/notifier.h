#pragma once

// Wakes a consumer that waits on several queues: each watched queue notifies it
// on every put, so the consumer sleeps in one wait until any of them has work.
// A producer may also watch the takes of its output, to wait for room there.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace quorvane::runtime {

class Notifier {
 public:
  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  // A queue outlives the worker that watched it: without this a later put
  // would notify a notifier that has ended.
  ~Notifier() {
    for (const auto& unwatch : unwatch_) unwatch();
  }

  // From now on every put to `queue` notifies this; the consumer looks at the
  // queue once itself first, for what was put before. A queue takes one such
  // watcher: a second throws std::logic_error.
  template <class Q>
  void watch(Q& queue) {
    queue.attach_notifier(this);
    unwatch_.push_back([&queue, this] { queue.detach_notifier(this); });
  }

  // From now on every take from `queue` notifies this; one such watcher a queue too.
  template <class Q>
  void watch_takes(Q& queue) {
    queue.attach_take_notifier(this);
    unwatch_.push_back([&queue, this] { queue.detach_take_notifier(this); });
  }

  void notify() {
    {
      std::lock_guard lock(mutex_);
      notified_ = true;
    }
    ready_.notify_one();
  }

  // Waits until a notification since the last wait, or until `deadline`; true
  // on a notification.
  template <class Clock, class Duration>
  bool wait_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [this] { return notified_; });
    return std::exchange(notified_, false);
  }

  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    return wait_until(std::chrono::steady_clock::now() + timeout);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  bool notified_ = false;
  std::vector<std::function<void()>> unwatch_;
};

}  // namespace quorvane::runtime
