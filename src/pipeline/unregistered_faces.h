#pragma once

// The faces seen but not registered, kept for the controller application's
// new-faces download.

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "pipeline/records.h"

namespace quorvane::pipeline {

// A list of unregistered faces shared between threads, one entry per person.
// Bound: `capacity` persons. When full, appending drops the oldest person:
// every download sends the whole list again, so the oldest entries are the
// ones the controller application has had longest, and the newest faces are
// the ones worth registering. Without a bound a device that keeps seeing
// strangers would hold every one of them until it runs out of memory.
class UnregisteredFaceList {
 public:
  static constexpr std::size_t default_capacity = 100;

  explicit UnregisteredFaceList(std::size_t capacity = default_capacity)
      : capacity_(capacity > 0 ? capacity : 1) {}

  void append(UnregisteredFace face) {
    std::lock_guard lock(mutex_);
    if (faces_.size() >= capacity_) faces_.pop_front();
    faces_.push_back(std::move(face));
  }
  std::vector<UnregisteredFace> snapshot() const {
    std::lock_guard lock(mutex_);
    return {faces_.begin(), faces_.end()};
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return faces_.size();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  mutable std::mutex mutex_;
  const std::size_t capacity_;
  std::deque<UnregisteredFace> faces_;
};

}  // namespace quorvane::pipeline
