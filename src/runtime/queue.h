#pragma once

// A queue between worker threads. The queues that connect the workers are
// bounded: a put to a full queue drops the oldest item, so a producer whose
// consumer has ended can never fill memory. Consumers wait on the queue (or,
// for several queues, on one Notifier) instead of polling it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/notifier.h"

namespace quorvane::runtime {

template <class T>
class Queue {
 public:
  // Unbounded: only for lines and results a single call collects itself.
  Queue() = default;
  // Holds at most `max_items`: a put to a full queue drops the oldest item.
  explicit Queue(std::size_t max_items) : max_items_(max_items) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // False when the queue was full and its oldest item was dropped for `item`.
  bool put(T item) {
    bool had_room = true;
    {
      std::lock_guard lock(mutex_);
      if (max_items_ > 0 && items_.size() >= max_items_) {
        items_.pop_front();
        ++dropped_;
        had_room = false;
      }
      items_.push_back(std::move(item));
      if (notifier_ != nullptr) notifier_->notify();
    }
    ready_.notify_one();
    return had_room;
  }

  // How many items a full queue dropped since the last call.
  std::size_t take_dropped_count() {
    std::lock_guard lock(mutex_);
    return std::exchange(dropped_, 0);
  }

  // Takes the oldest items off while more than `max_waiting` wait, then puts
  // `item`. Returns how many were taken off.
  std::size_t put_dropping_oldest(T item, std::size_t max_waiting) {
    std::size_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      while (items_.size() > max_waiting) {
        items_.pop_front();
        ++dropped;
      }
      items_.push_back(std::move(item));
      if (notifier_ != nullptr) notifier_->notify();
    }
    ready_.notify_one();
    return dropped;
  }

  // Puts `item` only while fewer than `limit` wait; false when it was not put.
  bool put_if_fewer_than(T item, std::size_t limit) {
    {
      std::lock_guard lock(mutex_);
      if (items_.size() >= limit) return false;
      items_.push_back(std::move(item));
      if (notifier_ != nullptr) notifier_->notify();
    }
    ready_.notify_one();
    return true;
  }

  std::optional<T> try_take() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

  // Waits at most `timeout` for an item.
  template <class Rep, class Period>
  std::optional<T> take_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return !items_.empty(); });
    return pop_locked();
  }

  // Waits at most `timeout` until an item waits; true when one does.
  template <class Rep, class Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(mutex_);
    return ready_.wait_for(lock, timeout, [this] { return !items_.empty(); });
  }

  // Takes everything waiting, oldest first.
  std::deque<T> take_all() {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) notify_take_locked();
    return std::exchange(items_, {});
  }

  // Takes everything waiting and returns only the newest item.
  std::optional<T> take_newest() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T newest = std::move(items_.back());
    items_.clear();
    notify_take_locked();
    return newest;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  bool empty() const { return size() == 0; }

  void clear() {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) notify_take_locked();
    items_.clear();
  }

  // Every later put also notifies `notifier` (nullptr: none), for a consumer
  // that waits on several queues. Notifier::watch sets and clears it.
  void set_notifier(Notifier* notifier) {
    std::lock_guard lock(mutex_);
    notifier_ = notifier;
  }

  // Every later take also notifies `notifier` (nullptr: none), for a producer
  // that waits until its consumer has taken what it put. Notifier::watch_takes
  // sets and clears it.
  void set_take_notifier(Notifier* notifier) {
    std::lock_guard lock(mutex_);
    take_notifier_ = notifier;
  }

 private:
  std::optional<T> pop_locked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    notify_take_locked();
    return item;
  }
  void notify_take_locked() {
    if (take_notifier_ != nullptr) take_notifier_->notify();
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  std::size_t max_items_ = 0;  // 0: unbounded
  std::size_t dropped_ = 0;
  // Notified under `mutex_`, so once set_notifier(nullptr) has returned no
  // put can reach a notifier that has ended.
  Notifier* notifier_ = nullptr;
  Notifier* take_notifier_ = nullptr;  // likewise, for takes
};

}  // namespace quorvane::runtime
