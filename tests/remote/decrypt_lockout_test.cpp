#include "remote/decrypt_lockout.h"

#include <gtest/gtest.h>

namespace quorvane::remote {
namespace {

using namespace std::chrono_literals;
using Time = DecryptLockout::Clock::time_point;

const Time t0 = Time{} + 1000h;

TEST(DecryptLockout, FiveFailuresWithinAMinuteLockForFiveMinutes) {
  DecryptLockout lockout;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(lockout.record_failure("10.0.0.5", t0 + i * 10s));
  EXPECT_FALSE(lockout.is_locked("10.0.0.5", t0 + 40s));
  EXPECT_TRUE(lockout.record_failure("10.0.0.5", t0 + 50s));  // the fifth starts the lock-out
  EXPECT_TRUE(lockout.is_locked("10.0.0.5", t0 + 50s));
  EXPECT_TRUE(lockout.is_locked("10.0.0.5", t0 + 50s + 5min - 1ms));
  EXPECT_FALSE(lockout.is_locked("10.0.0.5", t0 + 50s + 5min));
  EXPECT_FALSE(lockout.is_locked("10.0.0.6", t0 + 50s));  // only that address
}

TEST(DecryptLockout, AFailureOneWindowOldNoLongerCounts) {
  // Four failures at t0, t0 + 1 s, t0 + 2 s and t0 + 3 s, then a fifth. A
  // failure exactly one window (a minute) old has left the window.
  struct Case {
    DecryptLockout::Clock::duration fifth_after_t0;
    bool locks;
  };
  const Case cases[] = {
      {60s - 1ms, true},  // all five within the minute
      {60s, false},       // the one at t0 is a minute old: four remain
      {61s, false},       // the ones at t0 and t0 + 1 s are: three remain
  };
  for (const auto& c : cases) {
    DecryptLockout lockout;
    for (int i = 0; i < 4; ++i) lockout.record_failure("10.0.0.5", t0 + i * 1s);
    EXPECT_EQ(lockout.record_failure("10.0.0.5", t0 + c.fifth_after_t0), c.locks)
        << std::chrono::duration<double>(c.fifth_after_t0).count();
    EXPECT_EQ(lockout.is_locked("10.0.0.5", t0 + c.fifth_after_t0), c.locks);
  }
}

TEST(DecryptLockout, CountingStartsAfreshAfterALockOut) {
  DecryptLockout lockout;
  for (int i = 0; i < 5; ++i) lockout.record_failure("10.0.0.5", t0 + i * 1s);
  const Time after = t0 + 4s + 5min;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(lockout.record_failure("10.0.0.5", after + i * 1s));
  EXPECT_TRUE(lockout.record_failure("10.0.0.5", after + 4s));
}

TEST(DecryptLockout, RemembersABoundedNumberOfAddresses) {
  DecryptLockout lockout({.max_addresses = 8});
  for (int i = 0; i < 100; ++i) lockout.record_failure("10.0.1." + std::to_string(i), t0 + i * 1ms);
  EXPECT_LE(lockout.tracked_addresses(), 8u);
  // Stale addresses are forgotten once their window has passed.
  lockout.record_failure("10.0.2.1", t0 + 2min);
  EXPECT_EQ(lockout.tracked_addresses(), 1u);
}

}  // namespace
}  // namespace quorvane::remote
