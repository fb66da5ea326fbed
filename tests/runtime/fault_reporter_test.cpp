#include "runtime/fault_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvane::runtime {
namespace {

using namespace std::chrono_literals;

class FaultLines : public ::testing::Test {
 protected:
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    while (auto line = q_info_msg.try_take()) out.push_back(*line);
    return out;
  }

  Queue<std::string> q_info_msg;
  FaultReporter reporter{q_info_msg, {.interval = 1min, .max_kinds = 2}};
  FaultReporter::Clock::time_point t0{};
};

TEST_F(FaultLines, FirstAtOnceThenCountedUntilTheIntervalHasPassed) {
  reporter.report("camera", "Error: camera lost.", t0);
  for (int i = 1; i <= 5; ++i) reporter.report("camera", "Error: camera lost.", t0 + i * 1s);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Error: camera lost."}));

  // It comes back after the interval: told again, with the five left out and itself.
  reporter.report("camera", "Error: camera lost.", t0 + 61s);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"Error: camera lost. (6 times since the last report)"}));

  // The interval runs from that line on.
  reporter.report("camera", "Error: camera lost.", t0 + 100s);
  EXPECT_TRUE(lines().empty());
}

TEST_F(FaultLines, ARepeatAfterAQuietIntervalIsToldPlain) {
  reporter.report("network", "Error: no answer.", t0);
  reporter.report("network", "Error: no answer.", t0 + 10min);
  EXPECT_EQ(lines(), (std::vector<std::string>{"Error: no answer.", "Error: no answer."}));
}

TEST_F(FaultLines, KindsAreCountedApart) {
  reporter.report("a", "A", t0);
  reporter.report("b", "B", t0 + 1s);
  reporter.report("a", "A", t0 + 2s);
  reporter.report("b", "B", t0 + 3s);
  EXPECT_EQ(lines(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(FaultLines, FlushTellsWhatWasCountedOnceTheIntervalHasPassed) {
  reporter.report("disk", "Error: disk full.", t0);
  reporter.report("disk", "Error: disk nearly full.", t0 + 5s);
  reporter.report("disk", "Error: disk full.", t0 + 6s);
  lines();
  reporter.flush(t0 + 59s);
  EXPECT_TRUE(lines().empty());
  reporter.flush(t0 + 60s);
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"Error: disk full. (2 times since the last report)"}));
  // Nothing left to tell, and the next one within the interval is counted again.
  reporter.flush(t0 + 200s);
  EXPECT_TRUE(lines().empty());
  reporter.report("disk", "Error: disk full.", t0 + 90s);
  EXPECT_TRUE(lines().empty());
}

TEST_F(FaultLines, ATableFullOfKindsForgetsTheOneToldLongestAgo) {
  reporter.report("a", "A", t0);
  reporter.report("b", "B", t0 + 1s);
  reporter.report("c", "C", t0 + 2s);  // forgets a
  reporter.report("a", "A", t0 + 3s);  // new again: told; forgets b
  reporter.report("c", "C", t0 + 4s);  // still known: counted
  EXPECT_EQ(lines(), (std::vector<std::string>{"A", "B", "C", "A"}));
}

// A burst of new kinds must not take a counted fault's count with it: the
// kind forgotten tells what it counted first.
TEST_F(FaultLines, AKindForgottenTellsItsCountFirst) {
  reporter.report("camera", "Error: camera lost.", t0);
  reporter.report("camera", "Error: camera lost again.", t0 + 1s);
  reporter.report("camera", "Error: camera lost again.", t0 + 2s);
  reporter.report("b", "B", t0 + 3s);
  reporter.report("c", "C", t0 + 4s);  // forgets camera
  reporter.report("d", "D", t0 + 5s);  // forgets b, which counted nothing
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Error: camera lost.", "B",
                         "Error: camera lost again. (2 times since the last report)", "C", "D"}));
  // Told once: a flush after the interval has nothing of it left.
  reporter.flush(t0 + 10min);
  EXPECT_TRUE(lines().empty());
}

}  // namespace
}  // namespace quorvane::runtime
