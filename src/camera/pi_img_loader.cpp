#include "camera/pi_img_loader.h"

#include <chrono>
#include <opencv2/imgcodecs.hpp>
#include <stdexcept>

#include "camera/channel_order.h"

namespace quorvane::camera {

PiImgLoader::PiImgLoader(const runtime::ModeCell& mode_value,
                         std::optional<Resolution> decided_picam_res,
                         runtime::Queue<pipeline::CameraFrame>& q_RBGimage_PICAM,
                         bool use_debug_image, std::string debug_image_pathname,
                         pipeline::FramePreparer prepare_frame)
    : mode_value_(mode_value),
      decided_picam_res_(decided_picam_res),
      q_RBGimage_PICAM_(q_RBGimage_PICAM),
      preparation_(std::move(prepare_frame)),
      use_debug_image_(use_debug_image),
      debug_image_pathname_(std::move(debug_image_pathname)) {}

void PiImgLoader::start() {
  if (!decided_picam_res_) throw std::invalid_argument("no Pi camera resolution was chosen");
  const auto [width, height] = *decided_picam_res_;
  if (width < 0 || height < 0)
    throw std::invalid_argument("invalid Pi camera resolution " + std::to_string(width) + "x" +
                                std::to_string(height));
  // One buffer for the whole capture, rows packed without a gap, as the camera
  // writes them.
  image_np_.create(height, width, CV_8UC3);
  if (use_debug_image_) {
    const cv::Mat debug_image_BGR = cv::imread(debug_image_pathname_, cv::IMREAD_COLOR);
    if (!debug_image_BGR.empty()) debug_image_RGB_ = reversed_channels(debug_image_BGR);
  }
}

void PiImgLoader::put_frame() {
  cv::Mat raw_cam_RBG_img;
  if (use_debug_image_) {
    if (debug_image_RGB_.empty())
      throw std::runtime_error("cannot read the debug image '" + debug_image_pathname_ + "'");
    raw_cam_RBG_img = debug_image_RGB_;  // nobody writes it: shared by every item
  } else {
    // The camera writes the next frame into this buffer while the detection
    // may still read the item, so the item gets its own copy.
    raw_cam_RBG_img = image_np_.clone();
  }
  pipeline::CameraFrame frame(std::move(raw_cam_RBG_img));
  preparation_.before_put(frame);
  // The queue keeps the newest frames: a put never waits.
  preparation_.after_put(!q_RBGimage_PICAM_.put(std::move(frame)));
}

cv::Mat* PiImgLoader::next_buffer() {
  if (finished_) return nullptr;
  try {
    if (!started_) {
      start();
      started_ = true;
    } else {
      put_frame();  // the frame written into the buffer handed out last
    }
    runtime::sleep_unless_shutting_down(mode_value_, std::chrono::milliseconds(1));
    if (runtime::shutting_down(mode_value_)) {
      finished_ = true;
      return nullptr;
    }
    return &image_np_;
  } catch (...) {
    finished_ = true;
    throw;
  }
}

}  // namespace quorvane::camera
