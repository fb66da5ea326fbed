#pragma once

// The faces seen but not registered, kept for the controller application's
// new-faces download.

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "pipeline/records.h"

namespace quorvane::pipeline {

// A list of unregistered faces shared between threads.
class UnregisteredFaceList {
 public:
  void append(UnregisteredFace face) {
    std::lock_guard lock(mutex_);
    faces_.push_back(std::move(face));
  }
  std::vector<UnregisteredFace> snapshot() const {
    std::lock_guard lock(mutex_);
    return faces_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return faces_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<UnregisteredFace> faces_;
};

}  // namespace quorvane::pipeline
