#pragma once

// Scripted stand-ins for the two camera seams: each camera does what its script
// says and records what was asked of it, so a test can drive every end path of
// a camera worker in the test's own thread.

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "camera/usb_capture.h"
#include "pipeline/queues.h"
#include "platform/board_camera.h"
#include "quorvane/constants.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::camera::testing {

// A camera's frame queue as the service declares it: the newest two.
struct CameraFrames : runtime::Queue<pipeline::CameraFrame> {
  CameraFrames()
      : Queue(pipeline::queue_rule::keep_newest_after(
            pipeline::g_max_no_img_in_output_queue_for_camera)) {}
};

// Every scripted frame has this colour; B, G, R as OpenCV delivers it.
inline const cv::Vec3b scripted_bgr{10, 20, 30};

// ---- USB camera ------------------------------------------------------------

struct UsbScript {
  bool opens = true;
  bool open_throws = false;
  bool probe_read_ok = true;
  int good_frames = 1000;  // frames the loop reads before the camera goes dead
  bool dead_read_throws = false;
  const char* dead_read_error = "device lost";  // the text it throws
  int shutdown_after_frames = -1;  // sets the mode to shutting down after that many frames
};

struct UsbRecord {
  std::vector<int> opened;  // indexes asked for, in order
  int releases = 0;
  int live_captures = 0;
  int max_live_captures = 0;
  // Watched from the test's thread while the worker runs.
  std::atomic<int> loop_reads{0};  // reads after the probe read
  std::atomic<int> failed_loop_reads{0};
};

class ScriptedUsb {
 public:
  ScriptedUsb(std::map<int, UsbScript> scripts, runtime::ModeCell& mode)
      : scripts_(std::move(scripts)), mode_(mode) {}

  UsbCameraOpener opener() {
    return [this](int index) -> std::unique_ptr<UsbCapture> {
      record.opened.push_back(index);
      const auto found = scripts_.find(index);
      if (found == scripts_.end())
        return std::make_unique<Capture>(*this, UsbScript{.opens = false});
      if (found->second.open_throws)
        throw std::runtime_error("cannot open index " + std::to_string(index));
      return std::make_unique<Capture>(*this, found->second);
    };
  }

  UsbRecord record;

 private:
  class Capture : public UsbCapture {
   public:
    Capture(ScriptedUsb& owner, UsbScript script) : owner_(owner), script_(script) {
      auto& r = owner_.record;
      r.max_live_captures = std::max(r.max_live_captures, ++r.live_captures);
    }
    ~Capture() override { --owner_.record.live_captures; }
    bool is_opened() override { return script_.opens; }
    bool read(cv::Mat& frame) override {
      if (!probed_) {
        probed_ = true;
        if (!script_.probe_read_ok) return false;
        frame = cv::Mat(4, 6, CV_8UC3, scripted_bgr);
        return true;
      }
      auto& r = owner_.record;
      ++r.loop_reads;
      if (delivered_ >= script_.good_frames) {
        ++r.failed_loop_reads;
        if (script_.dead_read_throws) throw std::runtime_error(script_.dead_read_error);
        return false;
      }
      ++delivered_;
      if (delivered_ == script_.shutdown_after_frames)
        owner_.mode_.store(SYS_MODE_SHUTTING_DOWN_INT);
      frame = cv::Mat(4, 6, CV_8UC3, scripted_bgr);
      return true;
    }
    void release() override { ++owner_.record.releases; }

   private:
    ScriptedUsb& owner_;
    UsbScript script_;
    bool probed_ = false;
    int delivered_ = 0;
  };

  std::map<int, UsbScript> scripts_;
  runtime::ModeCell& mode_;
};

// ---- Board camera ----------------------------------------------------------

struct PiScript {
  bool attached = true;
  std::vector<Resolution> accepted{PICAM_RES_LIST.begin(), PICAM_RES_LIST.end()};
  std::vector<Resolution> still_fails{};
  bool framerate_throws = false;
  bool close_throws = false;
  int frames_before_failure = -1;  // the capture throws after that many frames
  const char* failure_text = "sensor timeout";
  int frames_before_shutdown = -1;  // sets the mode to shutting down after that many frames
};

struct PiRecord {
  std::atomic<int> opens{0};  // watched from the test's thread while the worker runs
  int closes = 0;
  int open_now = 0;
  int max_open_at_once = 0;
  std::vector<Resolution> resolutions_set;
  int rotation = -1;
  int framerate = -1;
  int sequences = 0;
  int frames_written = 0;
  // The flags as the capture found them when it started.
  bool available_at_capture = false;
  bool completed_at_capture = false;
  bool completed_at_capture_open = true;
};

class ScriptedBoardCamera : public platform::BoardCameraBackend {
 public:
  ScriptedBoardCamera(PiScript script, runtime::ModeCell& mode, const runtime::FlagCell* available,
                      const runtime::FlagCell* completed)
      : script_(std::move(script)), mode_(mode), available_(available), completed_(completed) {}

  std::unique_ptr<platform::BoardCamera> open() override {
    if (!script_.attached) throw platform::CameraError("Camera is not enabled");
    ++record.opens;
    record.max_open_at_once = std::max(record.max_open_at_once, ++record.open_now);
    return std::make_unique<Camera>(*this);
  }

  PiRecord record;

 private:
  static bool contains(const std::vector<Resolution>& list, Resolution r) {
    for (const auto& entry : list)
      if (entry == r) return true;
    return false;
  }

  class Camera : public platform::BoardCamera {
   public:
    explicit Camera(ScriptedBoardCamera& owner) : owner_(owner) {}
    ~Camera() override {
      if (open_) --owner_.record.open_now;
    }
    void set_resolution(Resolution resolution) override {
      owner_.record.resolutions_set.push_back(resolution);
      if (!contains(owner_.script_.accepted, resolution))
        throw platform::CameraError("resolution " + std::to_string(resolution.width) + "x" +
                                    std::to_string(resolution.height) + " rejected");
      resolution_ = resolution;
      // The capture's open is the one after the probe's six.
      if (owner_.record.opens > static_cast<int>(PICAM_RES_LIST.size()) && owner_.completed_)
        owner_.record.completed_at_capture_open = owner_.completed_->load();
    }
    void set_rotation(int degrees) override { owner_.record.rotation = degrees; }
    void set_framerate(int fps) override {
      if (owner_.script_.framerate_throws) throw platform::CameraError("frame rate refused");
      owner_.record.framerate = fps;
    }
    void capture_still_rgb(cv::Mat& output) override {
      if (contains(owner_.script_.still_fails, resolution_))
        throw platform::CameraError("still capture timed out");
      if (output.rows != resolution_.height || output.cols != resolution_.width)
        throw platform::CameraError("buffer of the wrong size");
      output.setTo(cv::Scalar(30, 20, 10));
    }
    void capture_sequence_rgb(platform::FrameBufferSource& buffers) override {
      auto& r = owner_.record;
      ++r.sequences;
      if (owner_.available_) r.available_at_capture = owner_.available_->load();
      if (owner_.completed_) r.completed_at_capture = owner_.completed_->load();
      while (cv::Mat* buffer = buffers.next_buffer()) {
        if (r.frames_written >= 10000) throw platform::CameraError("script ran away");
        buffer->setTo(cv::Scalar(30, 20, 10));  // R, G, B
        ++r.frames_written;
        if (r.frames_written == owner_.script_.frames_before_failure)
          throw platform::CameraError(owner_.script_.failure_text);
        if (r.frames_written == owner_.script_.frames_before_shutdown)
          owner_.mode_.store(SYS_MODE_SHUTTING_DOWN_INT);
      }
    }
    void close() override {
      if (!open_) return;
      open_ = false;
      --owner_.record.open_now;
      ++owner_.record.closes;
      if (owner_.script_.close_throws) throw platform::CameraError("close failed");
    }

   private:
    ScriptedBoardCamera& owner_;
    Resolution resolution_{0, 0};
    bool open_ = true;
  };

  PiScript script_;
  runtime::ModeCell& mode_;
  const runtime::FlagCell* available_;
  const runtime::FlagCell* completed_;
};

// Everything a queue holds, oldest first, taken off it.
template <class T>
std::vector<T> drain(runtime::Queue<T>& queue) {
  std::vector<T> items;
  while (auto item = queue.try_take()) items.push_back(std::move(*item));
  return items;
}

}  // namespace quorvane::camera::testing
