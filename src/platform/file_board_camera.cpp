#include "platform/file_board_camera.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/simulated_board_camera.h"
#include "platform/video_file.h"

namespace quorvane::platform {

namespace {

// OpenCV reads B, G, R; the camera delivers R, G, B.
cv::Mat to_rgb(const cv::Mat& bgr) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

class ImageSource : public PictureSource {
 public:
  explicit ImageSource(cv::Mat rgb) : rgb_(std::move(rgb)) {}
  cv::Size size() const override { return rgb_.size(); }
  cv::Mat next_rgb() override { return rgb_; }

 private:
  cv::Mat rgb_;
};

class VideoSource : public PictureSource {
 public:
  VideoSource(const std::string& path, cv::VideoCapture video, cv::Mat first_bgr)
      : path_(path), video_(std::move(video)), pending_(std::move(first_bgr)) {}
  cv::Size size() const override { return pending_.size(); }

  cv::Mat next_rgb() override {
    cv::Mat bgr;
    if (!pending_.empty()) {
      bgr = pending_;
      pending_ = cv::Mat();
    } else if (!video_.read(bgr) || bgr.empty()) {
      // The end of the file: play it again from the start. Not every back end
      // can seek, so the file is opened anew.
      video_ = open_video_file(path_);
      if (!video_.isOpened() || !video_.read(bgr) || bgr.empty())
        throw CameraError("the camera file '" + path_ + "' delivers no frames");
    }
    if (bgr.type() != CV_8UC3) throw CameraError("the camera file '" + path_ + "' is not colour");
    return to_rgb(bgr);
  }

 private:
  std::string path_;
  cv::VideoCapture video_;
  cv::Mat pending_;  // the frame read at open to learn the size
};

std::unique_ptr<PictureSource> open_file(const std::string& path) {
  if (cv::haveImageReader(path)) {
    cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
    if (bgr.empty()) throw CameraError("cannot read the camera file '" + path + "'");
    return std::make_unique<ImageSource>(to_rgb(bgr));
  }
  cv::VideoCapture video = open_video_file(path);
  cv::Mat first;
  if (!video.isOpened() || !video.read(first) || first.empty())
    throw CameraError("cannot play the camera file '" + path + "'");
  return std::make_unique<VideoSource>(path, std::move(video), std::move(first));
}

}  // namespace

std::unique_ptr<BoardCameraBackend> file_board_camera(std::string path) {
  return std::make_unique<SimulatedBoardCameraBackend>(
      [path = std::move(path)] { return open_file(path); });
}

}  // namespace quorvane::platform
