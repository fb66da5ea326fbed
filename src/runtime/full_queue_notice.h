#pragma once

// Puts on a bounded queue and tells, as a fault, that the put found the queue
// full: that the queue dropped its oldest item, or, for a queue that holds its
// producer, that the put has to wait. Behind a consumer that has ended that
// happens at every put; a line each time would flood the log, so the fault
// reporter tells the first at once and then at most one line an interval with
// the count.

#include <optional>
#include <string>
#include <utility>

#include "runtime/clock.h"
#include "runtime/fault_reporter.h"
#include "runtime/queue.h"

namespace quorvane::runtime {

class FullQueueNotice {
 public:
  // Tells through a reporter of its own, on the real clock.
  FullQueueNotice(Queue<std::string>& q_info_msg, std::string line)
      : own_(std::in_place, q_info_msg),
        faults_(*own_),
        clock_(steady_clock()),
        line_(std::move(line)) {}
  // Tells through the worker's reporter, so the worker's flush also tells the
  // full puts counted since the last line.
  FullQueueNotice(FaultReporter& faults, Clock& clock, std::string line)
      : faults_(faults), clock_(clock), line_(std::move(line)) {}
  FullQueueNotice(const FullQueueNotice&) = delete;
  FullQueueNotice& operator=(const FullQueueNotice&) = delete;

  template <class T>
  void put(Queue<T>& queue, T item) {
    if (queue.bound().overflow == Overflow::hold) {
      // Told before the wait, which may last until the consumer takes again.
      if (!queue.has_room()) faults_.report(line_, line_, clock_.now());
      queue.put(std::move(item));
      return;
    }
    if (!queue.put(std::move(item))) faults_.report(line_, line_, clock_.now());
  }

 private:
  std::optional<FaultReporter> own_;
  FaultReporter& faults_;
  Clock& clock_;
  std::string line_;
};

}  // namespace quorvane::runtime
