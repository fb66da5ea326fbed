/*
 * Tests the per-address line limiter. Each address's lines reach the queue until max_lines fall
 * within one window, and later ones are only counted. close_ended_windows then puts one summary
 * for each ended window that left lines out.
 */
#include "remote/address_lines.h"

#include <gtest/gtest.h>

#include <vector>

namespace quorvane::remote {
namespace {

using namespace std::chrono_literals;
using Time = AddressLines::Clock::time_point;

const Time t0 = Time{} + 1000h;

// Drains the queue into a vector, so the lines put so far compare in their order.
std::vector<std::string> taken(runtime::Queue<std::string>& queue) {
  const auto all = queue.take_all();
  return {all.begin(), all.end()};
}

TEST(AddressLines, EachAddressPutsItsFirstLinesAndOneSummaryPerWindow) {
  runtime::Queue<std::string> queue;
  AddressLines lines(queue, {.max_lines = 3, .window = 1min});
  for (int i = 0; i < 1000; ++i) lines.put("10.0.0.5", "line " + std::to_string(i), t0 + i * 1ms);
  lines.put("10.0.0.6", "other", t0 + 2s);  // another address has lines of its own
  EXPECT_EQ(taken(queue), (std::vector<std::string>{"line 0", "line 1", "line 2", "other"}));

  lines.close_ended_windows(t0 + 59s);
  EXPECT_TRUE(queue.empty());
  // The window began with the first line at t0, so it ends exactly at t0 + 1 min; 1000 lines minus
  // the 3 put gives 997.
  lines.close_ended_windows(t0 + 1min);
  EXPECT_EQ(taken(queue),
            (std::vector<std::string>{
                "997 more lines about failed connections from 10.0.0.5 were left out."}));
  // A new window begins with lines of its own; a window without left-out lines ends silently.
  lines.put("10.0.0.5", "again", t0 + 1min + 1s);
  lines.close_ended_windows(t0 + 5min);
  EXPECT_EQ(taken(queue), (std::vector<std::string>{"again"}));
}

TEST(AddressLines, AddressesBeyondTheTablePutEveryLine) {
  runtime::Queue<std::string> queue;
  AddressLines lines(queue, {.max_lines = 1, .window = 1min, .max_addresses = 2});
  for (int i = 0; i < 3; ++i) lines.put("10.0.0.1", "a", t0);
  for (int i = 0; i < 3; ++i) lines.put("10.0.0.2", "b", t0);
  for (int i = 0; i < 3; ++i) lines.put("10.0.0.3", "c", t0);
  // With two addresses tracked, the third is never counted: a and b put one line each, c puts all
  // three.
  EXPECT_EQ(taken(queue), (std::vector<std::string>{"a", "b", "c", "c", "c"}));
}

}  // namespace
}  // namespace quorvane::remote
