#pragma once

// The newest information lines, shared between the logger and the remote
// handler; older lines fall off once the cap is reached. Each line is kept
// under the logger's running number, which the logs download asks by.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quorvane::runtime {

class LogList {
 public:
  struct Entry {
    std::int64_t index;
    std::string line;
    friend bool operator==(const Entry&, const Entry&) = default;
  };

  explicit LogList(std::size_t capacity) : capacity_(capacity) {}

  // Appends under the number after the newest entry's (1 for the first).
  void append(std::string line) {
    std::lock_guard lock(mutex_);
    push_locked({next_index_, std::move(line)}, capacity_);
  }
  // Appends `line` under `index`; the oldest entries go first so that at most
  // `keep_at_most` (and never more than the capacity) remain. One step, so a
  // reader never sees the list over its cap or short of it.
  void append(std::int64_t index, std::string line, std::size_t keep_at_most) {
    std::lock_guard lock(mutex_);
    push_locked({index, std::move(line)}, keep_at_most < capacity_ ? keep_at_most : capacity_);
  }

  std::vector<std::string> snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    lines.reserve(entries_.size());
    for (const Entry& entry : entries_) lines.push_back(entry.line);
    return lines;
  }
  // The entries, oldest first.
  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  std::size_t capacity() const { return capacity_; }

 private:
  void push_locked(Entry entry, std::size_t cap) {
    next_index_ = entry.index + 1;
    entries_.push_back(std::move(entry));
    while (entries_.size() > cap) entries_.pop_front();
  }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  std::int64_t next_index_ = 1;
};

}  // namespace quorvane::runtime
