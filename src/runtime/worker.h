#pragma once

// A worker is a named thread of the service. Nothing escapes it: an exception
// from its body ends the worker and is kept for whoever joins it.

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorvane::runtime {

class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() { join(); }

  // Starts `body` on a new thread named `name` (first 15 characters shown).
  void start(std::string name, std::function<void()> body);
  void join();

  const std::string& name() const { return name_; }
  bool started() const { return thread_.joinable() || finished_.load(); }
  bool finished() const { return finished_.load(); }
  // The text of the exception that ended the body, if one did.
  std::optional<std::string> failure() const;

 private:
  std::string name_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
  mutable std::mutex failure_mutex_;
  std::optional<std::string> failure_;
};

// The text of the exception being handled ("unknown error" for a non-standard one).
std::string current_exception_text();

// Runs one unit of work and catches whatever it throws; returns the error text
// when it threw, nothing otherwise.
template <class F>
std::optional<std::string> guarded(F&& unit) {
  try {
    std::forward<F>(unit)();
    return std::nullopt;
  } catch (...) {
    return current_exception_text();
  }
}

}  // namespace quorvane::runtime
