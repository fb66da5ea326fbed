#include "remote/decrypt_lockout.h"

#include <gtest/gtest.h>

namespace quorvane::remote {
namespace {

using namespace std::chrono_literals;
using Time = DecryptLockout::Clock::time_point;

const Time lockout_t0 = Time{} + 1000h;

TEST(DecryptLockout, FiveFailuresWithinAWindowLockForFiveMinutes) {
  DecryptLockout lockout;
  for (int i = 0; i < 4; ++i)
    EXPECT_FALSE(lockout.record_failure("10.0.0.5", lockout_t0 + i * 10s));
  EXPECT_FALSE(lockout.is_locked("10.0.0.5", lockout_t0 + 40s));
  EXPECT_TRUE(
      lockout.record_failure("10.0.0.5", lockout_t0 + 50s));  // the fifth starts the lock-out
  EXPECT_TRUE(lockout.is_locked("10.0.0.5", lockout_t0 + 50s));
  EXPECT_TRUE(lockout.is_locked("10.0.0.5", lockout_t0 + 50s + 5min - 1ms));
  EXPECT_FALSE(lockout.is_locked("10.0.0.5", lockout_t0 + 50s + 5min));
  EXPECT_FALSE(lockout.is_locked("10.0.0.6", lockout_t0 + 50s));  // only that address
}

TEST(DecryptLockout, AFailureOneWindowOldNoLongerCounts) {
  // Four failures at lockout_t0, lockout_t0 + 1 s, lockout_t0 + 2 s and lockout_t0 + 3 s, then a
  // fifth. A failure exactly one window old has left the window.
  const auto window = DecryptLockout::Limits{}.window;
  // Five frames cut off at the longest frame time (30 s) must fit in a window.
  EXPECT_GE(window, 5 * 30s);
  struct Case {
    DecryptLockout::Clock::duration fifth_after_t0;
    bool locks;
  };
  const Case cases[] = {
      {window - 1ms, true},  // all five within the window
      {window, false},       // the one at lockout_t0 is a window old: four remain
      {window + 1s, false},  // the ones at lockout_t0 and lockout_t0 + 1 s are: three remain
  };
  for (const auto& c : cases) {
    DecryptLockout lockout;
    for (int i = 0; i < 4; ++i) lockout.record_failure("10.0.0.5", lockout_t0 + i * 1s);
    EXPECT_EQ(lockout.record_failure("10.0.0.5", lockout_t0 + c.fifth_after_t0), c.locks)
        << std::chrono::duration<double>(c.fifth_after_t0).count();
    EXPECT_EQ(lockout.is_locked("10.0.0.5", lockout_t0 + c.fifth_after_t0), c.locks);
  }
}

TEST(DecryptLockout, CountingStartsAfreshAfterALockOut) {
  DecryptLockout lockout;
  for (int i = 0; i < 5; ++i) lockout.record_failure("10.0.0.5", lockout_t0 + i * 1s);
  const Time after = lockout_t0 + 4s + 5min;
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(lockout.record_failure("10.0.0.5", after + i * 1s));
  EXPECT_TRUE(lockout.record_failure("10.0.0.5", after + 4s));
}

TEST(DecryptLockout, RemembersABoundedNumberOfAddresses) {
  DecryptLockout lockout({.max_addresses = 8});
  for (int i = 0; i < 100; ++i)
    lockout.record_failure("10.0.1." + std::to_string(i), lockout_t0 + i * 1ms);
  EXPECT_LE(lockout.tracked_addresses(), 8u);
  // Stale addresses are forgotten once their window has passed.
  lockout.record_failure("10.0.2.1", lockout_t0 + DecryptLockout::Limits{}.window + 1s);
  EXPECT_EQ(lockout.tracked_addresses(), 1u);
}

// Failures from more addresses than the table holds once evicted a locked
// address and so lifted its lock.
TEST(DecryptLockout, ALockSurvivesFailuresFromMoreAddressesThanTheTableHolds) {
  DecryptLockout lockout({.max_addresses = 8});
  for (int i = 0; i < 5; ++i) lockout.record_failure("10.0.0.5", lockout_t0 + i * 1ms);
  ASSERT_TRUE(lockout.is_locked("10.0.0.5", lockout_t0 + 1s));
  for (int i = 0; i < 100; ++i)
    lockout.record_failure("10.0.1." + std::to_string(i), lockout_t0 + 1s + i * 1ms);
  EXPECT_TRUE(lockout.is_locked("10.0.0.5", lockout_t0 + 2s));
  EXPECT_EQ(lockout.admission("10.0.0.5", lockout_t0 + 2s), DecryptLockout::Admission::locked);
  EXPECT_LE(lockout.tracked_addresses(), 8u);
  EXPECT_EQ(lockout.admission("10.0.1.99", lockout_t0 + 2s), DecryptLockout::Admission::open);
}

TEST(DecryptLockout, ATableFullOfLockedAddressesRefusesNewOnesUntilALockEnds) {
  DecryptLockout lockout({.max_addresses = 4});
  for (int a = 0; a < 4; ++a)
    for (int i = 0; i < 5; ++i)
      lockout.record_failure("10.0.1." + std::to_string(a), lockout_t0 + a * 1s + i * 1ms);
  const Time later = lockout_t0 + 10s;
  EXPECT_EQ(lockout.admission("10.0.2.1", later), DecryptLockout::Admission::table_full);
  EXPECT_FALSE(lockout.record_failure("10.0.2.1", later));
  EXPECT_EQ(lockout.tracked_addresses(), 4u);
  for (int a = 0; a < 4; ++a)
    EXPECT_EQ(lockout.admission("10.0.1." + std::to_string(a), later),
              DecryptLockout::Admission::locked);
  // The first lock ends five minutes after it began; its place is free again.
  const Time first_ends = lockout_t0 + 4ms + 5min;
  EXPECT_EQ(lockout.admission("10.0.2.1", first_ends), DecryptLockout::Admission::open);
  EXPECT_FALSE(lockout.record_failure("10.0.2.1", first_ends));
  EXPECT_TRUE(lockout.is_locked("10.0.1.3", first_ends));
}

// A table full of locked addresses once shut out every other address, the
// owner's controller that had just opened a request included.
TEST(DecryptLockout, KnownGoodAddressesAreServedWhileTheTableIsFullOfLockedOnes) {
  DecryptLockout lockout({.max_addresses = 4, .max_known_good = 2});
  lockout.record_success("10.0.9.1", lockout_t0);
  for (int a = 0; a < 4; ++a)
    for (int i = 0; i < 5; ++i)
      lockout.record_failure("10.0.1." + std::to_string(a), lockout_t0 + a * 1s + i * 1ms);
  const Time later = lockout_t0 + 10s;
  using enum DecryptLockout::Admission;
  EXPECT_EQ(lockout.admission("10.0.9.1", later), open);
  EXPECT_EQ(lockout.admission("10.0.2.1", later), table_full);

  // A known-good address is still locked out by its own failures.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(lockout.record_failure("10.0.9.1", later + i * 1ms));
  EXPECT_EQ(lockout.admission("10.0.9.1", later + 4ms), open);
  EXPECT_TRUE(lockout.record_failure("10.0.9.1", later + 4ms));
  EXPECT_EQ(lockout.admission("10.0.9.1", later + 5ms), locked);
  for (int a = 0; a < 4; ++a)  // its count took no locked stranger's place
    EXPECT_EQ(lockout.admission("10.0.1." + std::to_string(a), later + 5ms), locked);

  // Only the latest known-good addresses are remembered.
  lockout.record_success("10.0.9.2", later + 1s);
  lockout.record_success("10.0.9.3", later + 2s);
  lockout.record_success("10.0.9.2", later + 3s);
  lockout.record_success("10.0.9.4", later + 4s);
  const Time last = later + 5s;
  const struct {
    const char* address;
    DecryptLockout::Admission admission;
  } cases[] = {
      {"10.0.9.1", locked},      // its own lock-out holds
      {"10.0.9.2", open},        // renewed at later + 3 s
      {"10.0.9.3", table_full},  // the one seen longest ago, forgotten
      {"10.0.9.4", open},       {"10.0.2.1", table_full},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lockout.admission(c.address, last), c.admission) << c.address;
}

}  // namespace
}  // namespace quorvane::remote
