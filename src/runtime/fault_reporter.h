#pragma once

// How a worker tells of its faults: the first occurrence of a kind at once,
// then at most one line per kind and interval, carrying how often it occurred
// since the last line. A fault that repeats with every frame would otherwise
// flood the log, and one told only once would hide that it came back.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "runtime/queue.h"

namespace quorvane::runtime {

class FaultReporter {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    Clock::duration interval = std::chrono::minutes(1);
    // Kinds remembered at most; beyond, the one told longest ago is forgotten,
    // so faults whose texts carry changing details cannot grow the table. Its
    // count since its last line is told as it goes.
    std::size_t max_kinds = 64;
  };

  // Where the lines go: the information queue, or, for the worker that reads
  // that queue itself, a place of its own.
  using Sink = std::function<void(std::string)>;

  explicit FaultReporter(Queue<std::string>& q_info_msg) : tell_(into(q_info_msg)) {}
  FaultReporter(Queue<std::string>& q_info_msg, Limits limits)
      : tell_(into(q_info_msg)), limits_(limits) {}
  explicit FaultReporter(Sink tell) : tell_(std::move(tell)) {}
  FaultReporter(Sink tell, Limits limits) : tell_(std::move(tell)), limits_(limits) {}

  // Puts `line` if `kind` was not told within the interval, else counts it.
  // A repeat puts `line` followed by the count since the last line.
  void report(const std::string& kind, const std::string& line, Clock::time_point now);
  void report(const std::string& kind, const std::string& line) {
    report(kind, line, Clock::now());
  }
  // The text is its own kind.
  void report(const std::string& line) { report(line, line, Clock::now()); }

  // Puts, for every kind counted since its last line and told an interval ago
  // or longer, its last text with that count; a worker calls it now and then
  // so that a fault that stops is still counted in full.
  void flush(Clock::time_point now);
  void flush() { flush(Clock::now()); }

  // The text of a repeated fault: `line` and how often it occurred since the
  // last line about it.
  static std::string repeated(const std::string& line, std::size_t times);

 private:
  struct Kind {
    Clock::time_point told;
    std::string last_line;
    std::size_t left_out = 0;
  };

  static Sink into(Queue<std::string>& q_info_msg) {
    return [&q_info_msg](std::string line) { q_info_msg.put(std::move(line)); };
  }
  void forget_oldest();

  Sink tell_;
  Limits limits_;
  std::map<std::string, Kind> kinds_;
};

}  // namespace quorvane::runtime
