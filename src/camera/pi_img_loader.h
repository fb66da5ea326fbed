#pragma once

// The Pi camera's frame feeder: the buffers of the continuous capture. Each
// request after the first takes the frame the camera just wrote, puts a copy of
// it, prepared for the detection, on the Pi-camera queue (keeping only the
// newest waiting) and hands the same buffer out again; once the service is
// shutting down it hands out nothing more.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camera/frame_preparation.h"
#include "pipeline/records.h"
#include "platform/board_camera.h"
#include "quorvane/constants.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::camera {

class PiImgLoader final : public platform::FrameBufferSource {
 public:
  // Does no work: everything starts with the first request. The debug image,
  // when used, replaces every frame the camera writes.
  PiImgLoader(const runtime::ModeCell& mode_value, std::optional<Resolution> decided_picam_res,
              runtime::Queue<pipeline::CameraFrame>& q_RBGimage_PICAM,
              bool use_debug_image = IS_USE_DEBUG_IMAGE_FOR_PICAM,
              std::string debug_image_pathname = std::string(debug_image_file_pathname),
              pipeline::FramePreparer prepare_frame = {});

  // The frame buffer (always the same object), or nullptr at the end. An error
  // ends the sequence and passes to the capture.
  cv::Mat* next_buffer() override;
  bool finished() const { return finished_; }

 private:
  void start();
  void put_frame();

  const runtime::ModeCell& mode_value_;
  std::optional<Resolution> decided_picam_res_;
  runtime::Queue<pipeline::CameraFrame>& q_RBGimage_PICAM_;
  FramePreparation preparation_;
  bool use_debug_image_;
  std::string debug_image_pathname_;

  bool started_ = false;
  bool finished_ = false;
  cv::Mat image_np_;         // rows = height, columns = width, R, G, B
  cv::Mat debug_image_RGB_;  // read once at start when the debug image is used
};

// The feeder for the Pi-camera worker's capture.
inline PiImgLoader PI_img_loader(const runtime::ModeCell& mode_value,
                                 std::optional<Resolution> decided_picam_res,
                                 runtime::Queue<pipeline::CameraFrame>& q_RBGimage_PICAM,
                                 pipeline::FramePreparer prepare_frame = {}) {
  return PiImgLoader(mode_value, decided_picam_res, q_RBGimage_PICAM, IS_USE_DEBUG_IMAGE_FOR_PICAM,
                     std::string(debug_image_file_pathname), std::move(prepare_frame));
}

}  // namespace quorvane::camera
