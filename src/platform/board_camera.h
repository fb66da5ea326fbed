#pragma once

// The board's camera module, as the Pi-camera worker uses it: open, set the
// resolution, rotation and frame rate, take one still into an RGB buffer, run a
// continuous capture that fills a caller's buffer per frame, close. Every
// operation either succeeds or throws an error with a message. A board backend
// fills the same interface; until then the stand-ins below do.

#include <memory>
#include <opencv2/core/mat.hpp>
#include <stdexcept>
#include <string_view>

#include "quorvane/constants.h"

namespace quorvane::platform {

class CameraError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The buffers of a continuous capture, handed out one at a time.
class FrameBufferSource {
 public:
  virtual ~FrameBufferSource() = default;
  // The buffer for the next frame (rows x columns x 3 bytes, R, G, B), or
  // nullptr when the capture is to end. Asking again means the frame written
  // into the previous buffer is complete.
  virtual cv::Mat* next_buffer() = 0;
};

// One open camera. Dropping it closes it.
class BoardCamera {
 public:
  virtual ~BoardCamera() = default;
  virtual void set_resolution(Resolution resolution) = 0;
  virtual void set_rotation(int degrees) = 0;
  virtual void set_framerate(int frames_per_second) = 0;
  // Fills `output`, which must already have the set resolution (height rows,
  // width columns, 8-bit R, G, B), with one still picture.
  virtual void capture_still_rgb(cv::Mat& output) = 0;
  // Runs the continuous capture through the video port: asks `buffers` for a
  // buffer, writes one frame into it, asks again; returns when `buffers` has no
  // further buffer. An error thrown by `buffers` ends the capture with it.
  virtual void capture_sequence_rgb(FrameBufferSource& buffers) = 0;
  virtual void close() = 0;
};

// Opens the board's camera with its default settings.
class BoardCameraBackend {
 public:
  virtual ~BoardCameraBackend() = default;
  virtual std::unique_ptr<BoardCamera> open() = 0;
};

// A board without a camera module: every open fails with a message.
std::unique_ptr<BoardCameraBackend> absent_board_camera();

// The backend a host asks for: "" or "none" (no camera module), "synthetic"
// (a moving pattern), or the path of an image or video file played in a loop.
// Throws std::invalid_argument when the named file does not exist.
std::unique_ptr<BoardCameraBackend> board_camera_backend_for(std::string_view picam);

}  // namespace quorvane::platform
