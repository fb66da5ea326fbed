#pragma once

// The newest information lines, shared between the logger and the remote
// handler; older lines fall off once the cap is reached.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane::runtime {

class LogList {
 public:
  explicit LogList(std::size_t capacity) : capacity_(capacity) {}

  void append(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    while (lines_.size() > capacity_) lines_.pop_front();
  }
  std::vector<std::string> snapshot() const {
    std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.end()};
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
};

}  // namespace quorvane::runtime
