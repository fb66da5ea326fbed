// benchmark: how close the service comes to the bare cost of its networks.
//
// On the same frames of real faces it measures, in one run:
//   1. the floor: the shipped detection and embedding networks run bare in a
//      tight loop on pre-decoded frames (the cascade on each frame, then the
//      embedding of each face found);
//   2. the service: `run` with a board camera playing those frames as fast as
//      the pipeline takes them, a face-ID folder of the same people enrolled
//      and the callback on: frames reaching the callback per second, the
//      latency from capture to callback, each worker's share of the CPU time,
//      and the resident memory with its slope;
//   3. idle: the same service with its camera paused, open and available but
//      delivering no frame: the CPU the process spends waiting;
// then prints a table and writes the figures as JSON.
//
// Exit status: 0 done, 1 failed, 2 bad usage, 77 skipped (no networks or photos).

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "analysis/graph_session.h"
#include "camera/camera_sources.h"
#include "detection/face_finding.h"
#include "embedding/face_crops.h"
#include "embedding/model_bank.h"
#include "imaging/center_crops.h"
#include "pipeline/cascade_settings.h"
#include "pipeline/model_dictionaries.h"
#include "pipeline/run_constants.h"
#include "pipeline/setting_keys.h"
#include "platform/board_camera.h"
#include "quorvane/quorvane.h"
#include "startup/run_service.h"

namespace {

using namespace quorvane;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

constexpr int skipped_status = 77;

struct Options {
  double seconds = 30;        // service measurement after warm-up
  double floor_seconds = 10;  // floor measurement
  double idle_seconds = 10;   // idle measurement, camera paused
  double warmup_limit = 60;   // longest wait for the enrolled faces to be recognised
  int frames = 48;            // frames of the clip
  // Frames captured but not yet called back, at most. Two keep the detection
  // and the embedding worker busy: detection takes a frame only once the
  // embedding worker has taken the packet before it, so a third frame would
  // only wait in the camera's queue and add its wait to the latency.
  int in_flight = 2;
  fs::path photos = QV_PHOTO_DIR;
  fs::path networks = QV_NETWORK_DIR;  // the graphs and the substitute pictures
  fs::path json_file = "benchmark.json";
  fs::path work_dir;  // default: a fresh folder under the temporary folder
  std::string label;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Latencies in bins of 0.1 ms up to 10 s, the last bin taking anything
// slower. Its size is fixed from the start, so the benchmark's own record
// never shows in the service's memory slope, however long it runs.
class LatencyHistogram {
 public:
  static constexpr double bin_ms = 0.1;

  void add(double ms) {
    const auto bin = static_cast<std::size_t>(std::max(0.0, ms) / bin_ms);
    ++bins_[std::min(bin, bins_.size() - 1)];
    ++count_;
  }
  long count() const { return count_; }
  // The middle of the bin holding the value of rank q * (count - 1).
  double quantile(double q) const {
    if (count_ == 0) return 0;
    const auto rank = static_cast<long>(q * static_cast<double>(count_ - 1) + 0.5);
    long below = 0;
    for (std::size_t i = 0; i < bins_.size(); ++i) {
      below += bins_[i];
      if (below > rank) return (static_cast<double>(i) + 0.5) * bin_ms;
    }
    return static_cast<double>(bins_.size()) * bin_ms;
  }

 private:
  std::vector<std::uint32_t> bins_ = std::vector<std::uint32_t>(100'000);
  long count_ = 0;
};

// ---- The frames and the face-ID folder -----------------------------------

// The clip and the enrolled folder, built from the two photos. Kept in this
// one function so a shared generator of face clips can replace it.
struct Clip {
  std::vector<cv::Mat> frames_bgr;  // camera-size frames, B, G, R
  fs::path faceids;                 // one sub-folder of images per face ID
  std::vector<std::string> ids;
};

Clip make_clip(const fs::path& photos, const fs::path& folder, int count, cv::Size size) {
  const std::vector<std::pair<std::string, std::string>> people = {
      {"astronaut", "astronaut.png"}, {"grace_hopper", "grace_hopper.jpg"}};
  Clip clip;
  clip.faceids = folder / "faceids";
  std::vector<cv::Mat> faces;
  for (const auto& [id, file] : people) {
    cv::Mat photo = cv::imread((photos / file).string(), cv::IMREAD_COLOR);
    if (photo.empty()) throw std::runtime_error("cannot read " + (photos / file).string());
    fs::create_directories(clip.faceids / id);
    cv::imwrite((clip.faceids / id / (id + ".jpg")).string(), photo);
    clip.ids.push_back(id);
    // Nearly the frame's height: the face then fills about a third of it, as
    // a person close to a door camera, above the detection's smallest face.
    const double scale = size.height * 0.9 / photo.rows;
    cv::resize(photo, photo, {}, scale, scale, cv::INTER_AREA);
    faces.push_back(photo);
  }
  // Each frame shows one person, drifting across the frame so that the
  // boxes move; the person changes every few frames.
  for (int i = 0; i < count; ++i) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar(90, 100, 110));
    const cv::Mat& face = faces[static_cast<std::size_t>((i / 12) % 2)];
    const int span_x = size.width - face.cols, span_y = size.height - face.rows;
    const double t = static_cast<double>(i % 12) / 11.0;
    const int x = static_cast<int>(span_x * (0.2 + 0.6 * t));
    const int y = span_y / 2;
    face.copyTo(frame(cv::Rect(x, y, face.cols, face.rows)));
    clip.frames_bgr.push_back(frame);
  }
  return clip;
}

// ---- Frame numbers in the picture ----------------------------------------

// A frame's sequence number travels in the picture itself, as black and white
// cells along the bottom edge: the callback's drawn image gives it back.
constexpr int code_bits = 16;
constexpr int cell = 16;
const cv::Point code_origin{16, 480 - 2 * cell};  // in a 640 x 480 frame

void stamp(cv::Mat& frame, unsigned number) {
  // Two guard cells (white, black) and then the bits, lowest first.
  for (int i = 0; i < code_bits + 2; ++i) {
    const bool white = i == 0 ? true : i == 1 ? false : ((number >> (i - 2)) & 1u) != 0;
    cv::rectangle(frame, cv::Rect(code_origin.x + i * cell, code_origin.y, cell, cell),
                  cv::Scalar::all(white ? 255 : 0), cv::FILLED);
  }
}

std::optional<unsigned> read_stamp(const cv::Mat& frame) {
  if (frame.cols < code_origin.x + (code_bits + 2) * cell || frame.rows < code_origin.y + cell)
    return std::nullopt;
  const auto white = [&](int i) -> std::optional<bool> {
    const cv::Vec3b p =
        frame.at<cv::Vec3b>(code_origin.y + cell / 2, code_origin.x + i * cell + cell / 2);
    const int level = (p[0] + p[1] + p[2]) / 3;
    if (level > 170) return true;
    if (level < 85) return false;
    return std::nullopt;
  };
  if (white(0) != true || white(1) != false) return std::nullopt;
  unsigned number = 0;
  for (int i = 0; i < code_bits; ++i) {
    const auto bit = white(i + 2);
    if (!bit) return std::nullopt;
    if (*bit) number |= 1u << i;
  }
  return number;
}

// ---- Per-thread CPU time and memory ----------------------------------------

// CPU seconds per thread name, from /proc/self/task/*/stat.
std::map<std::string, double> thread_cpu_seconds() {
  std::map<std::string, double> by_name;
  const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::vector<std::string> fields;
    for (std::string f; rest >> f;) fields.push_back(f);
    // Fields 14 and 15 of the line (utime, stime) are 11 and 12 after the name.
    if (fields.size() < 13) continue;
    by_name[name] += (std::stod(fields[11]) + std::stod(fields[12])) / tick;
  }
  return by_name;
}

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return 0;
}

// The names OpenCV's pool threads and the TBB workers inherit are those of the
// thread that started them; they count toward the worker that runs networks.
std::map<std::string, double> cpu_since(const std::map<std::string, double>& before) {
  std::map<std::string, double> after = thread_cpu_seconds();
  for (auto& [name, seconds] : after) {
    const auto found = before.find(name);
    if (found != before.end()) seconds -= found->second;
  }
  return after;
}

// ---- The floor ---------------------------------------------------------------

struct FloorResult {
  int frames = 0;
  int faces = 0;
  double seconds = 0;
  double detection_seconds = 0;  // the cascade's part, the rest is the embedding
  double fps() const { return seconds > 0 ? frames / seconds : 0; }
};

// The settings the floor's faces are chosen by: one face a frame, the mouth
// checked.
runtime::Value floor_face_settings() {
  runtime::Value settings = runtime::Value::object();
  settings[pipeline::key::fast_mode] = true;
  settings[pipeline::key::max_faces_fast_mode] = 1;
  settings[pipeline::key::full_face_only] = false;
  settings[pipeline::key::eyes_only] = false;
  return settings;
}

// The detection worker's face finding and the embedding worker's networks,
// but nothing between them: no queues, no JPEG, no tracking (every face is
// embedded on every frame).
FloorResult measure_floor(const Clip& clip, const fs::path& module_folder, double seconds) {
  using namespace quorvane::pipeline;
  const ModelDictionaries models = make_model_dictionaries(module_folder.string());
  const cv::Size detection_size(mono_detection.width, mono_detection.height);
  const DisplaySizes display = display_sizes();
  const CascadeSettings cascade = cascade_settings();
  const detection::DetectionNets nets =
      detection::open_detection_nets(models.DEC_g_PROM_mono_settings_dict,
                                     models.DEC_g_PROM_mono_settings_dict, detection_size, cascade);
  const runtime::Value face_settings = floor_face_settings();
  embedding::ModelBank bank(embedding::read_ef_model_dictionary(models.DEC_g_EF_settings_dict),
                            analysis::open_graph_session, EMBBEDING_DECODE_KEY);

  // Pre-decoded: the detection and display images of every frame, R, G, B.
  std::vector<std::pair<cv::Mat, cv::Mat>> images;
  for (const cv::Mat& bgr : clip.frames_bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    images.emplace_back(
        imaging::center_crop_resize_zoom_image(true, rgb, 1.0, detection_size.height,
                                               detection_size.width, cv::INTER_AREA),
        imaging::center_crop_resize_zoom_image(true, rgb, 1.0, display.mono.height,
                                               display.mono.width, cv::INTER_AREA));
  }

  double detection_seconds = 0;
  const auto one_frame = [&](const cv::Mat& small, const cv::Mat& large) {
    const auto detection_start = Clock::now();
    const detection::FoundFaces faces = detection::find_faces(
        *nets.nets, nets.scales, cascade, face_settings, {small, large, eImageType_MONO});
    detection_seconds += seconds_since(detection_start);
    if (faces.small_boxes.empty()) return 0;

    // The default settings embed camera faces with the lite full-face network,
    // cut from the display image when a face is small in the detection image.
    bool use_large = false;
    for (const BoxRow& b : faces.small_boxes)
      use_large = use_large || b[2] - b[0] < g_min_dim_for_ef_net_b4_switch_to_large_image ||
                  b[3] - b[1] < g_min_dim_for_ef_net_b4_switch_to_large_image;
    const embedding::CropSource source =
        use_large ? embedding::CropSource{large, faces.large_boxes, faces.large_landmarks, true}
                  : embedding::CropSource{small, faces.small_boxes, faces.small_landmarks, false};
    std::vector<int> selected(faces.small_boxes.size());
    for (std::size_t i = 0; i < selected.size(); ++i) selected[i] = static_cast<int>(i);
    bank.run(embedding::Network::lite_fnet,
             embedding::full_face_batch(source, selected, bank.dictionary(),
                                        g_image_resize_interpolation_for_efnet));
    return static_cast<int>(faces.small_boxes.size());
  };

  for (const auto& [small, large] : images) one_frame(small, large);  // warm-up
  detection_seconds = 0;
  FloorResult result;
  const auto start = Clock::now();
  while (seconds_since(start) < seconds || result.frames < static_cast<int>(images.size())) {
    const auto& [small, large] = images[static_cast<std::size_t>(result.frames) % images.size()];
    result.faces += one_frame(small, large);
    ++result.frames;
  }
  result.seconds = seconds_since(start);
  result.detection_seconds = detection_seconds;
  return result;
}

// ---- The service ---------------------------------------------------------------

// What the benchmark camera and the callback share.
class FrameLedger {
 public:
  explicit FrameLedger(int in_flight) : in_flight_(in_flight) {}

  // Called by the camera before it captures the next frame: waits until the
  // pipeline has taken enough of the earlier ones. A frame the pipeline
  // dropped never reaches the callback, so the wait is bounded.
  // Once paused it waits for the end of the run.
  unsigned next_number(const std::atomic<bool>& stop) {
    std::unique_lock lock(mutex_);
    const auto limit = Clock::now() + std::chrono::seconds(2);
    changed_.wait_until(lock, limit, [&] {
      return stop.load() ||
             (!paused_ && static_cast<long>(captured_) - static_cast<long>(done_) < in_flight_);
    });
    while (paused_ && !stop.load()) changed_.wait_for(lock, std::chrono::milliseconds(100));
    return captured_++;
  }
  void pause() {
    std::lock_guard lock(mutex_);
    paused_ = true;
    changed_.notify_all();
  }
  void captured(unsigned number) {
    std::lock_guard lock(mutex_);
    capture_time_[number] = Clock::now();
  }

  // Called by the host's callback with the number read from the picture.
  void called_back(unsigned number_low_bits) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // The full number is the newest captured one with these low bits.
    const unsigned mask = (1u << code_bits) - 1;
    if (captured_ == 0) return;
    const unsigned number = (captured_ - 1) - (((captured_ - 1) - number_low_bits) & mask);
    const auto found = capture_time_.find(number);
    if (found == capture_time_.end()) return;
    done_ = std::max(done_, number + 1);
    if (measuring_) {
      latencies_ms_.add(std::chrono::duration<double, std::milli>(now - found->second).count());
      ++callbacks_;
    }
    capture_time_.erase(capture_time_.begin(), std::next(found));
    changed_.notify_all();
  }
  void unreadable() {
    std::lock_guard lock(mutex_);
    ++unreadable_;
  }
  void wake() { changed_.notify_all(); }

  void start_measuring() {
    std::lock_guard lock(mutex_);
    measuring_ = true;
    captured_at_start_ = captured_;
  }
  struct Figures {
    long callbacks = 0;
    long captured = 0;
    long unreadable = 0;
    LatencyHistogram latencies_ms;
  };
  Figures stop_measuring() {
    std::lock_guard lock(mutex_);
    measuring_ = false;
    return {callbacks_, static_cast<long>(captured_ - captured_at_start_), unreadable_,
            latencies_ms_};
  }

 private:
  const int in_flight_;
  std::mutex mutex_;
  std::condition_variable changed_;
  unsigned captured_ = 0;
  unsigned done_ = 0;
  std::map<unsigned, Clock::time_point> capture_time_;
  bool measuring_ = false;
  bool paused_ = false;
  unsigned captured_at_start_ = 0;
  long callbacks_ = 0;
  long unreadable_ = 0;
  LatencyHistogram latencies_ms_;
};

// A board camera that plays the clip's frames, each stamped with its number,
// as fast as the pipeline takes them.
class ClipCamera : public platform::BoardCamera {
 public:
  ClipCamera(const Clip& clip, FrameLedger& ledger, const std::atomic<bool>& stop)
      : clip_(clip), ledger_(ledger), stop_(stop) {
    for (const cv::Mat& bgr : clip.frames_bgr) {
      cv::Mat rgb;
      cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
      frames_rgb_.push_back(rgb);
    }
  }
  void set_resolution(Resolution r) override { size_ = {r.width, r.height}; }
  void set_rotation(int) override {}
  void set_framerate(int) override {}
  void capture_still_rgb(cv::Mat& output) override { fill(output, frames_rgb_.front()); }
  void capture_sequence_rgb(platform::FrameBufferSource& buffers) override {
    while (cv::Mat* buffer = buffers.next_buffer()) {
      const unsigned number = ledger_.next_number(stop_);
      cv::Mat frame = frames_rgb_[number % frames_rgb_.size()].clone();
      stamp(frame, number);
      fill(*buffer, frame);
      ledger_.captured(number);
    }
  }
  void close() override {}

 private:
  void fill(cv::Mat& output, const cv::Mat& rgb) const {
    if (rgb.size() == output.size())
      rgb.copyTo(output);
    else
      cv::resize(rgb, output, output.size(), 0, 0, cv::INTER_AREA);
  }
  const Clip& clip_;
  FrameLedger& ledger_;
  const std::atomic<bool>& stop_;
  std::vector<cv::Mat> frames_rgb_;
  cv::Size size_;
};

class ClipCameraBackend : public platform::BoardCameraBackend {
 public:
  ClipCameraBackend(const Clip& clip, FrameLedger& ledger, const std::atomic<bool>& stop)
      : clip_(clip), ledger_(ledger), stop_(stop) {}
  std::unique_ptr<platform::BoardCamera> open() override {
    return std::make_unique<ClipCamera>(clip_, ledger_, stop_);
  }

 private:
  const Clip& clip_;
  FrameLedger& ledger_;
  const std::atomic<bool>& stop_;
};

struct ServiceResult {
  double seconds = 0;
  double warmup_seconds = 0;
  bool recognised = false;  // an enrolled person was named before the measurement
  FrameLedger::Figures figures;
  std::map<std::string, double> cpu_by_thread;
  double process_cpu_seconds = 0;
  long rss_after_warmup_kib = 0;
  long rss_final_kib = 0;
  long rss_peak_kib = 0;
  std::vector<std::pair<double, long>> rss_samples;  // seconds into the measurement, KiB
  double idle_seconds = 0;
  double idle_cpu_seconds = 0;
  std::map<std::string, double> idle_cpu_by_thread;
  double fps() const { return seconds > 0 ? figures.callbacks / seconds : 0; }
};

// The least-squares slope of the resident memory over the samples, in MiB
// per minute: the growth a run of days would show, without the noise of any
// one sample.
double rss_slope_mib_per_minute(const std::vector<std::pair<double, long>>& samples) {
  if (samples.size() < 2) return 0;
  double mean_t = 0, mean_kib = 0;
  for (const auto& [t, kib] : samples) {
    mean_t += t;
    mean_kib += static_cast<double>(kib);
  }
  mean_t /= static_cast<double>(samples.size());
  mean_kib /= static_cast<double>(samples.size());
  double covariance = 0, variance = 0;
  for (const auto& [t, kib] : samples) {
    covariance += (t - mean_t) * (static_cast<double>(kib) - mean_kib);
    variance += (t - mean_t) * (t - mean_t);
  }
  return variance > 0 ? covariance / variance * 60 / 1024 : 0;
}

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto secs = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

ServiceResult measure_service(const Clip& clip, const fs::path& module_folder,
                              const Options& options) {
  FrameLedger ledger(options.in_flight);
  std::atomic<bool> stop{false};
  std::atomic<bool> recognised{false};
  const std::vector<std::string> ids = clip.ids;

  Parameters parameters;
  parameters.callback_function = [&](const CallbackRecord& record) {
    const cv::Mat image(record.image.height, record.image.width, CV_8UC3,
                        const_cast<std::uint8_t*>(record.image.data.data()));
    if (const auto number = read_stamp(image))
      ledger.called_back(*number);
    else
      ledger.unreadable();
    for (const std::string& id : record.face_id_list)
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) recognised = true;
  };
  parameters.faceids_folder_pathname = ParamValue::text(clip.faceids.string());
  parameters.device_id = ParamValue::text("benchmark");
  HostSetup setup;
  setup.module_folder = module_folder.string();
  setup.gpio = "simulated";

  std::exception_ptr failure;
  std::thread service([&] {
    pthread_setname_np(pthread_self(), "run");
    try {
      startup::run_service(parameters, setup, [&] {
        camera::CameraSources cameras;
        cameras.picam = std::make_unique<ClipCameraBackend>(clip, ledger, stop);
        cameras.usbcam = camera::usb_camera_opener_for("none");
        cameras.picam_line = "Board camera: the benchmark's clip.";
        // Neither stand-in has anything to settle.
        cameras.picam_waits = {0.0, std::chrono::milliseconds(0)};
        cameras.usb_probe_start_wait = std::chrono::milliseconds(0);
        return cameras;
      });
    } catch (...) {
      failure = std::current_exception();
    }
  });

  ServiceResult result;
  const auto warmup_start = Clock::now();
  while (!recognised && seconds_since(warmup_start) < options.warmup_limit && !failure)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A little more, so the enrolment's work is behind.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  result.warmup_seconds = seconds_since(warmup_start);
  result.recognised = recognised;

  result.rss_after_warmup_kib = status_kib("VmRSS:");
  const auto cpu_before = thread_cpu_seconds();
  const double process_before = process_cpu_seconds();
  ledger.start_measuring();
  const auto start = Clock::now();
  double next_sample = 0;
  while (!failure && seconds_since(start) < options.seconds) {
    if (seconds_since(start) >= next_sample) {
      result.rss_samples.emplace_back(seconds_since(start), status_kib("VmRSS:"));
      next_sample += 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  result.figures = ledger.stop_measuring();
  result.seconds = seconds_since(start);
  result.cpu_by_thread = cpu_since(cpu_before);
  result.process_cpu_seconds = process_cpu_seconds() - process_before;
  result.rss_final_kib = status_kib("VmRSS:");
  result.rss_peak_kib = status_kib("VmHWM:");

  // Idle: the camera stops delivering; the frames in flight pass through
  // within the first second, which is left out.
  ledger.pause();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto idle_cpu_before = thread_cpu_seconds();
  const double idle_process_before = process_cpu_seconds();
  const auto idle_start = Clock::now();
  while (!failure && seconds_since(idle_start) < options.idle_seconds)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  result.idle_seconds = seconds_since(idle_start);
  result.idle_cpu_seconds = process_cpu_seconds() - idle_process_before;
  result.idle_cpu_by_thread = cpu_since(idle_cpu_before);

  stop = true;
  ledger.wake();
  press_shutdown_button();
  service.join();
  if (failure) std::rethrow_exception(failure);
  return result;
}

// ---- Report ------------------------------------------------------------------

std::string fixed(double value, int decimals) {
  std::ostringstream out;
  out.setf(std::ios::fixed);
  out.precision(decimals);
  out << value;
  return out.str();
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

int allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 0;
  return CPU_COUNT(&set);
}

json cpu_shares(const std::map<std::string, double>& by_thread, double process_seconds) {
  json shares = json::object();
  for (const auto& [name, seconds] : by_thread)
    if (seconds > 0.005)
      shares[name] = {{"cpu_seconds", seconds},
                      {"share", process_seconds > 0 ? seconds / process_seconds : 0.0}};
  return shares;
}

json report(const Options& options, const FloorResult& floor, const ServiceResult& service,
            const std::string& load_before, const std::string& load_after) {
  const double floor_ms = floor.fps() > 0 ? 1000.0 / floor.fps() : 0;
  const auto& latencies = service.figures.latencies_ms;
  const json shares = cpu_shares(service.cpu_by_thread, service.process_cpu_seconds);
  json j = {
      {"label", options.label},
      {"cpus_allowed", allowed_cpus()},
      {"nproc_machine", static_cast<int>(std::thread::hardware_concurrency())},
      {"load_average_before", load_before},
      {"load_average_after", load_after},
      {"frames_in_clip", options.frames},
      {"frames_in_flight", options.in_flight},
      {"floor",
       {{"frames", floor.frames},
        {"faces", floor.faces},
        {"seconds", floor.seconds},
        {"fps", floor.fps()},
        {"ms_per_frame", floor_ms},
        {"detection_ms_per_frame",
         floor.frames > 0 ? 1000 * floor.detection_seconds / floor.frames : 0.0}}},
      {"service",
       {{"seconds", service.seconds},
        {"warmup_seconds", service.warmup_seconds},
        {"enrolled_face_recognised", service.recognised},
        {"callbacks", service.figures.callbacks},
        {"frames_captured", service.figures.captured},
        {"callbacks_unreadable", service.figures.unreadable},
        {"fps", service.fps()},
        {"latency_ms_median", latencies.quantile(0.5)},
        {"latency_ms_p99", latencies.quantile(0.99)},
        {"process_cpu_seconds", service.process_cpu_seconds},
        {"cpu_ms_per_callback", service.figures.callbacks > 0
                                    ? 1000 * service.process_cpu_seconds / service.figures.callbacks
                                    : 0.0},
        {"cpu_by_thread", shares},
        {"rss_kib_after_warmup", service.rss_after_warmup_kib},
        {"rss_kib_final", service.rss_final_kib},
        {"rss_kib_peak", service.rss_peak_kib},
        {"rss_slope_mib_per_minute", rss_slope_mib_per_minute(service.rss_samples)}}},
      {"idle",
       {{"seconds", service.idle_seconds},
        {"cpu_seconds", service.idle_cpu_seconds},
        {"cpu_percent_of_one_core",
         service.idle_seconds > 0 ? 100 * service.idle_cpu_seconds / service.idle_seconds : 0.0},
        {"cpu_by_thread", cpu_shares(service.idle_cpu_by_thread, service.idle_cpu_seconds)}}},
      {"ratio_service_to_floor", floor.fps() > 0 ? service.fps() / floor.fps() : 0.0},
      {"latency_median_to_floor_frame", floor_ms > 0 ? latencies.quantile(0.5) / floor_ms : 0.0}};
  json samples = json::array();
  for (const auto& [t, kib] : service.rss_samples) samples.push_back({t, kib});
  j["service"]["rss_kib_samples"] = samples;
  return j;
}

void print_table(const json& j, std::ostream& out) {
  const json& f = j["floor"];
  const json& s = j["service"];
  out << "quorvane benchmark"
      << (j["label"].get<std::string>().empty() ? "" : " (" + j["label"].get<std::string>() + ")")
      << ": " << j["cpus_allowed"] << " of " << j["nproc_machine"] << " CPUs allowed, load "
      << j["load_average_before"].get<std::string>() << " -> "
      << j["load_average_after"].get<std::string>() << ", " << j["frames_in_flight"].get<int>()
      << " frames in flight\n";
  const auto row = [&out](const std::string& name, const std::string& value) {
    out << "  " << name << std::string(name.size() < 34 ? 34 - name.size() : 1, ' ') << value
        << "\n";
  };
  row("floor fps", fixed(f["fps"], 2) + "  (" + fixed(f["ms_per_frame"], 1) + " ms/frame, " +
                       fixed(f["detection_ms_per_frame"], 1) + " of it detection, " +
                       std::to_string(f["frames"].get<int>()) + " frames)");
  row("service fps", fixed(s["fps"], 2) + "  (" + std::to_string(s["callbacks"].get<long>()) +
                         " callbacks in " + fixed(s["seconds"], 1) + " s)");
  row("service / floor", fixed(j["ratio_service_to_floor"], 3));
  row("latency median", fixed(s["latency_ms_median"], 1) + " ms  (" +
                            fixed(j["latency_median_to_floor_frame"], 2) + " x floor frame)");
  row("latency p99", fixed(s["latency_ms_p99"], 1) + " ms");
  row("RSS after warm-up / final / peak",
      fixed(s["rss_kib_after_warmup"].get<double>() / 1024, 1) + " / " +
          fixed(s["rss_kib_final"].get<double>() / 1024, 1) + " / " +
          fixed(s["rss_kib_peak"].get<double>() / 1024, 1) + " MiB");
  row("RSS slope after warm-up", fixed(s["rss_slope_mib_per_minute"], 3) + " MiB/minute  (" +
                                     std::to_string(s["rss_kib_samples"].size()) +
                                     " samples, 1 s apart)");
  const json& idle = j["idle"];
  row("idle CPU, camera paused", fixed(idle["cpu_percent_of_one_core"], 1) + " % of one core  (" +
                                     fixed(idle["cpu_seconds"], 2) + " s in " +
                                     fixed(idle["seconds"], 1) + " s)");
  row("process CPU", fixed(s["process_cpu_seconds"], 1) + " s  (" +
                         fixed(s["cpu_ms_per_callback"], 1) + " ms per frame called back)");
  std::vector<std::pair<double, std::string>> threads;
  for (const auto& [name, v] : s["cpu_by_thread"].items())
    threads.emplace_back(v["share"].get<double>(), name);
  std::sort(threads.rbegin(), threads.rend());
  const double callbacks = std::max(1.0, s["callbacks"].get<double>());
  for (const auto& [share, name] : threads)
    row("  CPU share " + name,
        fixed(100 * share, 1) + " %  (" +
            fixed(1000 * s["cpu_by_thread"][name]["cpu_seconds"].get<double>() / callbacks, 2) +
            " ms/frame)");
  if (!s["enrolled_face_recognised"].get<bool>())
    out << "  note: no enrolled person was named before the measurement\n";
}

int usage(std::ostream& out, int status) {
  out << "usage: benchmark [--seconds S] [--floor-seconds S] [--idle-seconds S]\n"
         "                 [--warmup-limit S] [--frames N] [--in-flight N]\n"
         "                 [--photos DIR] [--networks DIR] [--json FILE]\n"
         "                 [--work-dir DIR] [--label TEXT] [--short]\n"
         "  --short   a few seconds in all (for the test suite)\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // OpenCV's pool threads take the name of the thread that first runs a
  // parallel loop, this one: their CPU time then shows as the pool's.
  pthread_setname_np(pthread_self(), "opencv-pool");
  Options options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string option = argv[i];
      if (option == "--help" || option == "-h") return usage(std::cout, 0);
      if (option == "--short") {
        options.seconds = 2;
        options.floor_seconds = 1;
        options.idle_seconds = 2;
        options.warmup_limit = 30;
        options.frames = 12;
        continue;
      }
      if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
      const std::string value = argv[++i];
      if (option == "--seconds")
        options.seconds = std::stod(value);
      else if (option == "--floor-seconds")
        options.floor_seconds = std::stod(value);
      else if (option == "--idle-seconds")
        options.idle_seconds = std::stod(value);
      else if (option == "--warmup-limit")
        options.warmup_limit = std::stod(value);
      else if (option == "--frames")
        options.frames = std::max(1, std::stoi(value));
      else if (option == "--in-flight")
        options.in_flight = std::max(1, std::stoi(value));
      else if (option == "--photos")
        options.photos = value;
      else if (option == "--networks")
        options.networks = value;
      else if (option == "--json")
        options.json_file = value;
      else if (option == "--work-dir")
        options.work_dir = value;
      else if (option == "--label")
        options.label = value;
      else
        throw std::invalid_argument("unknown option " + option);
    }
  } catch (const std::exception& e) {
    std::cerr << "benchmark: " << e.what() << "\n";
    return usage(std::cerr, 2);
  }

  const std::vector<const char*> module_files = {"mpm.dat", "spm.dat", "ef.dat", "Camera_error.jpg",
                                                 "No_camera.jpg"};
  for (const char* file : module_files)
    if (!fs::exists(options.networks / file)) {
      std::cout << "benchmark: skipped: " << (options.networks / file).string()
                << " is missing (scripts/setup converts the networks)\n";
      return skipped_status;
    }
  for (const char* photo : {"astronaut.png", "grace_hopper.jpg"})
    if (!fs::exists(options.photos / photo)) {
      std::cout << "benchmark: skipped: " << (options.photos / photo).string()
                << " is missing (scripts/setup unpacks the photos)\n";
      return skipped_status;
    }

  bool own_work_dir = false;
  try {
    if (options.work_dir.empty()) {
      options.work_dir =
          fs::temp_directory_path() / ("quorvane-benchmark-" + std::to_string(getpid()));
      own_work_dir = true;
    }
    const fs::path module_folder = options.work_dir / "module";
    fs::create_directories(module_folder);
    for (const char* file : module_files)
      fs::copy_file(options.networks / file, module_folder / file,
                    fs::copy_options::overwrite_existing);
    const Clip clip = make_clip(options.photos, options.work_dir, options.frames,
                                {REQUIRED_PICAM_RES.width, REQUIRED_PICAM_RES.height});

    const std::string load_before = load_average();
    const FloorResult floor = measure_floor(clip, module_folder, options.floor_seconds);
    const ServiceResult service = measure_service(clip, module_folder, options);
    const json j = report(options, floor, service, load_before, load_average());
    print_table(j, std::cout);
    std::ofstream(options.json_file) << j.dump(2) << "\n";
    std::cout << "  written " << options.json_file.string() << "\n";
    if (own_work_dir) fs::remove_all(options.work_dir);
  } catch (const std::exception& e) {
    std::cerr << "benchmark: " << e.what() << "\n";
    if (own_work_dir) fs::remove_all(options.work_dir);
    return 1;
  }
  return 0;
}
