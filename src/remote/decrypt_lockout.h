#pragma once

// Guesses at the passkey are cheap for a client and each costs the device a
// decryption and a reply. After `max_failures` failed decryptions (or frames
// cut off by their deadline) from one address within `window`, that address
// is locked out for `lockout`: its connections are closed unread. The wire
// format does not change.

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace quorvane::remote {

class DecryptLockout {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::size_t max_failures = 5;
    // Five frames cut off at the longest frame deadline (30 s) fit in it.
    Clock::duration window = std::chrono::minutes(5);
    Clock::duration lockout = std::chrono::minutes(5);
    // Addresses not known good remembered at most; the unlocked one seen
    // longest ago is forgotten first, a locked one never.
    std::size_t max_addresses = 1024;
    // Addresses that opened a request with the right key, remembered at most
    // apart from the table above (the one seen longest ago is forgotten
    // first). They are served while that table is full of locked addresses,
    // and their failures are counted beside it.
    std::size_t max_known_good = 64;
  };

  enum class Admission {
    open,
    locked,
    // The table is full of locked addresses and this one is neither among
    // them nor known good: it cannot be tracked, so nothing from it is decrypted.
    table_full,
  };

  DecryptLockout() = default;
  explicit DecryptLockout(Limits limits) : limits_(limits) {}

  // Whether connections from `address` are refused at `now`.
  bool is_locked(const std::string& address, Clock::time_point now);

  // Whether a connection from `address` may be served at `now`.
  Admission admission(const std::string& address, Clock::time_point now);

  // Counts one failure; true when it starts a lock-out.
  bool record_failure(const std::string& address, Clock::time_point now);

  // Remembers that `address` opened a request with the right key.
  void record_success(const std::string& address, Clock::time_point now);

  std::size_t tracked_addresses() const { return entries_.size(); }

 private:
  struct Entry {
    std::deque<Clock::time_point> failures;
    Clock::time_point locked_until{};
    Clock::time_point last_seen{};
  };
  void forget_stale(Clock::time_point now);
  bool known_good(const std::string& address) const { return known_good_.contains(address); }
  std::size_t strangers() const;
  bool full_of_locked(Clock::time_point now) const;

  Limits limits_;
  std::map<std::string, Entry> entries_;
  // Address -> when it last opened a request with the right key.
  std::map<std::string, Clock::time_point> known_good_;
};

}  // namespace quorvane::remote
