#pragma once

// A queue between worker threads. The queues that connect the workers are
// bounded, each with the rule its declaration states for a put to a full
// queue, so a producer whose consumer has ended can never fill memory and
// nothing that was asked for is thrown away. Consumers wait on the queue (or,
// for several queues, on one Notifier) instead of polling it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "runtime/cells.h"
#include "runtime/notifier.h"

namespace quorvane::runtime {

// What a put to a full queue does.
enum class Overflow {
  // The oldest item goes: frames that a newer one replaces.
  keep_newest,
  // The oldest item goes too, but that is a fault told in a line: by its
  // producer (FullQueueNotice), or for the information lines by the logger.
  drop_oldest,
  // The new item goes: what waits is taken first.
  drop_new,
  // Nothing goes: the put waits for room. Only the shutdown ends the wait
  // unput, so a producer is held back but never stuck past the end; a
  // holding queue is therefore refused without the mode whose shutdown that is.
  hold,
};

struct Bound {
  std::size_t items;
  Overflow overflow;
};

template <class T>
class Queue {
 public:
  using value_type = T;

  // Unbounded: only for lines and results a single call collects itself.
  Queue() = default;
  // `mode`: for a queue that holds its producer, the cell whose shutdown ends
  // a put's wait; the other rules never wait and need none.
  explicit Queue(Bound bound, const ModeCell* mode = nullptr) : bound_(bound), mode_(mode) {
    if (bound.items == 0) throw std::invalid_argument("Queue: a bound of no items");
    // Without it a put behind a consumer that has ended would wait for ever.
    if (bound.overflow == Overflow::hold && mode == nullptr)
      throw std::invalid_argument("Queue: a holding queue without the mode that ends its waits");
  }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // False when an item was dropped: the oldest, the new one (drop_new), or,
  // for a queue that holds its producer, the new one because the shutdown
  // came while the queue was full.
  bool put(T item) {
    bool kept_all = true;
    {
      std::unique_lock lock(mutex_);
      if (full_locked()) {
        switch (bound_.overflow) {
          case Overflow::keep_newest:
          case Overflow::drop_oldest:
            while (full_locked()) items_.pop_front();
            ++dropped_;
            kept_all = false;
            break;
          case Overflow::drop_new: ++dropped_; return false;
          case Overflow::hold:
            while (full_locked()) {
              if (shutting_down(*mode_)) {
                ++dropped_;
                return false;
              }
              room_.wait_for(lock, mode_check_interval);
            }
            break;
        }
      }
      items_.push_back(std::move(item));
      if (notifier_ != nullptr) notifier_->notify();
    }
    ready_.notify_one();
    return kept_all;
  }

  // Whether a put now would find room; for the only producer of a queue, a
  // put right after a true answer neither waits nor drops.
  bool has_room() const {
    std::lock_guard lock(mutex_);
    return !full_locked();
  }

  const Bound& bound() const { return bound_; }

  // How many items the queue dropped since the last call.
  std::size_t take_dropped_count() {
    std::lock_guard lock(mutex_);
    return std::exchange(dropped_, 0);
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
    if (!items_.empty()) taken_locked();
    return std::exchange(items_, {});
  }

  // Takes everything waiting and returns only the newest item.
  std::optional<T> take_newest() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return std::nullopt;
    T newest = std::move(items_.back());
    items_.clear();
    taken_locked();
    return newest;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  bool empty() const { return size() == 0; }

  void clear() {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) taken_locked();
    items_.clear();
  }

  // Every later put also notifies `notifier`, for a consumer that waits on
  // several queues; every later take notifies `take_notifier`, for a producer
  // that waits until its consumer has taken what it put. One of each kind: a
  // second would silently take the first one's place, so it is refused.
  // Notifier::watch and watch_takes attach and detach them.
  void attach_notifier(Notifier* notifier) { attach(notifier_, notifier, "put"); }
  void attach_take_notifier(Notifier* notifier) { attach(take_notifier_, notifier, "take"); }
  // Only the notifier attached is detached: another's detach leaves it.
  void detach_notifier(const Notifier* notifier) { detach(notifier_, notifier); }
  void detach_take_notifier(const Notifier* notifier) { detach(take_notifier_, notifier); }

 private:
  bool full_locked() const { return bound_.items > 0 && items_.size() >= bound_.items; }

  std::optional<T> pop_locked() {
    if (items_.empty()) return std::nullopt;
    std::optional<T> item(std::move(items_.front()));
    items_.pop_front();
    taken_locked();
    return item;
  }
  void taken_locked() {
    if (take_notifier_ != nullptr) take_notifier_->notify();
    if (bound_.overflow == Overflow::hold) room_.notify_all();
  }

  void attach(Notifier*& slot, Notifier* notifier, const char* kind) {
    std::lock_guard lock(mutex_);
    if (slot != nullptr && slot != notifier)
      throw std::logic_error(std::string("Queue: a second watcher of its ") + kind + "s");
    slot = notifier;
  }
  void detach(Notifier*& slot, const Notifier* notifier) {
    std::lock_guard lock(mutex_);
    if (slot == notifier) slot = nullptr;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;  // a take, for a put that holds its producer
  std::deque<T> items_;
  Bound bound_{0, Overflow::drop_oldest};  // 0 items: unbounded
  const ModeCell* mode_ = nullptr;
  std::size_t dropped_ = 0;
  // Notified under `mutex_`, so once a notifier is detached no put or take
  // can reach it after it has ended.
  Notifier* notifier_ = nullptr;
  Notifier* take_notifier_ = nullptr;
};

}  // namespace quorvane::runtime
