#include "platform/synthetic_board_camera.h"

#include <opencv2/imgproc.hpp>
#include <string>

#include "platform/simulated_board_camera.h"

namespace quorvane::platform {

namespace {

// A colour ramp whose tint drifts, a square that crosses the picture and the
// frame number: every frame differs from the one before, so a stalled pipeline
// shows. Smooth on purpose, so its frames stay small as JPEG.
class PatternSource : public PictureSource {
 public:
  cv::Size size() const override { return {640, 480}; }

  cv::Mat next_rgb() override {
    const cv::Size picture_size = size();
    cv::Mat rgb(picture_size, CV_8UC3);
    const int tint = 64 + static_cast<int>(frame_ % 64) * 2;
    for (int y = 0; y < rgb.rows; ++y)
      rgb.row(y).setTo(cv::Scalar(tint, y * 255 / rgb.rows, 255 - tint));
    const int side = 80;
    const int travel = picture_size.width - side;
    const int step = static_cast<int>((frame_ * 8) % (2 * travel));
    const int left = step < travel ? step : 2 * travel - step;
    cv::rectangle(rgb, cv::Rect(left, (picture_size.height - side) / 2, side, side),
                  cv::Scalar(255, 255, 255), cv::FILLED);
    cv::putText(rgb, std::to_string(frame_), cv::Point(12, 40), cv::FONT_HERSHEY_SIMPLEX, 1.2,
                cv::Scalar(255, 255, 0), 2);
    ++frame_;
    return rgb;
  }

 private:
  long frame_ = 0;
};

}  // namespace

std::unique_ptr<BoardCameraBackend> synthetic_board_camera() {
  return std::make_unique<SimulatedBoardCameraBackend>(
      [] { return std::make_unique<PatternSource>(); });
}

}  // namespace quorvane::platform
