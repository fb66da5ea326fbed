#include "remote/decrypt_lockout.h"

#include <algorithm>

namespace quorvane::remote {

bool DecryptLockout::is_locked(const std::string& address, Clock::time_point now) {
  const auto it = entries_.find(address);
  return it != entries_.end() && now < it->second.locked_until;
}

bool DecryptLockout::record_failure(const std::string& address, Clock::time_point now) {
  forget_stale(now);
  if (entries_.size() >= limits_.max_addresses && !entries_.contains(address)) {
    const auto oldest = std::min_element(
        entries_.begin(), entries_.end(),
        [](const auto& a, const auto& b) { return a.second.last_seen < b.second.last_seen; });
    entries_.erase(oldest);
  }
  Entry& entry = entries_[address];
  entry.last_seen = now;
  while (!entry.failures.empty() && now - entry.failures.front() >= limits_.window)
    entry.failures.pop_front();
  entry.failures.push_back(now);
  if (entry.failures.size() < limits_.max_failures) return false;
  entry.failures.clear();
  entry.locked_until = now + limits_.lockout;
  return true;
}

void DecryptLockout::forget_stale(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& item) {
    const Entry& e = item.second;
    return now >= e.locked_until && now - e.last_seen >= limits_.window;
  });
}

}  // namespace quorvane::remote
