/*
 * Checks that FakeClock runs scheduled actions at their own times during sleep_for and advance,
 * and that steady_clock sleeps at least as long as asked.
 */
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace quorvane::runtime {
namespace {

using namespace std::chrono_literals;

TEST(FakeClock, SleepingRunsDueActionsInTimeOrderAtTheirTimes) {
  FakeClock clock;
  const auto start = clock.now();
  std::vector<std::string> seen;
  auto note = [&](const char* name) {
    return [&, name] {
      seen.push_back(std::string(name) + "@" + std::to_string((clock.now() - start) / 1ms));
    };
  };
  clock.at(start + 300ms, note("c"));
  clock.at(start + 100ms, note("a"));
  clock.at(start + 100ms, note("b"));  // same time: scheduling order
  // An action may schedule another that falls within the same sleep.
  clock.at(start + 200ms, [&] { clock.at(start + 250ms, note("nested")); });

  // Covers 0 to 260 ms: a and b run at 100, and the action at 200 adds a nested one at 250 that
  // still runs in this sleep. c at 300 waits for the advance to 360.
  clock.sleep_for(260ms);
  EXPECT_EQ(seen, (std::vector<std::string>{"a@100", "b@100", "nested@250"}));
  EXPECT_EQ(clock.now() - start, 260ms);

  clock.advance(100ms);
  EXPECT_EQ(seen.back(), "c@300");
  EXPECT_EQ(clock.now() - start, 360ms);
}

TEST(SteadyClock, SleepsAtLeastTheGivenTime) {
  Clock& clock = steady_clock();
  const auto before = clock.now();
  clock.sleep_for(5ms);
  EXPECT_GE(clock.now() - before, 5ms);
}

}  // namespace
}  // namespace quorvane::runtime
