#pragma once

// The simulated GPIO with a history for tests to assert on: every pin set up
// as an output and every write, stamped on the test's clock. The stand-in the
// service runs on keeps levels only, so its memory stays flat however long it
// runs; the history lives here, in tests that run for a bounded time.

#include <mutex>
#include <vector>

#include "platform/gpio.h"
#include "runtime/clock.h"

namespace quorvane::testing {

class RecordingGpio : public platform::SimulatedGpio {
 public:
  struct Write {
    runtime::Clock::time_point at;
    int pin;
    bool high;
  };

  explicit RecordingGpio(runtime::Clock& clock = runtime::steady_clock()) : clock_(clock) {}

  void setup_output(int pin) override {
    SimulatedGpio::setup_output(pin);
    std::lock_guard lock(history_mutex_);
    setups_.push_back(pin);
  }
  void write(int pin, bool high) override {
    SimulatedGpio::write(pin, high);
    const runtime::Clock::time_point at = clock_.now();
    std::lock_guard lock(history_mutex_);
    writes_.push_back({at, pin, high});
  }

  std::vector<Write> writes() const {
    std::lock_guard lock(history_mutex_);
    return writes_;
  }
  std::vector<int> setups() const {
    std::lock_guard lock(history_mutex_);
    return setups_;
  }
  // Starts the history afresh; the pins keep their state.
  void forget() {
    std::lock_guard lock(history_mutex_);
    writes_.clear();
    setups_.clear();
  }

 private:
  runtime::Clock& clock_;
  mutable std::mutex history_mutex_;
  std::vector<int> setups_;
  std::vector<Write> writes_;
};

}  // namespace quorvane::testing
