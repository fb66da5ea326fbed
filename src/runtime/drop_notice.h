#pragma once

// Puts on a bounded queue and tells once, on the information queue, that the
// queue drops its oldest items. Behind a consumer that has ended it drops one
// at every put; a line each time would flood the log instead.

#include <string>
#include <utility>

#include "runtime/queue.h"

namespace quorvane::runtime {

class DropNotice {
 public:
  DropNotice(Queue<std::string>& q_info_msg, std::string line)
      : q_info_msg_(q_info_msg), line_(std::move(line)) {}

  template <class T>
  void put(Queue<T>& queue, T item) {
    if (queue.put(std::move(item)) || told_) return;
    told_ = true;
    q_info_msg_.put(line_);
  }

 private:
  Queue<std::string>& q_info_msg_;
  std::string line_;
  bool told_ = false;
};

}  // namespace quorvane::runtime
