#include "runtime/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/clock.h"
#include "runtime/fault_reporter.h"
#include "runtime/full_queue_notice.h"
#include "runtime/notifier.h"

namespace quorvane::runtime {
namespace {

std::vector<int> drain(Queue<int>& q) {
  std::vector<int> out;
  while (auto item = q.try_take()) out.push_back(*item);
  return out;
}

TEST(Queue, TakesInOrderAndEmptyGivesNothing) {
  Queue<int> q;
  EXPECT_FALSE(q.try_take());
  for (int i = 1; i <= 3; ++i) q.put(i);
  EXPECT_EQ(q.size(), 3u);
  EXPECT_EQ(drain(q), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(q.empty());
}

// What a put to a full queue does, rule by rule: which items stay, and
// whether the put says that one was dropped.
TEST(Queue, EachOverflowRuleAtItsBound) {
  struct Case {
    Overflow overflow;
    std::vector<bool> kept_all;  // what each of five puts returns
    std::vector<int> after;
    std::size_t dropped;
  };
  const Case cases[] = {
      {Overflow::keep_newest, {true, true, true, false, false}, {3, 4, 5}, 2},
      {Overflow::drop_oldest, {true, true, true, false, false}, {3, 4, 5}, 2},
      {Overflow::drop_new, {true, true, true, false, false}, {1, 2, 3}, 2},
  };
  for (const auto& c : cases) {
    Queue<int> q{Bound{3, c.overflow}};
    std::vector<bool> kept_all;
    for (int i = 1; i <= 5; ++i) kept_all.push_back(q.put(i));
    EXPECT_EQ(kept_all, c.kept_all) << static_cast<int>(c.overflow);
    EXPECT_FALSE(q.has_room());
    EXPECT_EQ(q.take_dropped_count(), c.dropped);
    EXPECT_EQ(drain(q), c.after) << static_cast<int>(c.overflow);
    EXPECT_TRUE(q.has_room());
  }
}

// A holding queue needs the mode whose shutdown ends its puts' waits: without
// it a producer behind a consumer that has ended would be stuck past the end.
TEST(Queue, ABoundIsRefusedWhenItHoldsNothingOrCouldHoldAProducerForEver) {
  ModeCell mode{SYS_MODE_OPERATION_INT};
  struct Case {
    Bound bound;
    const ModeCell* mode;
    bool refused;
  };
  const Case cases[] = {
      {{2, Overflow::hold}, nullptr, true},         {{2, Overflow::hold}, &mode, false},
      {{0, Overflow::keep_newest}, &mode, true},    {{2, Overflow::keep_newest}, nullptr, false},
      {{2, Overflow::drop_oldest}, nullptr, false}, {{2, Overflow::drop_new}, nullptr, false},
  };
  for (const Case& c : cases) {
    const auto make = [&] { Queue<int> q{c.bound, c.mode}; };
    if (c.refused)
      EXPECT_THROW(make(), std::invalid_argument) << static_cast<int>(c.bound.overflow);
    else
      EXPECT_NO_THROW(make()) << static_cast<int>(c.bound.overflow);
  }
}

// A queue that holds its producer loses nothing: a put to a full queue
// waits for the consumer's take, and only the shutdown ends the wait, unput.
TEST(Queue, AHoldingQueueWaitsForRoomAndTheShutdownEndsTheWait) {
  ModeCell mode{SYS_MODE_OPERATION_INT};
  Queue<int> q{Bound{2, Overflow::hold}, &mode};
  constexpr int items = 200;
  std::thread producer([&] {
    for (int i = 0; i < items; ++i) EXPECT_TRUE(q.put(i));
  });
  std::vector<int> taken;
  while (static_cast<int>(taken.size()) < items) {
    EXPECT_LE(q.size(), 2u);
    if (auto item = q.take_for(std::chrono::seconds(10))) taken.push_back(*item);
  }
  producer.join();
  std::vector<int> expected(items);
  for (int i = 0; i < items; ++i) expected[static_cast<std::size_t>(i)] = i;
  EXPECT_EQ(taken, expected);

  // Full, and nobody takes: the put waits until the shutdown, then gives up.
  q.put(1);
  q.put(2);
  std::atomic<bool> returned{false};
  bool put = true;
  std::thread held([&] {
    put = q.put(3);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_FALSE(returned.load());
  mode.store(SYS_MODE_SHUTTING_DOWN_INT);
  held.join();
  EXPECT_FALSE(put);
  EXPECT_EQ(drain(q), (std::vector<int>{1, 2}));
  EXPECT_EQ(q.take_dropped_count(), 1u);
}

TEST(Queue, TakeNewestEmptiesTheQueue) {
  Queue<int> q;
  EXPECT_FALSE(q.take_newest());
  for (int i = 1; i <= 3; ++i) q.put(i);
  EXPECT_EQ(q.take_newest(), 3);
  EXPECT_TRUE(q.empty());
}

TEST(Queue, TakeForWaitsForAProducer) {
  Queue<int> q;
  EXPECT_FALSE(q.take_for(std::chrono::milliseconds(1)));
  std::thread producer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    q.put(7);
  });
  EXPECT_EQ(q.take_for(std::chrono::seconds(10)), 7);
  producer.join();
}

TEST(Queue, ConcurrentProducersAndATrimmingProducerLoseNothingElse) {
  Queue<int> q;
  Queue<int> trimmed{Bound{2, Overflow::keep_newest}};
  constexpr int per_producer = 5000;
  std::atomic<int> taken{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int p = 0; p < 3; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < per_producer; ++i) q.put(p * per_producer + i);
    });
  threads.emplace_back([&] {
    for (int i = 0; i < per_producer; ++i) trimmed.put(i);
  });
  std::thread consumer([&] {
    while (!done || !q.empty()) {
      if (q.take_for(std::chrono::milliseconds(1))) ++taken;
      trimmed.try_take();
    }
  });
  for (auto& t : threads) t.join();
  done = true;
  consumer.join();
  EXPECT_EQ(taken.load(), 3 * per_producer);
  EXPECT_LE(trimmed.size(), 2u);
}

TEST(Queue, ABoundedQueueDropsTheOldestAndCountsThem) {
  Queue<int> queue{Bound{3, Overflow::drop_oldest}};
  for (int i = 1; i <= 5; ++i) queue.put(i);
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.take_dropped_count(), 2u);
  EXPECT_EQ(queue.take_dropped_count(), 0u);  // counted once
  EXPECT_EQ(queue.take_all(), (std::deque<int>{3, 4, 5}));
  EXPECT_TRUE(queue.empty());
}

TEST(Queue, PutTellsWhetherTheQueueHadRoom) {
  struct Case {
    std::size_t max_items;  // 0: unbounded
    std::vector<bool> had_room;
  };
  const Case cases[] = {{0, {true, true, true, true}},
                        {1, {true, false, false, false}},
                        {3, {true, true, true, false}}};
  for (const Case& c : cases) {
    std::optional<Queue<int>> queue;
    if (c.max_items == 0)
      queue.emplace();
    else
      queue.emplace(Bound{c.max_items, Overflow::drop_oldest});
    std::vector<bool> had_room;
    for (int i = 0; i < 4; ++i) had_room.push_back(queue->put(i));
    EXPECT_EQ(had_room, c.had_room) << "bound " << c.max_items;
  }
}

TEST(Queue, WaitForSeesAnItemPutBeforeOrDuringTheWait) {
  Queue<int> queue;
  EXPECT_FALSE(queue.wait_for(std::chrono::milliseconds(1)));
  queue.put(1);
  EXPECT_TRUE(queue.wait_for(std::chrono::seconds(0)));
  EXPECT_EQ(queue.size(), 1u);  // waiting takes nothing
  queue.clear();
  std::thread producer([&] { queue.put(2); });
  EXPECT_TRUE(queue.wait_for(std::chrono::seconds(30)));
  producer.join();
}

// A consumer of several queues sleeps in one wait until any of them has work.
TEST(Notifier, APutToAnyWatchedQueueEndsTheWait) {
  for (int which = 0; which < 3; ++which) {
    Queue<int> numbers;
    Queue<std::string> texts;
    Queue<int> unwatched;
    Notifier notifier;
    notifier.watch(numbers);
    notifier.watch(texts);
    std::thread producer([&] {
      unwatched.put(0);  // wakes nobody
      if (which == 0) numbers.put(1);
      if (which == 1) texts.put("one");
      if (which == 2) numbers.put(1);
    });
    EXPECT_TRUE(notifier.wait_for(std::chrono::seconds(30))) << "case " << which;
    producer.join();
    EXPECT_FALSE(notifier.wait_for(std::chrono::seconds(0)))
        << "a notification is taken by one wait";
  }
}

// A producer waits for room in its output: every way of taking wakes it,
// and its own puts do not.
TEST(Notifier, ATakeFromAWatchedOutputEndsTheWait) {
  const std::vector<std::pair<const char*, std::function<void(Queue<int>&)>>> takes = {
      {"try_take", [](Queue<int>& q) { q.try_take(); }},
      {"take_for", [](Queue<int>& q) { q.take_for(std::chrono::seconds(0)); }},
      {"take_newest", [](Queue<int>& q) { q.take_newest(); }},
      {"take_all", [](Queue<int>& q) { q.take_all(); }},
      {"clear", [](Queue<int>& q) { q.clear(); }},
  };
  for (const auto& [name, take] : takes) {
    Queue<int> output;
    Notifier notifier;
    notifier.watch_takes(output);
    output.put(1);
    output.put(2);
    EXPECT_FALSE(notifier.wait_for(std::chrono::seconds(0))) << name << ": a put is no take";
    std::thread consumer([&] { take(output); });
    EXPECT_TRUE(notifier.wait_for(std::chrono::seconds(30))) << name;
    consumer.join();
    // Nothing left to take: an empty queue's take wakes nobody.
    while (output.try_take()) {
    }
    notifier.wait_for(std::chrono::seconds(0));
    output.try_take();
    output.take_newest();
    output.take_all();
    output.clear();
    EXPECT_FALSE(notifier.wait_for(std::chrono::seconds(0))) << name;
  }
  // A queue that outlives its watcher keeps working.
  Queue<int> output;
  {
    Notifier ended;
    ended.watch_takes(output);
  }
  output.put(1);
  EXPECT_EQ(output.try_take(), 1);
}

// A second watcher of the same kind would silently take the first one's
// place, and the first one's end would then clear the second: refused.
TEST(Notifier, AQueueTakesOneWatcherOfEachKindAndOnlyItsOwnEndDetachesIt) {
  Queue<int> queue;
  Notifier puts, takes;
  puts.watch(queue);
  takes.watch_takes(queue);
  {
    Notifier second;
    EXPECT_THROW(second.watch(queue), std::logic_error);
    EXPECT_THROW(second.watch_takes(queue), std::logic_error);
  }  // its end must leave the first ones attached
  queue.put(1);
  EXPECT_TRUE(puts.wait_for(std::chrono::seconds(0)));
  queue.try_take();
  EXPECT_TRUE(takes.wait_for(std::chrono::seconds(0)));
  // Watching again with the same notifier changes nothing.
  EXPECT_NO_THROW(puts.watch(queue));
}

TEST(Notifier, AQueueOutlivesTheNotifierThatWatchedIt) {
  Queue<int> queue{Bound{2, Overflow::drop_oldest}};
  {
    Notifier notifier;
    notifier.watch(queue);
    queue.put(1);
    EXPECT_TRUE(notifier.wait_for(std::chrono::seconds(0)));
  }
  // The producer goes on after its consumer has ended; the put must not reach
  // the ended notifier (AddressSanitizer would see it).
  queue.put(2);
  queue.put(3);
  EXPECT_EQ(queue.take_all(), (std::deque<int>{2, 3}));
}

TEST(FullQueueNotice, APutToAFullQueueIsToldOnceAndTheNewestItemsStay) {
  Queue<std::string> info;
  Queue<int> queue{Bound{3, Overflow::drop_oldest}};
  FullQueueNotice notice(info, "Error: numbers are being dropped.");
  for (int i = 1; i <= 3; ++i) notice.put(queue, i);
  EXPECT_TRUE(info.empty());
  for (int i = 4; i <= 1000; ++i) notice.put(queue, i);
  EXPECT_EQ(info.take_all(), (std::deque<std::string>{"Error: numbers are being dropped."}));
  EXPECT_EQ(queue.take_all(), (std::deque<int>{998, 999, 1000}));
}

// Behind a consumer that has ended the drops never stop: they are told again
// once the interval has passed, with how many there were.
TEST(FullQueueNotice, DropsThatGoOnAreToldAgainAfterTheIntervalWithTheirCount) {
  using namespace std::chrono_literals;
  Queue<std::string> info;
  Queue<int> queue{Bound{1, Overflow::drop_oldest}};
  FakeClock clock;
  FaultReporter faults(info);
  const std::string line = "Error: numbers are being dropped.";
  FullQueueNotice notice(faults, clock, line);
  for (int i = 1; i <= 3; ++i) notice.put(queue, i);
  clock.advance(61s);
  notice.put(queue, 4);
  // 1 fits; 2 and 3 each drop one, told and counted; 4 drops one after the interval.
  EXPECT_EQ(info.take_all(), (std::deque<std::string>{line, FaultReporter::repeated(line, 2)}));
  EXPECT_EQ(queue.take_all(), (std::deque<int>{4}));
}

// A put that finds a holding queue full is a fault: told before the wait,
// and the item still arrives once the consumer takes again.
TEST(FullQueueNotice, AHoldingQueueFoundFullIsToldAndItsItemArrives) {
  Queue<std::string> info;
  ModeCell mode{SYS_MODE_OPERATION_INT};
  Queue<int> queue{Bound{1, Overflow::hold}, &mode};
  FullQueueNotice notice(info, "Error: numbers wait.");
  notice.put(queue, 1);
  EXPECT_TRUE(info.empty());
  std::thread producer([&] { notice.put(queue, 2); });
  EXPECT_EQ(info.take_for(std::chrono::seconds(30)), "Error: numbers wait.");
  EXPECT_EQ(queue.try_take(), 1);
  producer.join();
  EXPECT_EQ(queue.try_take(), 2);
}

}  // namespace
}  // namespace quorvane::runtime
