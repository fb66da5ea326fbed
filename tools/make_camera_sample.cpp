// Films the synthetic board camera into the small sample video that the demo
// run plays as its board camera. Run once; its output is committed.
//
//   make_camera_sample data/camera_sample.avi

#include <iostream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "platform/synthetic_board_camera.h"

namespace {

constexpr int width = 320;
constexpr int height = 240;
constexpr int frames = 48;
constexpr int frames_per_second = 12;

class Recorder : public quorvane::platform::FrameBufferSource {
 public:
  explicit Recorder(cv::VideoWriter& writer) : writer_(writer), buffer_(height, width, CV_8UC3) {}
  cv::Mat* next_buffer() override {
    if (handed_out_) {
      cv::Mat bgr;
      cv::cvtColor(buffer_, bgr, cv::COLOR_RGB2BGR);  // the camera writes R, G, B
      writer_.write(bgr);
      ++written_;
    }
    handed_out_ = written_ < frames;
    return handed_out_ ? &buffer_ : nullptr;
  }

 private:
  cv::VideoWriter& writer_;
  cv::Mat buffer_;
  int written_ = 0;
  bool handed_out_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_camera_sample OUTPUT.avi\n";
    return 2;
  }
  cv::VideoWriter writer(argv[1], cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), frames_per_second,
                         cv::Size(width, height));
  if (!writer.isOpened()) {
    std::cerr << "make_camera_sample: cannot write " << argv[1] << "\n";
    return 1;
  }
  auto camera = quorvane::platform::synthetic_board_camera()->open();
  camera->set_resolution({width, height});
  camera->set_framerate(120);
  Recorder recorder(writer);
  camera->capture_sequence_rgb(recorder);
  camera->close();
  return 0;
}
