#pragma once

// What the board-camera stand-ins share: a camera that takes its pictures from
// a picture source, delivers them at the set resolution and rotation, and paces
// a continuous capture at the set frame rate. Like the module, it can be open
// only once at a time.

#include <atomic>
#include <functional>
#include <memory>
#include <opencv2/core/mat.hpp>

#include "platform/board_camera.h"

namespace quorvane::platform {

// Where a stand-in camera's pictures come from.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The size of its pictures: the camera's resolution until one is set.
  virtual cv::Size size() const = 0;
  // The next picture at that size, 8-bit R, G, B.
  virtual cv::Mat next_rgb() = 0;
};

class SimulatedBoardCamera : public BoardCamera {
 public:
  // `in_use` is the backend's busy mark; the camera clears it when closed.
  SimulatedBoardCamera(std::unique_ptr<PictureSource> source,
                       std::shared_ptr<std::atomic<bool>> in_use);
  ~SimulatedBoardCamera() override;

  void set_resolution(Resolution resolution) override;
  void set_rotation(int degrees) override;
  void set_framerate(int frames_per_second) override;
  void capture_still_rgb(cv::Mat& output) override;
  void capture_sequence_rgb(FrameBufferSource& buffers) override;
  void close() override;

 private:
  void check_open() const;
  // The next picture, rotated and resized into `output`.
  void fill(cv::Mat& output);

  std::unique_ptr<PictureSource> source_;
  std::shared_ptr<std::atomic<bool>> in_use_;
  cv::Size size_;
  int rotation_ = 0;
  int frames_per_second_ = 30;
  bool open_ = true;
};

// Opens a SimulatedBoardCamera over a new picture source from `make_source`;
// refuses a second open while a camera of this backend is open.
class SimulatedBoardCameraBackend : public BoardCameraBackend {
 public:
  using SourceMaker = std::function<std::unique_ptr<PictureSource>()>;
  explicit SimulatedBoardCameraBackend(SourceMaker make_source);
  std::unique_ptr<BoardCamera> open() override;

 private:
  SourceMaker make_source_;
  std::shared_ptr<std::atomic<bool>> in_use_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace quorvane::platform
