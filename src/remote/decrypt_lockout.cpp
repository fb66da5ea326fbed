/*
 * Tracks failed decryptions per address in a bounded table, beside a separate table of addresses
 * that have used the right key. admission is asked before serving, record_failure after a failed
 * decryption and record_success after a good one. Both admission and record_failure first drop
 * entries that are unlocked and have been idle for a whole window.
 */
#include "remote/decrypt_lockout.h"

#include <algorithm>

namespace quorvane::remote {

bool DecryptLockout::is_locked(const std::string& address, Clock::time_point now) {
  const auto it = entries_.find(address);
  return it != entries_.end() && now < it->second.locked_until;
}

DecryptLockout::Admission DecryptLockout::admission(const std::string& address,
                                                    Clock::time_point now) {
  if (is_locked(address, now)) return Admission::locked;
  forget_stale(now);
  // Otherwise failures from enough other addresses shut the owner out too.
  if (known_good(address)) return Admission::open;
  // Only a stranger new to the table is refused, and only when the stranger cap is reached and
  // every tracked stranger is locked; an address already tracked and unlocked is open.
  if (!entries_.contains(address) && full_of_locked(now)) return Admission::table_full;
  return Admission::open;
}

std::size_t DecryptLockout::strangers() const {
  return static_cast<std::size_t>(std::count_if(
      entries_.begin(), entries_.end(), [&](const auto& item) { return !known_good(item.first); }));
}

bool DecryptLockout::full_of_locked(Clock::time_point now) const {
  return strangers() >= limits_.max_addresses &&
         std::all_of(entries_.begin(), entries_.end(), [&](const auto& item) {
           return known_good(item.first) || now < item.second.locked_until;
         });
}

bool DecryptLockout::record_failure(const std::string& address, Clock::time_point now) {
  forget_stale(now);
  // Only a stranger new to a full table needs room; known-good addresses are added even beyond the
  // cap.
  if (!entries_.contains(address) && !known_good(address) && strangers() >= limits_.max_addresses) {
    // Evicting a locked address would let failures from enough other
    // addresses lift its lock.
    auto oldest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (now < it->second.locked_until || known_good(it->first)) continue;
      if (oldest == entries_.end() || it->second.last_seen < oldest->second.last_seen) oldest = it;
    }
    if (oldest == entries_.end()) return false;  // full of locked addresses: admission refuses
    entries_.erase(oldest);
  }
  Entry& entry = entries_[address];
  entry.last_seen = now;
  // Failures older than the window are dropped, so with the defaults five failures within five
  // minutes lock the address for five minutes.
  while (!entry.failures.empty() && now - entry.failures.front() >= limits_.window)
    entry.failures.pop_front();
  entry.failures.push_back(now);
  if (entry.failures.size() < limits_.max_failures) return false;
  // Clearing the list makes the count start afresh once the lock ends.
  entry.failures.clear();
  entry.locked_until = now + limits_.lockout;
  return true;
}

void DecryptLockout::record_success(const std::string& address, Clock::time_point now) {
  if (limits_.max_known_good == 0) return;
  known_good_[address] = now;
  if (known_good_.size() <= limits_.max_known_good) return;
  const auto oldest =
      std::min_element(known_good_.begin(), known_good_.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  known_good_.erase(oldest);
}

void DecryptLockout::forget_stale(Clock::time_point now) {
  std::erase_if(entries_, [&](const auto& item) {
    const Entry& e = item.second;
    return now >= e.locked_until && now - e.last_seen >= limits_.window;
  });
}

}  // namespace quorvane::remote
