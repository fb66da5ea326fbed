#pragma once

// Lines about a client's failed connections, limited per address: one client
// opening empty or silent connections in a loop would otherwise put thousands
// of lines a second. The first `max_lines` of each window are put; the rest
// are counted and reported in one line once the window has ended.

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

#include "runtime/queue.h"

namespace quorvane::remote {

class AddressLines {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::size_t max_lines = 10;
    Clock::duration window = std::chrono::minutes(1);
    // Addresses counted at most; lines from further addresses are put as they come.
    std::size_t max_addresses = 1024;
  };

  explicit AddressLines(runtime::Queue<std::string>& q_info_msg) : q_info_msg_(q_info_msg) {}
  AddressLines(runtime::Queue<std::string>& q_info_msg, Limits limits)
      : q_info_msg_(q_info_msg), limits_(limits) {}

  // Puts `line` unless `address` has used up its lines of the current window.
  void put(const std::string& address, std::string line, Clock::time_point now);

  // Reports the lines left out in every window that has ended, and forgets it.
  void close_ended_windows(Clock::time_point now);

 private:
  struct Window {
    Clock::time_point start;
    std::size_t put = 0;
    std::size_t left_out = 0;
  };

  runtime::Queue<std::string>& q_info_msg_;
  Limits limits_;
  std::map<std::string, Window> windows_;
};

}  // namespace quorvane::remote
