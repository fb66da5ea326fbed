#pragma once

// An unbounded queue between worker threads. The length limits that some
// producers keep are single operations here, so a trim never races a consumer.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvane::runtime {

template <class T>
class Queue {
 public:
  Queue() = default;
  // A queue that holds at most `max_items`: a put to a full queue drops the
  // oldest item and counts it. For a queue whose producers cannot be trusted
  // to keep a bound themselves.
  explicit Queue(std::size_t max_items) : max_items_(max_items) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  void put(T item) {
    {
      std::lock_guard lock(mutex_);
      if (max_items_ > 0 && items_.size() >= max_items_) {
        items_.pop_front();
        ++dropped_;
      }
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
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

  // Takes everything waiting, oldest first.
  std::deque<T> take_all() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }

  // Takes everything waiting and returns only the newest item.
  std::optional<T> take_newest() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T newest = std::move(items_.back());
    items_.clear();
    return newest;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  bool empty() const { return size() == 0; }

  void clear() {
    std::lock_guard lock(mutex_);
    items_.clear();
  }

 private:
  std::optional<T> pop_locked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  std::size_t max_items_ = 0;  // 0: unbounded
  std::size_t dropped_ = 0;
};

}  // namespace quorvane::runtime
