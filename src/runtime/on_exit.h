#pragma once

// Runs a step when the scope is left, however it is left.

#include <utility>

namespace quorvane::runtime {

template <class F>
class OnExit {
 public:
  explicit OnExit(F step) : step_(std::move(step)) {}
  ~OnExit() { step_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F step_;
};

}  // namespace quorvane::runtime
