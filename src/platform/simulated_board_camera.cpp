#include "platform/simulated_board_camera.h"

#include <algorithm>
#include <chrono>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>

namespace quorvane::platform {

namespace {
constexpr int max_side = 4096;
constexpr int max_frames_per_second = 120;

std::string size_text(cv::Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}
}  // namespace

// size_ is initialised from source_ after source_ has been moved in, which works because source_
// is declared before size_ in the class.
SimulatedBoardCamera::SimulatedBoardCamera(std::unique_ptr<PictureSource> source,
                                           std::shared_ptr<std::atomic<bool>> in_use)
    : source_(std::move(source)), in_use_(std::move(in_use)), size_(source_->size()) {}

SimulatedBoardCamera::~SimulatedBoardCamera() {
  close();
}

void SimulatedBoardCamera::check_open() const {
  if (!open_) throw CameraError("the camera is closed");
}

void SimulatedBoardCamera::set_resolution(Resolution resolution) {
  check_open();
  if (resolution.width < 1 || resolution.height < 1 || resolution.width > max_side ||
      resolution.height > max_side)
    throw CameraError("invalid resolution " + std::to_string(resolution.width) + "x" +
                      std::to_string(resolution.height));
  size_ = cv::Size(resolution.width, resolution.height);
}

void SimulatedBoardCamera::set_rotation(int degrees) {
  check_open();
  if (degrees % 90 != 0)
    throw CameraError("invalid rotation " + std::to_string(degrees) + " (multiples of 90 only)");
  // Normalises any multiple of 90 into 0, 90, 180 or 270: -90 gives ((-90 % 360) + 360) % 360 =
  // 270, and 450 gives 90.
  rotation_ = ((degrees % 360) + 360) % 360;
}

void SimulatedBoardCamera::set_framerate(int frames_per_second) {
  check_open();
  if (frames_per_second < 1 || frames_per_second > max_frames_per_second)
    throw CameraError("invalid frame rate " + std::to_string(frames_per_second));
  frames_per_second_ = frames_per_second;
}

void SimulatedBoardCamera::fill(cv::Mat& output) {
  // The module writes exactly height x width x 3 bytes; a buffer of any other
  // shape would be overrun or left partly stale.
  if (output.type() != CV_8UC3 || output.size() != size_ || !output.isContinuous())
    throw CameraError("the output buffer does not hold one " + size_text(size_) + " RGB frame");
  cv::Mat picture = source_->next_rgb();
  if (picture.empty() || picture.type() != CV_8UC3)
    throw CameraError("the camera delivered no picture");
  // Turned into a new picture: a source may hand out the same picture every
  // time, and turning it in place would turn it back at the next capture.
  cv::Mat turned;
  switch (rotation_) {
    case 90: cv::rotate(picture, turned, cv::ROTATE_90_CLOCKWISE); break;
    case 180: cv::rotate(picture, turned, cv::ROTATE_180); break;
    case 270: cv::rotate(picture, turned, cv::ROTATE_90_COUNTERCLOCKWISE); break;
    default: break;
  }
  // At rotation 0, turned stays empty, so the source's picture is used as it is.
  if (!turned.empty()) picture = turned;
  const uchar* const data = output.data;
  // Turning by 90 or 270 swaps width and height, so a 640x480 picture turned by 90 becomes 480x640
  // and is resized back to the set size.
  if (picture.size() == size_)
    picture.copyTo(output);
  else
    cv::resize(picture, output, size_, 0, 0, cv::INTER_AREA);
  if (output.data != data) throw CameraError("the output buffer was replaced");
}

void SimulatedBoardCamera::capture_still_rgb(cv::Mat& output) {
  check_open();
  fill(output);
}

void SimulatedBoardCamera::capture_sequence_rgb(FrameBufferSource& buffers) {
  check_open();
  using clock = std::chrono::steady_clock;
  // At 30 frames a second the period is one thirtieth of a second in the steady clock's ticks; the
  // first frame is due at once.
  const auto period =
      std::chrono::duration_cast<clock::duration>(std::chrono::seconds(1)) / frames_per_second_;
  auto due = clock::now();
  while (cv::Mat* buffer = buffers.next_buffer()) {
    std::this_thread::sleep_until(due);
    fill(*buffer);
    // A capture that fell behind starts its pace again instead of bursting.
    due = std::max(due + period, clock::now());
  }
}

void SimulatedBoardCamera::close() {
  // Closing twice, or destroying the camera after close, does nothing, so the busy flag is cleared
  // only once.
  if (!open_) return;
  open_ = false;
  source_.reset();
  in_use_->store(false);
}

SimulatedBoardCameraBackend::SimulatedBoardCameraBackend(SourceMaker make_source)
    : make_source_(std::move(make_source)) {}

std::unique_ptr<BoardCamera> SimulatedBoardCameraBackend::open() {
  bool expected = false;
  // compare_exchange_strong sets the flag only if it was false, so of two concurrent opens only
  // one succeeds.
  if (!in_use_->compare_exchange_strong(expected, true))
    throw CameraError("the camera is in use (it is already open)");
  try {
    auto source = make_source_();
    if (!source) throw CameraError("the camera has no picture source");
    return std::make_unique<SimulatedBoardCamera>(std::move(source), in_use_);
  } catch (...) {
    // A failed source creation must give the claim back, or the backend would stay busy and refuse
    // every later open.
    in_use_->store(false);
    throw;
  }
}

}  // namespace quorvane::platform
