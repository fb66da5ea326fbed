/*
 * Keeps, per kind, when it was last told, its last text and how many reports were held back since
 * then. Report, flush and forget_oldest each put that held count before resetting it.
 */
#include "runtime/fault_reporter.h"

#include <algorithm>

namespace quorvane::runtime {

std::string FaultReporter::repeated(const std::string& line, std::size_t times) {
  return line + " (" + std::to_string(times) + " times since the last report)";
}

void FaultReporter::report(const std::string& kind, const std::string& line,
                           Clock::time_point now) {
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) {
    if (kinds_.size() >= limits_.max_kinds) forget_oldest();
    kinds_.emplace(kind, Kind{now, line, 0});
    tell_(line);
    return;
  }
  Kind& seen = it->second;
  seen.last_line = line;
  // Example: with an interval of 1 min and a line told at 0 s, reports at 10 s and 30 s are
  // counted, and one at 70 s puts the line with "3 times".
  if (now - seen.told < limits_.interval) {
    ++seen.left_out;
    return;
  }
  tell_(seen.left_out == 0 ? line : repeated(line, seen.left_out + 1));
  seen.told = now;
  seen.left_out = 0;
}

void FaultReporter::flush(Clock::time_point now) {
  for (auto& [kind, seen] : kinds_) {
    // Kinds with nothing held back, or told within the interval, wait for a later report or flush.
    if (seen.left_out == 0 || now - seen.told < limits_.interval) continue;
    tell_(repeated(seen.last_line, seen.left_out));
    seen.told = now;
    seen.left_out = 0;
  }
}

void FaultReporter::forget_oldest() {
  auto oldest = std::min_element(kinds_.begin(), kinds_.end(), [](const auto& a, const auto& b) {
    return a.second.told < b.second.told;
  });
  if (oldest == kinds_.end()) return;
  // Forgotten with the kind, a fault counted hundreds of times would go untold.
  if (oldest->second.left_out > 0)
    tell_(repeated(oldest->second.last_line, oldest->second.left_out));
  kinds_.erase(oldest);
}

}  // namespace quorvane::runtime
