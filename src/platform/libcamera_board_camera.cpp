/*
 * Opens the first camera libcamera lists and captures RGB frames from it, with one capture session
 * per still or per sequence. LibcameraModules lists the cameras and passes its camera manager to
 * LibcameraBackend, whose open acquires the first camera and wraps it in LibcameraCamera; all of
 * them share one manager through shared_manager. LibcameraCamera only stores size, rotation and
 * frame duration, checking each against a trial configuration. Each capture builds a Session that
 * configures the camera, maps its buffers, starts it and queues every request. Frames come back on
 * libcamera's thread through completed(), into a queue that next_frame drains under mutex_.
 */
#include "platform/libcamera_board_camera.h"

#include <fcntl.h>
#include <libcamera/libcamera.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/packed_rgb.h"

namespace quorvane::platform {

namespace {

using libcamera::CameraConfiguration;
using libcamera::StreamRole;

// The first frame of a sensor that has just started can take a second or more
// while its exposure settles; no frame for this long means the camera hangs.
constexpr std::chrono::seconds frame_timeout{5};

std::string errno_text(int error) {
  return std::generic_category().message(error);
}

std::string frame_size_text(cv::Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// libcamera reports its own progress on stderr; the service keeps its errors
// only. Read once, when its logger is first made, before any camera work; a
// level the user has set is kept.
void quiet_libcamera_log() {
  static std::once_flag once;
  // The overwrite flag is 0, so a LIBCAMERA_LOG_LEVELS already in the environment stays as the
  // user set it.
  std::call_once(once, [] { setenv("LIBCAMERA_LOG_LEVELS", "*:ERROR", 0); });
}

// libcamera allows one camera manager per process at a time: the listing and
// every open camera share it, and it stops when the last of them goes.
std::mutex manager_mutex;
std::weak_ptr<libcamera::CameraManager> current_manager;

std::shared_ptr<libcamera::CameraManager> shared_manager() {
  std::lock_guard lock(manager_mutex);
  // A manager still held by a listing or an open camera is reused, so at most one exists at a
  // time.
  if (auto manager = current_manager.lock()) return manager;
  quiet_libcamera_log();
  auto started = std::make_unique<libcamera::CameraManager>();
  // start returns a negative errno, negated here for its text. On failure the unique_ptr deletes
  // the manager and current_manager is left untouched.
  if (const int error = started->start(); error < 0)
    throw CameraError("libcamera did not start: " + errno_text(-error));
  // Deleting under the lock keeps a new manager from being made before the
  // old one is gone.
  std::shared_ptr<libcamera::CameraManager> manager(started.release(), [](auto* old) {
    std::lock_guard lock(manager_mutex);
    old->stop();
    delete old;
  });
  // Only a weak reference is kept, so the manager stops when its last user lets it go.
  current_manager = manager;
  return manager;
}

std::string camera_name(const libcamera::Camera& camera) {
  const auto model = camera.properties().get(libcamera::properties::Model);
  // The model property when present and not empty; otherwise the camera's id.
  return model && !model->empty() ? *model : camera.id();
}

// Media devices this process may not open: libcamera skips them silently.
std::string refused_media_devices() {
  std::string refused;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
    const std::string name = entry.path().filename();
    if (name.rfind("media", 0) != 0) continue;
    // Opened read-write as a camera user would open it. Only permission refusals are collected,
    // giving text like "/dev/media0: permission denied, /dev/media2: permission denied"; successes
    // and other failures add nothing.
    const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
    } else if (errno == EACCES || errno == EPERM) {
      refused += (refused.empty() ? "" : ", ") + entry.path().string() + ": permission denied";
    }
  }
  return refused;
}

// One validated configuration of the camera's single stream at `size`, in
// the first readable format it offers. Throws CameraError naming what the
// camera refuses.
std::unique_ptr<CameraConfiguration> configuration(libcamera::Camera& camera, StreamRole role,
                                                   cv::Size size, libcamera::Transform transform) {
  std::unique_ptr<CameraConfiguration> config = camera.generateConfiguration({role});
  if (!config || config->empty()) throw CameraError("the camera offers no stream for this use");
  libcamera::StreamConfiguration& stream = config->at(0);
  stream.size =
      libcamera::Size(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
  const std::vector<libcamera::PixelFormat> offered = stream.formats().pixelformats();
  // Starts at the first readable format, so a camera that offers none of them still gets a format
  // for validate to adjust. The check after validate then names the format the camera put in its
  // place.
  stream.pixelFormat = readable_formats().front();
  // The first entry of readable_formats() that the camera offers wins, so that list's order is the
  // order of preference.
  for (const auto& format : readable_formats())
    if (std::find(offered.begin(), offered.end(), format) != offered.end()) {
      stream.pixelFormat = format;
      break;
    }
  config->transform = transform;
  // validate may adjust the configuration rather than refuse it. The checks that follow reject
  // each adjustment the service cannot accept: a changed transform, a changed size, or a format it
  // cannot read.
  if (config->validate() == CameraConfiguration::Invalid)
    throw CameraError("the camera refuses " + frame_size_text(size) + " frames");
  if (config->transform != transform)
    throw CameraError("the sensor cannot turn its picture by 180 degrees");
  // Example: asking for 1000x750 when the camera adjusts to 1024x768 throws and names 1024x768,
  // instead of delivering frames that do not fit the output.
  if (stream.size.width != static_cast<unsigned>(size.width) ||
      stream.size.height != static_cast<unsigned>(size.height))
    throw CameraError("the camera cannot deliver " + frame_size_text(size) + " (it offers " +
                      stream.size.toString() + ")");
  if (!is_readable_format(stream.pixelFormat))
    throw CameraError("the camera offers no RGB format this service reads (it offers " +
                      stream.pixelFormat.toString() + ")");
  return config;
}

// One running capture: the camera configured, its buffers mapped, every
// request queued. Stopped, unmapped and freed when it goes.
class Session {
 public:
  Session(const std::shared_ptr<libcamera::Camera>& camera, StreamRole role, cv::Size size,
          libcamera::Transform transform, std::optional<std::int64_t> frame_duration_us)
      : camera_(camera), size_(size) {
    // A constructor that throws runs no destructor, so stop() undoes here whatever start() got
    // through. stop() acts only on the steps its flags and containers record.
    try {
      start(role, transform, frame_duration_us);
    } catch (...) {
      stop();
      throw;
    }
  }
  ~Session() { stop(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Waits for the next good frame, writes it into `output` and queues its
  // request again.
  void next_frame(cv::Mat& output) {
    // The frame is written straight into output's memory, so output must be one continuous 8-bit,
    // three-channel frame of exactly the session's size.
    if (output.type() != CV_8UC3 || output.size() != size_ || !output.isContinuous())
      throw CameraError("the output buffer does not hold one " + frame_size_text(size_) +
                        " RGB frame");
    // One deadline covers the whole call, so requeued failed frames do not extend the 5 s wait.
    const auto deadline = std::chrono::steady_clock::now() + frame_timeout;
    for (;;) {
      libcamera::Request* request = nullptr;
      {
        std::unique_lock lock(mutex_);
        if (!finished_changed_.wait_until(lock, deadline, [&] { return !finished_.empty(); }))
          throw CameraError("the camera delivered no frame for " +
                            std::to_string(frame_timeout.count()) + " s");
        request = finished_.front();
        finished_.pop_front();
      }
      // A cancelled request throws without being requeued.
      if (request->status() == libcamera::Request::RequestCancelled)
        throw CameraError("the camera cancelled its capture");
      const libcamera::FrameBuffer* buffer = request->findBuffer(stream_);
      // A frame whose buffer reports anything but success is dropped. Its request is still
      // requeued below, so the camera keeps the same number of requests in flight.
      const bool good =
          buffer && buffer->metadata().status == libcamera::FrameMetadata::FrameSuccess;
      if (good) {
        const Mapping& mapping = mappings_.at(buffer);
        packed_to_rgb(format_, {mapping.data, mapping.size}, stride_, output);
      }
      // ReuseBuffers keeps the same buffer attached, so the request goes back without another
      // addBuffer.
      request->reuse(libcamera::Request::ReuseBuffers);
      if (const int error = camera_->queueRequest(request); error < 0)
        throw CameraError("the camera takes no further request: " + errno_text(-error));
      if (good) return;
    }
  }

 private:
  struct Mapping {
    void* address;
    std::size_t length;
    const std::uint8_t* data;
    std::size_t size;
  };

  void start(StreamRole role, libcamera::Transform transform,
             std::optional<std::int64_t> frame_duration_us) {
    std::unique_ptr<CameraConfiguration> config = configuration(*camera_, role, size_, transform);
    if (const int error = camera_->configure(config.get()); error < 0)
      throw CameraError("the camera cannot be configured: " + errno_text(-error));
    const libcamera::StreamConfiguration& stream = config->at(0);
    // Read after configure, which is when libcamera assigns the stream. The stride is the byte
    // length of one row that packed_to_rgb needs.
    stream_ = stream.stream();
    format_ = stream.pixelFormat;
    stride_ = stream.stride;

    allocator_ = std::make_unique<libcamera::FrameBufferAllocator>(camera_);
    if (const int error = allocator_->allocate(stream_); error < 0)
      throw CameraError("the camera's buffers cannot be allocated: " + errno_text(-error));
    for (const auto& buffer : allocator_->buffers(stream_)) {
      // With a single plane, one mapping covers the whole frame.
      if (buffer->planes().size() != 1)
        throw CameraError("the camera's frames are not packed in one plane");
      const libcamera::FrameBuffer::Plane& plane = buffer->planes().front();
      // mmap starts at offset 0 of the buffer's fd, so the mapping reaches up to the plane's end.
      // Example: offset 4096 and length 1000 map 5096 bytes, with data at address + 4096.
      const std::size_t length = std::size_t{plane.offset} + plane.length;
      void* address = mmap(nullptr, length, PROT_READ, MAP_SHARED, plane.fd.get(), 0);
      if (address == MAP_FAILED)
        throw CameraError("the camera's buffers cannot be mapped: " + errno_text(errno));
      // Keyed by the buffer's address, so next_frame finds the mapping from the buffer a finished
      // request carries.
      mappings_[buffer.get()] = {
          address, length, static_cast<const std::uint8_t*>(address) + plane.offset, plane.length};

      // One request per allocated buffer. All of them are queued once the camera has started.
      std::unique_ptr<libcamera::Request> request = camera_->createRequest();
      if (!request) throw CameraError("the camera makes no capture request");
      if (const int error = request->addBuffer(stream_, buffer.get()); error < 0)
        throw CameraError("the camera takes no buffer: " + errno_text(-error));
      requests_.push_back(std::move(request));
    }

    // Connected before the camera starts so that no completion is missed; connected_ tells stop()
    // to disconnect.
    camera_->requestCompleted.connect(this, &Session::completed);
    connected_ = true;
    libcamera::ControlList controls;
    // Setting min and max to the same duration fixes the frame rate. Without it the camera runs at
    // its own default.
    if (frame_duration_us)
      controls.set(libcamera::controls::FrameDurationLimits,
                   {*frame_duration_us, *frame_duration_us});
    if (const int error = camera_->start(&controls); error < 0)
      throw CameraError("the camera does not start: " + errno_text(-error));
    // Set before queueing, so a request the camera refuses still leads the constructor's catch to
    // stop the camera.
    started_ = true;
    for (const auto& request : requests_)
      if (const int error = camera_->queueRequest(request.get()); error < 0)
        throw CameraError("the camera takes no request: " + errno_text(-error));
  }

  // Called on libcamera's thread.
  void completed(libcamera::Request* request) {
    {
      std::lock_guard lock(mutex_);
      // Only pointers are queued; the requests stay owned by requests_.
      finished_.push_back(request);
    }
    // Notified after the lock is dropped, so the woken thread does not block at once on mutex_.
    finished_changed_.notify_one();
  }

  // Idempotent, and never under mutex_: stopping completes the pending
  // requests through completed().
  void stop() {
    // The camera is stopped while the handler is still connected. Then the queue is emptied and
    // the requests are freed before their buffers are unmapped and the allocator that owns the
    // buffers goes.
    if (started_) camera_->stop();
    started_ = false;
    if (connected_) camera_->requestCompleted.disconnect(this);
    connected_ = false;
    finished_.clear();
    requests_.clear();
    for (const auto& [buffer, mapping] : mappings_) munmap(mapping.address, mapping.length);
    mappings_.clear();
    allocator_.reset();
  }

  std::shared_ptr<libcamera::Camera> camera_;
  cv::Size size_;
  libcamera::Stream* stream_ = nullptr;
  libcamera::PixelFormat format_;
  unsigned stride_ = 0;
  std::unique_ptr<libcamera::FrameBufferAllocator> allocator_;
  // One mapping per allocated buffer, so a finished request's buffer leads to its pixels.
  std::map<const libcamera::FrameBuffer*, Mapping> mappings_;
  std::vector<std::unique_ptr<libcamera::Request>> requests_;
  bool connected_ = false;
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable finished_changed_;
  // Requests completed on libcamera's thread that next_frame has not yet taken; guarded by mutex_.
  std::deque<libcamera::Request*> finished_;
};

class LibcameraCamera : public BoardCamera {
 public:
  LibcameraCamera(std::shared_ptr<libcamera::CameraManager> manager,
                  std::shared_ptr<libcamera::Camera> camera)
      : manager_(std::move(manager)), camera_(std::move(camera)) {}
  ~LibcameraCamera() override { close(); }

  void set_resolution(Resolution resolution) override {
    check_open();
    const cv::Size size(resolution.width, resolution.height);
    if (size.width < 1 || size.height < 1)
      throw CameraError("invalid resolution " + frame_size_text(size));
    // A trial configuration with the current rotation: a size the camera refuses throws here and
    // is never stored.
    configuration(*camera_, StreamRole::StillCapture, size, transform_);
    size_ = size;
  }

  void set_rotation(int degrees) override {
    check_open();
    libcamera::Transform transform;
    // Normalises any angle into 0 to 359: -180 and 540 both give 180, while 90 throws.
    switch (((degrees % 360) + 360) % 360) {
      case 0: transform = libcamera::Transform::Identity; break;
      case 180: transform = libcamera::Transform::Rot180; break;
      default:
        throw CameraError("rotation by " + std::to_string(degrees) +
                          " degrees is not supported (0 or 180 only)");
    }
    // The new rotation is tried with the stored size, so no size and rotation are kept that the
    // camera refuses together. Without a stored size, the pair is only checked at capture.
    if (size_) configuration(*camera_, StreamRole::StillCapture, *size_, transform);
    transform_ = transform;
  }

  void set_framerate(int frames_per_second) override {
    check_open();
    if (frames_per_second < 1)
      throw CameraError("invalid frame rate " + std::to_string(frames_per_second));
    const auto& controls = camera_->controls();
    const auto limits = controls.find(&libcamera::controls::FrameDurationLimits);
    if (limits == controls.end() ||
        limits->second.min().type() != libcamera::ControlTypeInteger64 ||
        limits->second.max().type() != libcamera::ControlTypeInteger64)
      throw CameraError("the camera has no frame rate control");
    const std::int64_t shortest = limits->second.min().get<std::int64_t>();
    const std::int64_t longest = limits->second.max().get<std::int64_t>();
    // Example: 30 fps gives 33333 µs, accepted only within the camera's shortest and longest
    // durations. The error shows the range as rates: the longest duration gives the lowest rate,
    // and max with 1 keeps the division from being by zero.
    const std::int64_t duration_us = 1'000'000 / frames_per_second;
    if (duration_us < shortest || duration_us > longest)
      throw CameraError("frame rate " + std::to_string(frames_per_second) +
                        " is outside what the camera offers (" +
                        std::to_string(1'000'000 / std::max<std::int64_t>(longest, 1)) + " to " +
                        std::to_string(1'000'000 / std::max<std::int64_t>(shortest, 1)) + ")");
    frame_duration_us_ = duration_us;
  }

  void capture_still_rgb(cv::Mat& output) override {
    check_open();
    // A new session for each still, so the camera is configured, started and stopped each time.
    // Without a set size, the size of the output is requested.
    Session session(camera_, StreamRole::StillCapture, size_.value_or(output.size()), transform_,
                    frame_duration_us_);
    session.next_frame(output);
  }

  // The video stream is the module's video port.
  void capture_sequence_rgb(FrameBufferSource& buffers) override {
    check_open();
    // The first buffer is taken before any session, so a source with no buffers never starts the
    // camera.
    cv::Mat* buffer = buffers.next_buffer();
    if (!buffer) return;
    Session session(camera_, StreamRole::VideoRecording, size_.value_or(buffer->size()), transform_,
                    frame_duration_us_);
    // A null buffer ends the sequence; the session's destructor then stops the camera.
    while (buffer) {
      session.next_frame(*buffer);
      buffer = buffers.next_buffer();
    }
  }

  void close() override {
    if (!open_) return;
    // open_ is cleared first, so a second close, or the destructor after close, releases the
    // camera only once.
    open_ = false;
    camera_->release();
  }

 private:
  void check_open() const {
    if (!open_) throw CameraError("the camera is closed");
  }

  // Declared before camera_, so camera_ is destroyed first and the manager is still alive while
  // the camera goes.
  std::shared_ptr<libcamera::CameraManager> manager_;  // outlives the camera
  std::shared_ptr<libcamera::Camera> camera_;
  std::optional<cv::Size> size_;  // until set: the size of the caller's buffer
  libcamera::Transform transform_ = libcamera::Transform::Identity;
  std::optional<std::int64_t> frame_duration_us_;
  bool open_ = true;
};

class LibcameraBackend : public BoardCameraBackend {
 public:
  explicit LibcameraBackend(std::shared_ptr<libcamera::CameraManager> manager)
      : manager_(std::move(manager)) {}

  std::unique_ptr<BoardCamera> open() override {
    // Null when no listing handed a manager over; one is started here instead.
    if (!manager_) manager_ = shared_manager();
    const auto cameras = manager_->cameras();
    if (cameras.empty()) throw CameraError("libcamera lists no camera module");
    // Only the first camera is ever used.
    const std::shared_ptr<libcamera::Camera>& camera = cameras.front();
    // acquire returns a negative errno; -EBUSY is reported as the module being in use.
    if (const int error = camera->acquire(); error < 0)
      throw CameraError(error == -EBUSY ? "the camera module " + camera_name(*camera) + " is in use"
                                        : "cannot open the camera module " + camera_name(*camera) +
                                              ": " + errno_text(-error));
    return std::make_unique<LibcameraCamera>(manager_, camera);
  }

 private:
  std::shared_ptr<libcamera::CameraManager> manager_;
};

class LibcameraModules : public CameraModules {
 public:
  CameraListing list() override {
    CameraListing listing;
    try {
      // Kept so that backend() passes on the same manager, which then stays alive between the
      // listing and the open.
      manager_ = shared_manager();
      for (const auto& camera : manager_->cameras())
        listing.cameras.push_back(camera_name(*camera));
    } catch (const CameraError& e) {
      listing.trouble = e.what();
    }
    // The permission check runs only when libcamera lists nothing and reported no trouble, because
    // libcamera skips refused media devices without saying so.
    if (listing.cameras.empty() && listing.trouble.empty())
      listing.trouble = refused_media_devices();
    return listing;
  }

  std::unique_ptr<BoardCameraBackend> backend() override {
    // manager_ is null if list() was never called or failed; open then starts a manager itself.
    return std::make_unique<LibcameraBackend>(manager_);
  }

 private:
  std::shared_ptr<libcamera::CameraManager> manager_;
};

}  // namespace

std::unique_ptr<CameraModules> libcamera_modules() {
  return std::make_unique<LibcameraModules>();
}

}  // namespace quorvane::platform
