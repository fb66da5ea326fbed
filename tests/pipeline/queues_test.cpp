// Every queue between the workers keeps the bound its declaration states, so
// a producer whose consumer has ended cannot fill memory, and a queue that
// holds its producer never drops what it was given.

#include "pipeline/queues.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvane::pipeline {
namespace {

// Puts far more plain items than any bound while nothing takes.
TEST(Queues, EachQueueStaysAtItsBoundWhenNothingTakes) {
  // Shutting down: a put to a full queue that holds its producer gives up at
  // once instead of waiting for a take that never comes.
  runtime::ModeCell mode{SYS_MODE_SHUTTING_DOWN_INT};
  Queues q{mode};
  int queues = 0;
  q.each([&](const std::string& name, auto& queue) {
    ++queues;
    using Item = typename std::decay_t<decltype(queue)>::value_type;
    const runtime::Bound bound = queue.bound();
    std::size_t refused = 0;
    for (int i = 0; i < 500; ++i) refused += queue.put(Item{}) ? 0 : 1;
    EXPECT_EQ(queue.size(), bound.items) << name;
    EXPECT_EQ(refused, 500 - bound.items) << name;
  });
  EXPECT_EQ(queues, 18);
}

}  // namespace
}  // namespace quorvane::pipeline
