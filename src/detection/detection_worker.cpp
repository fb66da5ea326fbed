#include "detection/detection_worker.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>

#include "analysis/graph_session.h"
#include "detection/face_finding.h"
#include "detection/image_intake.h"
#include "detection/setting_reads.h"
#include "pipeline/model_keys.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"
#include "runtime/debug.h"
#include "runtime/fault_reporter.h"
#include "runtime/full_queue_notice.h"
#include "runtime/notifier.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::detection {

namespace {

namespace key = pipeline::key;

using namespace std::chrono_literals;

constexpr int CHECK_COUNT_INTERVAL = 5;
// The substitute pictures (no camera, camera error) go through the cascade at
// most this often: the stream shows the same picture, and running the cascade
// on it as fast as it goes would keep a core busy for nothing. Twice a second
// keeps the liveness counters behind it going for the LED's check every second.
constexpr std::chrono::milliseconds substitute_period{500};

// One information line per kind of error at once, then at most one an
// interval with its count: a bad stream of frames must not flood the log, and
// a fault that comes back must still be told.
class ErrorReport {
 public:
  ErrorReport(runtime::FaultReporter& faults, runtime::Clock& clock,
              runtime::Queue<std::string>& q_info_msg)
      : faults_(faults), clock_(clock), q_info_msg_(q_info_msg) {}
  void report(const std::string& kind, const std::string& text) {
    faults_.report(kind, line(kind, text), clock_.now());
  }
  // The fault of one item someone sent, such as a picture of a face ID: told
  // once for each item, straight on the queue, as each line names its own
  // item; counted under one kind, all but the first would become a number.
  void tell(const std::string& kind, const std::string& text) { q_info_msg_.put(line(kind, text)); }

 private:
  // Shown whole: the texts carry file names, settings and exception texts.
  static std::string line(const std::string& kind, const std::string& text) {
    return runtime::shown("Error at face detection (" + kind + "): " + text);
  }

  runtime::FaultReporter& faults_;
  runtime::Clock& clock_;
  runtime::Queue<std::string>& q_info_msg_;
};

// Lax, unlike the reads of setting_reads.h: a camera set-up text that is
// missing or not a text reads as empty, which names no set-up, so the worker
// reports an unknown set-up and runs on without a camera.
std::string text_or_empty(const runtime::Value& settings, const char* name) {
  const auto found = settings.find(name);
  return found != settings.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A picture as R, G, B; a picture that cannot be read is reported and a black
// one stands in, so the worker still runs.
cv::Mat load_picture(const std::string& path, ErrorReport& errors) {
  cv::Mat bgr = cv::imread(path, cv::IMREAD_COLOR);
  if (bgr.empty()) {
    errors.report("picture " + path,
                  "the picture \"" + path + "\" cannot be read; a black picture stands in for it");
    return cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0));
  }
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// Everything fixed for one pass of the outer loop.
struct SetUp {
  std::string cam_setup, left_cam_type, right_cam_type;
  CameraSetup kind = CameraSetup::unknown;
  IntakeSizes sizes;
  DetectionNets cascade;
};

void build_set_up(const PromArgs& args, SetUp& s, ErrorReport& errors) {
  s.kind = camera_setup_of(s.cam_setup);
  runtime::debug_line("detection", "('Setting up PRO for ', '" + s.cam_setup + "')");
  if (s.kind == CameraSetup::unknown)
    errors.report("camera set-up " + s.cam_setup,
                  "the camera set-up \"" + s.cam_setup +
                      "\" is unknown; the mono model is used and no camera is read");
  const bool stereo = s.kind == CameraSetup::stereo;
  const runtime::Value& table =
      stereo ? args.DEC_g_PROM_stereo_settings_dict : args.DEC_g_PROM_mono_settings_dict;
  const cv::Size mono = detection_size_of(args.DEC_g_PROM_mono_settings_dict);
  const cv::Size stereo_size = detection_size_of(args.DEC_g_PROM_stereo_settings_dict);
  s.sizes.detection = stereo ? stereo_size : mono;
  // Without full-size display the detection size is shown; for the stereo
  // set-up that keeps the halves at the detection halves' ratio.
  s.sizes.display = !args.display.g_use_full_size_display_image ? s.sizes.detection
                    : stereo                                    ? args.display.stereo
                                                                : args.display.mono;
  s.sizes.mono_detection = mono;
  s.sizes.stereo_detection = stereo_size;
  s.sizes.substitute_display = args.display.mono;
  s.sizes.interpolation_for_err_image = args.interpolation_for_err_image;
  s.sizes.g_display_image_compression_percentage = args.g_display_image_compression_percentage;
  s.cascade = open_detection_nets(table, args.DEC_g_PROM_mono_settings_dict, s.sizes.detection,
                                  args.cascade);
}

// The packet's face fields.
void put_faces(FoundFaces faces, pipeline::DetectionPacket& packet) {
  packet.num_bbox_right_b4_EF_net_this_sample = static_cast<int>(faces.small_boxes.size());
  packet.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf = std::move(faces.small_boxes);
  packet.this_sample_small_abs_landmarks = std::move(faces.small_landmarks);
  packet.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf = std::move(faces.large_boxes);
  packet.this_sample_large_abs_landmarks = std::move(faces.large_landmarks);
  packet.mouth_detection_int_list = std::move(faces.mouths);
}

// The outputs that hold the worker back when full. It takes a verification or
// enrolment image only while its output has room, so a full one is a fault.
struct Outputs {
  runtime::FullQueueNotice verification, id_creation;
  Outputs(runtime::FaultReporter& faults, runtime::Clock& clock)
      : verification(faults, clock,
                     "Error: face detection waits to hand on a verification image: the "
                     "embedding worker does not take them."),
        id_creation(faults, clock,
                    "Error: face detection waits to hand on an enrolment image: the "
                    "embedding worker does not take them.") {}
};

void route(const PromArgs& args, Outputs& outputs, pipeline::DetectionPacket packet) {
  switch (packet.this_imgType) {
    case eImageType_STEREO:
    case eImageType_MONO:
      args.q_output_packet_from_PROM_to_EF_for_camera.put(std::move(packet));
      break;
    case eImageType_VER:
    case eImageType_VER_W_IMG_REQ:
      outputs.verification.put(args.q_output_packet_from_PROM_to_EF_for_verification,
                               std::move(packet));
      break;
    case eImageType_LOCAL_ID:
    case eImageType_REMOTE_ID:
      outputs.id_creation.put(args.q_output_packet_from_PROM_to_EF_for_id_creation,
                              std::move(packet));
      break;
    default: break;
  }
}

// When the intake takes a substitute picture next, and the wait for any
// intake queue until then.
class IntakePace {
 public:
  IntakePace(const IntakeSources& sources, const PromArgs& args)
      : camera_output_(args.q_output_packet_from_PROM_to_EF_for_camera),
        verification_output_(args.q_output_packet_from_PROM_to_EF_for_verification),
        id_creation_output_(args.q_output_packet_from_PROM_to_EF_for_id_creation) {
    intake_.watch(sources.q_RBGimage_PICAM);
    intake_.watch(sources.q_RBGimage_USB);
    intake_.watch(sources.q_RBGimage_REF);
    intake_.watch(sources.q_RBGimageData_tuple_for_id_generation);
    intake_.watch_takes(args.q_output_packet_from_PROM_to_EF_for_camera);
    intake_.watch_takes(args.q_output_packet_from_PROM_to_EF_for_verification);
    intake_.watch_takes(args.q_output_packet_from_PROM_to_EF_for_id_creation);
  }
  // A camera frame is detected only once the embedding worker has taken the
  // packet of the one before: it takes the newest packet and drops the rest,
  // so a frame detected further ahead would be dropped unseen, its cascade run
  // for nothing. The frame waits in the camera's queue instead, which keeps
  // the newest ones.
  bool camera_wanted() const { return camera_output_.empty(); }
  // A verification or enrolment image is taken only while its packet has room
  // on the way on: those outputs hold the worker rather than drop what
  // someone asked for, and a worker held there would see no camera frame.
  IntakeWants wants() const {
    return {.camera = camera_wanted(),
            .verification = verification_output_.has_room(),
            .enrolment = id_creation_output_.has_room()};
  }
  bool substitute_due() const { return Clock::now() >= next_substitute_; }
  void took(const TakenImage& taken) {
    if (taken.substitute) next_substitute_ = Clock::now() + substitute_period;
  }
  // Returns at the first put to an intake queue or take from the camera
  // output, when a substitute is due, or after the mode check interval.
  void wait() {
    const auto now = Clock::now();
    auto until = now + runtime::mode_check_interval;
    if (next_substitute_ > now) until = std::min(until, next_substitute_);
    intake_.wait_until(until);
  }

 private:
  using Clock = std::chrono::steady_clock;
  runtime::Notifier intake_;
  Clock::time_point next_substitute_{};
  const runtime::Queue<pipeline::DetectionPacket>& camera_output_;
  const runtime::Queue<pipeline::DetectionPacket>& verification_output_;
  const runtime::Queue<pipeline::DetectionPacket>& id_creation_output_;
};

bool has_detection_size(const TakenImage& taken, const SetUp& s) {
  return taken.small.rows == s.sizes.detection.height &&
         taken.small.cols == s.sizes.detection.width;
}

// The settings a cycle works with, taken anew only when the store has changed:
// a copy of the whole dictionary per cycle would cost more than a frame's
// resizes, and a version read is one atomic load.
struct CycleSettings {
  runtime::Value values;
  std::string device_id;
  std::optional<std::uint64_t> version;

  // On a throw nothing changes, the version included, so the next call tries
  // again rather than keep half a snapshot.
  void refresh(const runtime::SettingsStore& store) {
    const std::uint64_t now = store.version();
    if (now == version) return;
    runtime::Value fresh = store.snapshot();
    // Read strictly: every packet carries it, and an empty one would pass unnoticed.
    std::string id = required_text(fresh, key::device_id);
    values = std::move(fresh);
    device_id = std::move(id);
    version = now;
  }
};

pipeline::DetectionPacket packet_for(const ImageOrigin& origin, const std::string& device_id) {
  pipeline::DetectionPacket packet;
  packet.device_id = device_id;
  packet.this_imgType = origin.imgType;
  packet.this_id_no_of_images = origin.id_no_of_images;
  packet.this_ref_id_str = origin.ref_id_str;
  packet.this_image_hash = origin.image_hash;
  packet.this_image_file_pathname = origin.image_file_pathname;
  packet.request_no = origin.request_no;
  return packet;
}

// The packet's image fields.
void put_images(TakenImage taken, pipeline::DetectionPacket& packet) {
  packet.this_large_RBG_img_shape = {taken.large.rows, taken.large.cols, taken.large.channels()};
  packet.this_small_RBG_img_shape = {taken.small.rows, taken.small.cols, taken.small.channels()};
  packet.this_large_RBG_img_bytes = std::move(taken.large_bytes);
  packet.this_large_RBG_img_np = std::move(taken.large);
  packet.this_small_RBG_img_np = std::move(taken.small);
}

// Fills the packet with the image and its faces; on a throw the packet is
// left as it was.
void detect_into(const PromArgs& args, SetUp& s, const runtime::Value& settings, TakenImage taken,
                 pipeline::DetectionPacket& packet) {
  FoundFaces faces = find_faces(*s.cascade.nets, s.cascade.scales, args.cascade, settings,
                                {taken.small, taken.large, taken.imgType});
  put_images(std::move(taken), packet);
  put_faces(std::move(faces), packet);
}

// An enrolment or verification image always goes on, with its faces or, when
// anything fails after it was taken, unexamined (the reason in the packet,
// without faces and without images): otherwise its face ID's enrolment, which
// waits for every image it sent, would wait for it until the service ends,
// and the verification client would wait for an answer in vain.
void detect_item(const PromArgs& args, Outputs& outputs, ErrorReport& errors, SetUp& s,
                 CycleSettings& settings, const TakenItem& item) {
  const bool verification = is_verification_image(item.imgType);
  if (verification) runtime::debug_line("detection", "One VER image reach PRO .");
  // The device ID from before the refresh stays if the refresh fails: empty
  // while no settings have ever been read.
  pipeline::DetectionPacket packet = packet_for(item, settings.device_id);
  try {
    // Refreshed after the take: otherwise a change made just before the image
    // was sent would apply one image late.
    settings.refresh(args.DEC_m_settings_dict);
    packet.device_id = settings.device_id;
    TakenImage taken = item_image(item, s.sizes);
    if (!has_detection_size(taken, s))
      throw ImageError("its detection image is not of the detection size");
    detect_into(args, s, settings.values, std::move(taken), packet);
  } catch (...) {
    const std::string reason = runtime::shown_error(runtime::current_exception_text());
    packet.not_examined = reason;
    if (verification) {
      errors.report("verification image", reason + "; it goes on unexamined");
    } else {
      // Told for each image: the line names the image whose face ID lacks it.
      const std::string path = item.image_file_pathname.value_or("");
      errors.tell("enrolment image", "the image " + runtime::shown(path) +
                                         " cannot be used: " + reason + "; it goes on unexamined");
    }
  }
  route(args, outputs, std::move(packet));
}

// One cycle's image work: intake, cascade, selection, mouth check, packet.
// Returns whether an image was taken.
bool detect_one(const PromArgs& args, const IntakeSources& sources, IntakePace& pace,
                Outputs& outputs, ErrorReport& errors, SetUp& s, CycleSettings& settings) {
  if (const std::optional<TakenItem> item = take_item(sources, pace.wants())) {
    detect_item(args, outputs, errors, s, settings, *item);
    return true;
  }
  if (!settings.version) {
    // No snapshot was ever read: no settings to examine a camera image with
    // and no device ID for its packet, so it is dropped. Taken all the same:
    // the camera queues keep making way for newer frames, and a substitute
    // not marked taken would be due in every cycle, so the worker would never
    // wait.
    const std::optional<TakenImage> dropped =
        drop_camera_image(sources, s.kind, pace.substitute_due(), pace.wants());
    if (!dropped) return false;
    pace.took(*dropped);
    return true;
  }
  std::optional<TakenImage> taken =
      take_camera_image(sources, s.sizes, s.kind, s.left_cam_type, settings.values,
                        pace.substitute_due(), pace.wants());
  if (!taken) return false;
  pace.took(*taken);
  if (!has_detection_size(*taken, s)) {
    runtime::debug_line("detection", "One image skipped pnet.");
    runtime::debug_line("detection", "Required size " + std::to_string(s.sizes.detection.width) +
                                         "x" + std::to_string(s.sizes.detection.height) +
                                         ", received " + std::to_string(taken->small.cols) + "x" +
                                         std::to_string(taken->small.rows));
    return true;
  }
  pipeline::DetectionPacket packet = packet_for(*taken, settings.device_id);
  detect_into(args, s, settings.values, std::move(*taken), packet);
  route(args, outputs, std::move(packet));
  return true;
}

bool shutting_down(const PromArgs& args) {
  return args.mode_value.load() == SYS_MODE_SHUTTING_DOWN_INT;
}

}  // namespace

void p_PROM(const PromArgs& args) {
  runtime::FaultReporter faults(args.q_info_msg);
  ErrorReport errors(faults, args.clock, args.q_info_msg);
  runtime::debug_line("detection", "Loading brain ......");
  const cv::Mat cam_err_image_RBG_uint8 = load_picture(args.g_cam_err_image_file_pathname, errors);
  const cv::Mat no_cam_image_RBG_uint8 = load_picture(args.g_no_cam_image_file_pathname, errors);
  const IntakeSources sources{args.q_RBGimage_PICAM,
                              args.q_RBGimage_USB,
                              args.q_RBGimage_REF,
                              args.q_RBGimageData_tuple_for_id_generation,
                              args.m_usb_cam_available_value,
                              args.m_picam_available_value,
                              cam_err_image_RBG_uint8,
                              no_cam_image_RBG_uint8};
  IntakePace pace(sources, args);
  Outputs outputs(faults, args.clock);

  while (true) {
    if (shutting_down(args)) return;
    SetUp s;
    try {
      const runtime::Value settings = args.DEC_m_settings_dict.snapshot();
      s.cam_setup = text_or_empty(settings, key::cam_setup);
      s.left_cam_type = text_or_empty(settings, key::stereo_left_cam_type);
      s.right_cam_type = text_or_empty(settings, key::stereo_right_cam_type);
      build_set_up(args, s, errors);
    } catch (const std::exception& e) {
      // A graph that cannot be loaded is tried again, not the end of the worker.
      errors.report("graph", runtime::shown_error(e.what()) + "; trying again");
      runtime::sleep_unless(args.mode_value, SYS_MODE_SHUTTING_DOWN_INT, args.graph_retry_wait);
      continue;
    }
    runtime::debug_line("detection", "Start cleaning images ......");

    int check_count = 0;
    bool took_image = false;
    CycleSettings settings;
    while (true) {
      args.m_PROM_count_value.raise();
      // Only an idle worker waits: after an image the next may already wait.
      if (!took_image) pace.wait();
      if (shutting_down(args)) break;
      took_image = false;
      // One snapshot for the whole cycle's camera frame: its display and its
      // detection image must not see two different zooms. An enrolment or
      // verification image refreshes again right after its take.
      try {
        settings.refresh(args.DEC_m_settings_dict);
      } catch (...) {
        // Guarded apart from the image work below: a cycle stopped here would
        // never take the enrolment and verification images, which would starve.
        errors.report("settings",
                      runtime::shown_error(runtime::current_exception_text()) +
                          (settings.version ? "; the settings from before stay in use"
                                            : "; no settings have been read yet, so camera "
                                              "images are dropped until they can be"));
      }
      if (++check_count == CHECK_COUNT_INTERVAL) {
        check_count = 0;
        faults.flush(args.clock.now());
        // Without any snapshot yet there is no set-up to compare with; taking
        // the empty one for a change would reload the graphs every few cycles.
        if (settings.version &&
            (text_or_empty(settings.values, key::cam_setup) != s.cam_setup ||
             text_or_empty(settings.values, key::stereo_left_cam_type) != s.left_cam_type ||
             text_or_empty(settings.values, key::stereo_right_cam_type) != s.right_cam_type))
          break;
      }
      if (shutting_down(args)) break;
      // An error drops this cycle's camera image only (enrolment and
      // verification images go on unexamined); the worker goes on.
      try {
        took_image = detect_one(args, sources, pace, outputs, errors, s, settings);
      } catch (const ImageError& e) {
        errors.report("image", runtime::shown_error(e.what()) + "; such images are dropped");
      } catch (const analysis::GraphError& e) {
        errors.report("network run", runtime::shown_error(e.what()) + "; that image is dropped");
      } catch (...) {
        errors.report("cycle", runtime::shown_error(runtime::current_exception_text()) +
                                   "; that image is dropped");
      }
    }
  }
}

}  // namespace quorvane::detection
