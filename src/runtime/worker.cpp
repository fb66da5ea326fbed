/*
 * Runs a worker body on its own named thread and keeps the text of any exception it throws, under
 * failure_mutex_. finished_ is set once the body returns.
 */
#include "runtime/worker.h"

#include <pthread.h>

#include <stdexcept>

namespace quorvane::runtime {

std::string current_exception_text() {
  try {
    // Rethrows the exception now being handled, so this works only inside a catch block.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void Worker::start(std::string name, std::function<void()> body) {
  if (thread_.joinable()) throw std::logic_error("worker " + name_ + " already started");
  name_ = std::move(name);
  finished_ = false;
  thread_ = std::thread([this, body = std::move(body)] {
    // Linux limits thread names to 15 characters plus the terminator.
    pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
    if (auto error = guarded(body)) {
      std::lock_guard lock(failure_mutex_);
      failure_ = std::move(error);
    }
    finished_ = true;
  });
}

void Worker::join() {
  // Joining from the worker's own thread would deadlock, so that case returns without joining.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::optional<std::string> Worker::failure() const {
  std::lock_guard lock(failure_mutex_);
  return failure_;
}

}  // namespace quorvane::runtime
