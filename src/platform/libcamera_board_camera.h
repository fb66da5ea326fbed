#pragma once

// The board's camera module through libcamera: the first camera libcamera
// lists, opened (acquired) for this service alone.

#include <memory>
#include <string>
#include <vector>

#include "platform/board_camera.h"

namespace quorvane::platform {

// What libcamera finds on this machine.
struct CameraListing {
  // One name per camera, in libcamera's order (the model when it has one).
  std::vector<std::string> cameras;
  // Why libcamera could not look, or media devices this process may not open:
  // a camera behind them stays unlisted.
  std::string trouble;
};

// The camera modules of this machine. The libcamera one below is the real one;
// tests fake a machine with and without a camera.
class CameraModules {
 public:
  virtual ~CameraModules() = default;
  virtual CameraListing list() = 0;
  // The backend that opens the first camera; its open fails with a message
  // when there is none or it is in use.
  virtual std::unique_ptr<BoardCameraBackend> backend() = 0;
};

std::unique_ptr<CameraModules> libcamera_modules();

}  // namespace quorvane::platform
