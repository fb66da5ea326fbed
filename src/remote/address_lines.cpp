/*
 * Limits lines per address in fixed windows, each opened by that address's first line. put closes
 * ended windows first, so their left-out counts are reported before the new line is put.
 */
#include "remote/address_lines.h"

#include <utility>

namespace quorvane::remote {

void AddressLines::put(const std::string& address, std::string line, Clock::time_point now) {
  close_ended_windows(now);
  auto it = windows_.find(address);
  if (it == windows_.end()) {
    // Beyond the address cap, lines go straight through uncounted.
    if (windows_.size() >= limits_.max_addresses) {
      q_info_msg_.put(std::move(line));
      return;
    }
    it = windows_.emplace(address, Window{now}).first;
  }
  Window& window = it->second;
  if (window.put < limits_.max_lines) {
    ++window.put;
    q_info_msg_.put(std::move(line));
  } else {
    ++window.left_out;
  }
}

void AddressLines::close_ended_windows(Clock::time_point now) {
  for (auto it = windows_.begin(); it != windows_.end();) {
    const Window& window = it->second;
    // With the default one-minute window, a window started at 0 s is kept until 60 s.
    if (now - window.start < limits_.window) {
      ++it;
      continue;
    }
    if (window.left_out > 0)
      q_info_msg_.put(std::to_string(window.left_out) +
                      " more lines about failed connections from " + it->first + " were left out.");
    it = windows_.erase(it);
  }
}

}  // namespace quorvane::remote
