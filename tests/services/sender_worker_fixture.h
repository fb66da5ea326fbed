#pragma once

// A sender worker on a thread of its own, with its job queue, the information
// queue and the mode, stopped through the mode as the service stops it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/constants.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::services::testing {

template <class Job>
class SenderWorkerTest : public ::testing::Test {
 protected:
  void start(std::function<void()> loop) {
    worker_ = std::thread([this, loop = std::move(loop)] {
      loop();
      ended = true;
    });
  }
  void TearDown() override {
    mode = SYS_MODE_SHUTTING_DOWN_INT;
    if (worker_.joinable()) worker_.join();
  }
  // Waits (bounded) for `count` information lines.
  std::vector<std::string> lines(std::size_t count) {
    using namespace std::chrono_literals;
    std::vector<std::string> taken;
    for (int i = 0; i < 500 && taken.size() < count; ++i)
      if (auto line = info.take_for(10ms)) taken.push_back(*line);
    return taken;
  }
  // Waits until the worker has taken all but `left` jobs, lets it get into the
  // next wait, then shuts down; true when the worker ended within a second.
  bool ends_on_shutdown_while_busy(std::size_t left) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 1000 && jobs.size() > left; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    mode = SYS_MODE_SHUTTING_DOWN_INT;
    for (int i = 0; i < 100 && !ended; ++i) std::this_thread::sleep_for(10ms);
    return ended;
  }
  // Joins a worker that is expected to end by itself.
  void join() { worker_.join(); }

  runtime::Queue<Job> jobs;
  runtime::Queue<std::string> info;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  std::atomic<bool> ended{false};

 private:
  std::thread worker_;
};

}  // namespace quorvane::services::testing
