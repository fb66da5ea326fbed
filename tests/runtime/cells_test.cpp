/*
 * Checks the runtime cells and helpers: a counter's ceiling reset and concurrent raises, a mode
 * cell's conditional change and interruptible sleep, a bounded log list, and how Worker and
 * guarded turn a thrown exception into text.
 */
#include "runtime/cells.h"

#include <gtest/gtest.h>

#include <thread>

#include "quorvane/constants.h"
#include "runtime/log_list.h"
#include "runtime/worker.h"

namespace quorvane::runtime {
namespace {

TEST(CounterCell, ResetsOnlyAboveTheCeiling) {
  struct Case {
    std::int64_t value;
    bool reset;
  };
  // reset_if_above resets to 0 and returns true only when the value is strictly greater.
  // MAX_INTEGER + 5 is built in int64, so it compares without wrapping.
  const std::int64_t ceiling = MAX_INTEGER - 1000;
  const Case cases[] = {{0, false},
                        {ceiling, false},  // equal is not above
                        {ceiling + 1, true},
                        {std::int64_t{MAX_INTEGER} + 5, true}};  // past 32 bits, no overflow
  for (const auto& c : cases) {
    CounterCell counter;
    counter.store(c.value);
    EXPECT_EQ(counter.reset_if_above(ceiling), c.reset) << c.value;
    EXPECT_EQ(counter.value(), c.reset ? 0 : c.value);
  }
}

// 4 threads × 10,000 raises reach 40,000 only if no raise is lost.
TEST(CounterCell, RaisesFromManyThreads) {
  CounterCell counter;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) counter.raise();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.value(), 40000);
}

TEST(ModeCell, ErrorNeverOverwritesShutdown) {
  ModeCell mode{SYS_MODE_SHUTTING_DOWN_INT};
  // The change applies only while the mode still holds the expected operation value, so a shutdown
  // already set wins.
  EXPECT_FALSE(change_mode(mode, SYS_MODE_OPERATION_INT, SYS_MODE_ERROR_OCCURRED_INT));
  EXPECT_EQ(mode.load(), SYS_MODE_SHUTTING_DOWN_INT);
  mode = SYS_MODE_OPERATION_INT;
  EXPECT_TRUE(change_mode(mode, SYS_MODE_OPERATION_INT, SYS_MODE_ERROR_OCCURRED_INT));
  EXPECT_EQ(mode.load(), SYS_MODE_ERROR_OCCURRED_INT);
}

TEST(ModeCell, SleepEndsEarlyOnShutdown) {
  ModeCell mode{SYS_MODE_OPERATION_INT};
  // sleep_unless returns true when the whole time passes, and false once the mode reaches the
  // given value; the stopper sets that value after 20 ms.
  EXPECT_TRUE(sleep_unless(mode, SYS_MODE_SHUTTING_DOWN_INT, std::chrono::milliseconds(5)));
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    mode = SYS_MODE_SHUTTING_DOWN_INT;
  });
  // An hour-long sleep must give way to the shutdown.
  EXPECT_FALSE(sleep_unless(mode, SYS_MODE_SHUTTING_DOWN_INT, std::chrono::hours(1)));
  stopper.join();
}

TEST(LogList, KeepsTheNewestLines) {
  LogList list(3);
  for (int i = 1; i <= 5; ++i) list.append("line " + std::to_string(i));
  EXPECT_EQ(list.snapshot(), (std::vector<std::string>{"line 3", "line 4", "line 5"}));
}

TEST(Worker, KeepsTheErrorThatEndedIt) {
  Worker failing;
  failing.start("failing", [] { throw std::runtime_error("camera gone"); });
  failing.join();
  EXPECT_TRUE(failing.finished());
  EXPECT_EQ(failing.failure(), "camera gone");

  Worker fine;
  std::atomic<bool> ran{false};
  fine.start("fine", [&] { ran = true; });
  fine.join();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(fine.failure());
}

TEST(Worker, GuardedCatchesEveryKind) {
  // No exception gives nothing, a std exception gives its message, and anything else gives
  // "unknown error".
  EXPECT_FALSE(guarded([] {}));
  EXPECT_EQ(guarded([] { throw std::invalid_argument("bad"); }), "bad");
  EXPECT_EQ(guarded([] { throw 42; }), "unknown error");
}

}  // namespace
}  // namespace quorvane::runtime
