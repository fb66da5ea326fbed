// The detection worker as a thread of the service, on the stand-in graphs
// and pictures that the build writes beside the library: bright squares in,
// detection packets with their boxes out, on every route.

#include "detection/detection_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <utility>

#include "camera/picamera_worker.h"
#include "detection/cascade_stages.h"
#include "imaging/jpeg.h"
#include "pipeline/model_dictionaries.h"
#include "platform/file_board_camera.h"
#include "quorvane/constants.h"
#include "runtime/fault_reporter.h"
#include "runtime/worker.h"
#include "support/bright_squares.h"
#include "support/detection_rig.h"
#include "support/test_paths.h"

namespace quorvane::detection {
namespace {

using namespace std::chrono_literals;
using pipeline::DetectionPacket;

using quorvane::testing::face_box;
using quorvane::testing::face_square;
using quorvane::testing::frame_with;

double iou(const pipeline::BoxRow& a, const cv::Rect2d& b) {
  const cv::Rect2d ra(a[0], a[1], a[2] - a[0], a[3] - a[1]);
  return (ra & b).area() / (ra | b).area();
}

// Each expected face has a box in the packet that overlaps it well.
void expect_faces(const DetectionPacket& packet, const std::vector<cv::Rect2d>& faces) {
  ASSERT_EQ(packet.num_bbox_right_b4_EF_net_this_sample, static_cast<int>(faces.size()));
  ASSERT_EQ(packet.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf.size(), faces.size());
  ASSERT_EQ(packet.this_sample_large_abs_landmarks.size(), faces.size());
  ASSERT_EQ(packet.mouth_detection_int_list.size(), faces.size());
  for (const auto& face : faces) {
    double best = 0;
    for (const auto& box : packet.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf)
      best = std::max(best, iou(box, face));
    EXPECT_GT(best, 0.6) << face;
  }
  for (int flag : packet.mouth_detection_int_list) EXPECT_EQ(flag, 1);
}

// The real clock, which runs an action once on the thread that next asks it
// the time. The worker asks after its cycle's settings refresh and before its
// intake (to flush its fault counts, or to report a refresh that failed), so
// the action acts at that point of a cycle.
class ActingClock : public runtime::Clock {
 public:
  time_point now() override {
    std::function<void()> action;
    {
      std::lock_guard lock(mutex_);
      action = std::exchange(action_, nullptr);
    }
    if (action) action();
    return runtime::steady_clock().now();
  }
  void sleep_for(duration length) override { runtime::steady_clock().sleep_for(length); }
  void wait(runtime::Notifier& work, duration timeout) override {
    runtime::steady_clock().wait(work, timeout);
  }
  void on_next_now(std::function<void()> action) {
    std::lock_guard lock(mutex_);
    action_ = std::move(action);
  }

 private:
  std::mutex mutex_;
  std::function<void()> action_;
};

class DetectionWorkerTest : public ::testing::Test, protected quorvane::testing::DetectionRig {
 protected:
  ~DetectionWorkerTest() override { stop(); }

  void start(runtime::Clock& clock = runtime::steady_clock()) {
    args_.emplace(args(clock));
    worker_.start("p_PROM", [this] { p_PROM(*args_); });
  }

  // Stops the worker and tells whether it ended within a second.
  bool stop() {
    mode_.store(SYS_MODE_SHUTTING_DOWN_INT);
    auto joined = std::async(std::launch::async, [this] { worker_.join(); });
    // The worker looks at the mode between cycles; the bound allows one
    // cascade pass under ThreadSanitizer on a loaded machine.
    return joined.wait_for(5s) == std::future_status::ready;
  }

  static std::optional<DetectionPacket> wait_for(runtime::Queue<DetectionPacket>& q,
                                                 std::chrono::seconds limit = 20s) {
    return q.take_for(limit);
  }

  ActingClock acting_clock_;  // outlives the worker, which the destructor stops
  std::optional<PromArgs> args_;
  runtime::Worker worker_;
  std::unique_ptr<platform::BoardCameraBackend> board_camera_;
  runtime::FlagCell pi_completed_{false};
  std::optional<camera::PicameraWorkerArgs> pi_args_;
  runtime::Worker camera_;  // joined after the destructor has set the shutdown mode
};

const std::vector<double> kMonoScales = pnet_scales(48, 288, 216, 0.709);
const std::vector<double> kStereoScales = pnet_scales(58, 352, 176, 0.709);

// A packet that carries its display image also as JPEG (an enrolment or
// verification image) carries exactly what that JPEG decodes to, so a later
// worker sees the same image whichever it uses.
void expect_decoded_display_image(const DetectionPacket& packet) {
  ASSERT_FALSE(packet.this_large_RBG_img_np.empty());
  const cv::Mat decoded = imaging::decode_image_from_jpeg_np(packet.this_large_RBG_img_bytes);
  EXPECT_EQ(cv::norm(packet.this_large_RBG_img_np, decoded, cv::NORM_INF), 0);
}

TEST_F(DetectionWorkerTest, MonoFramesFromTheBoardCameraStandIn) {
  const std::vector<cv::Rect2d> squares = {face_square(kMonoScales, 1, 10, 4),
                                           face_square(kMonoScales, 2, 2, 8)};
  const auto picture = dir_ / "scene.png";
  cv::imwrite(picture.string(), frame_with({640, 480}, squares, 0.45));
  board_camera_ = platform::file_board_camera(picture.string());
  pi_args_.emplace(camera::PicameraWorkerArgs{
      pi_frames_, mode_, info_, pi_available_, pi_completed_, *board_camera_, {0.0, 0ms}});
  camera_.start("picam", [this] { camera::p_loading_image_from_picamera(*pi_args_); });
  // As run starts them: detection only once the camera's test is over, so the
  // first packet shows a frame, not the camera-error picture.
  while (!pi_completed_.load()) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(pi_available_.load());
  start();
  const auto packet = wait_for(camera_packets_);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->this_imgType, eImageType_MONO);
  EXPECT_EQ(packet->device_id, "CAM007");
  EXPECT_EQ(packet->this_small_RBG_img_shape, (pipeline::Shape{216, 288, 3}));
  EXPECT_EQ(packet->this_large_RBG_img_shape, (pipeline::Shape{480, 640, 3}));
  // The camera's picture itself, decoded all the way: no JPEG is made for it.
  EXPECT_TRUE(packet->this_large_RBG_img_bytes.empty());
  const cv::Mat scene_rgb = [&] {
    cv::Mat rgb;
    cv::cvtColor(cv::imread(picture.string(), cv::IMREAD_COLOR), rgb, cv::COLOR_BGR2RGB);
    return rgb;
  }();
  ASSERT_EQ(packet->this_large_RBG_img_np.size(), cv::Size(640, 480));
  EXPECT_EQ(cv::norm(packet->this_large_RBG_img_np, scene_rgb, cv::NORM_INF), 0);
  EXPECT_FALSE(packet->this_ref_id_str);
  EXPECT_FALSE(packet->not_examined);
  std::vector<cv::Rect2d> faces;
  for (const auto& s : squares) faces.push_back(face_box(s));
  expect_faces(*packet, faces);
  // Display boxes are the detection boxes scaled by 640 / 288, truncated.
  const auto& small = packet->this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf[0];
  const auto& large = packet->this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf[0];
  EXPECT_EQ(large[0], std::trunc(small[0] / (288.0 / 640.0)));
  EXPECT_GT(count_.value(), 0);
  EXPECT_TRUE(stop());
  camera_.join();
  EXPECT_FALSE(worker_.failure());
}

// The embedding worker keeps only the newest camera packet: the worker runs
// the cascade on a camera frame only once the packet before it is taken.
TEST_F(DetectionWorkerTest, ACameraFrameWaitsUntilThePacketBeforeIsTaken) {
  pi_available_.store(true);
  const cv::Mat frame = frame_with({640, 480}, {face_square(kMonoScales, 1, 10, 4)}, 0.45);
  for (int i = 0; i < 3; ++i) pi_frames_.put(frame);
  start();
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (camera_packets_.empty() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(camera_packets_.size(), 1u);
  // Long enough for two more cascade passes; the newest frame stays in its
  // queue, which keeps two.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(camera_packets_.size(), 1u);
  EXPECT_EQ(pi_frames_.size(), 1u);
  // Taking the packet wakes the worker for the next frame.
  ASSERT_TRUE(camera_packets_.try_take());
  EXPECT_TRUE(wait_for(camera_packets_));
  EXPECT_TRUE(stop());
  EXPECT_LE(pi_frames_.size(), 1u);
}

TEST_F(DetectionWorkerTest, StereoPairsAndTheSetUpChange) {
  // Left half from the USB camera ("abiud" USB), right half from the Pi camera.
  const std::vector<cv::Rect2d> left = {face_square(kStereoScales, 1, 3, 4)};
  const std::vector<cv::Rect2d> right = {face_square(kStereoScales, 0, 28, 6)};
  std::vector<cv::Rect2d> right_in_half;
  for (auto r : right) right_in_half.push_back(r - cv::Point2d(176, 0));
  // Each 640 x 480 frame gives its half from the centred 480 x 480 square.
  const double scale = 176.0 / 480.0;
  const cv::Mat usb_frame = frame_with({640, 480}, left, scale, 80);
  const cv::Mat pi_frame = frame_with({640, 480}, right_in_half, scale, 80);
  usb_available_.store(true);
  pi_available_.store(true);
  start();
  // A mono pass first; the change reaches the worker within five cycles.
  settings_.set("cam_setup", "STEREO_USB+PICAM");
  std::optional<DetectionPacket> packet;
  for (int tries = 0; tries < 400; ++tries) {
    if (usb_frames_.size() < 2) usb_frames_.put(usb_frame);
    if (pi_frames_.size() < 2) pi_frames_.put(pi_frame);
    packet = camera_packets_.take_for(50ms);
    if (packet && packet->this_imgType == eImageType_STEREO) break;
  }
  ASSERT_TRUE(packet);
  ASSERT_EQ(packet->this_imgType, eImageType_STEREO);
  EXPECT_EQ(packet->this_small_RBG_img_shape, (pipeline::Shape{176, 352, 3}));
  EXPECT_EQ(packet->this_large_RBG_img_shape, (pipeline::Shape{320, 640, 3}));
  // One face per half, the left one first.
  expect_faces(*packet, {face_box(left[0]), face_box(right[0])});
  EXPECT_LT(packet->this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf[0][0], 176);
  // The joined halves travel decoded, without a JPEG.
  EXPECT_EQ(packet->this_large_RBG_img_np.size(), cv::Size(640, 320));
  EXPECT_TRUE(packet->this_large_RBG_img_bytes.empty());
  EXPECT_TRUE(stop());
}

TEST_F(DetectionWorkerTest, VerificationAndEnrolmentRoutesGoFirst) {
  const std::vector<cv::Rect2d> squares = {face_square(kMonoScales, 1, 10, 4)};
  const auto jpeg = imaging::encode_image_to_jpeg_np(frame_with({640, 480}, squares, 0.45), 99);
  settings_.set("cam_setup", "NOCAM");
  ver_.put({eImageType_VER_W_IMG_REQ, jpeg, 41});
  enrolment_.put({"alice", 2, jpeg, "alice/1.jpg 1700000000", "/faces/alice/1.jpg"});
  start();
  const auto enrolled = wait_for(id_packets_);
  const auto verified = wait_for(ver_packets_);
  ASSERT_TRUE(enrolled);
  ASSERT_TRUE(verified);
  EXPECT_EQ(enrolled->this_imgType, eImageType_LOCAL_ID);
  EXPECT_EQ(enrolled->this_ref_id_str, "alice");
  EXPECT_EQ(enrolled->this_id_no_of_images, 2);
  EXPECT_EQ(enrolled->this_image_hash, "alice/1.jpg 1700000000");
  EXPECT_EQ(enrolled->this_image_file_pathname, "/faces/alice/1.jpg");
  // An image of the display size is passed on as received.
  EXPECT_EQ(enrolled->this_large_RBG_img_bytes, jpeg);
  expect_decoded_display_image(*enrolled);
  EXPECT_FALSE(enrolled->request_no);
  expect_faces(*enrolled, {face_box(squares[0])});
  EXPECT_EQ(verified->this_imgType, eImageType_VER_W_IMG_REQ);
  EXPECT_EQ(verified->request_no, 41u);
  EXPECT_FALSE(verified->this_ref_id_str);
  expect_faces(*verified, {face_box(squares[0])});
  // "NOCAM": the no-camera picture, without faces, as camera packets.
  const auto nocam = wait_for(camera_packets_);
  ASSERT_TRUE(nocam);
  EXPECT_EQ(nocam->this_imgType, eImageType_MONO);
  EXPECT_EQ(nocam->num_bbox_right_b4_EF_net_this_sample, 0);
  EXPECT_TRUE(nocam->mouth_detection_int_list.empty());
  EXPECT_FALSE(nocam->not_examined);
  EXPECT_TRUE(stop());
  EXPECT_TRUE(info_lines().empty());
}

TEST_F(DetectionWorkerTest, AnUnreadablePictureIsReportedAndABlackOneStandsIn) {
  std::filesystem::remove(dir_ / "Camera_error.jpg");
  start();  // "MONO_PICAM" with the Pi camera not available
  const auto packet = wait_for(camera_packets_);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->this_imgType, eImageType_MONO);
  EXPECT_EQ(packet->this_large_RBG_img_shape, (pipeline::Shape{480, 640, 3}));
  EXPECT_EQ(cv::norm(packet->this_small_RBG_img_np, cv::NORM_INF), 0);
  // Nobody takes camera packets: older ones make way, at most 3 + 1 wait.
  // (Black pictures make cheap cycles: the cascade finds nothing in them.)
  const auto cycles = count_.value();
  for (int i = 0; i < 500 && count_.value() < cycles + 8; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(count_.value(), cycles + 8);
  EXPECT_LE(camera_packets_.size(), 4u);
  EXPECT_TRUE(stop());
  const auto lines = info_lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("Camera_error.jpg"), std::string::npos) << lines[0];
}

TEST_F(DetectionWorkerTest, ErrorsAreReportedOnceAndTheWorkerGoesOn) {
  std::filesystem::rename(dir_ / "mpm.dat", dir_ / "mpm.later");
  // A control character from the settings is shown escaped, never raw.
  settings_.set("cam_setup", "MONO_SOME\nTHING");
  start();
  // The graph is missing: reported once, tried again.
  for (int i = 0; i < 200 && info_.size() < 2; ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);
  std::filesystem::rename(dir_ / "mpm.later", dir_ / "mpm.dat");
  // Broken verification images go on unexamined, each with its request.
  for (const std::uint64_t request : {1u, 2u}) {
    ver_.put({eImageType_VER, {1, 2, static_cast<std::uint8_t>(request)}, request});
    const auto faceless = wait_for(ver_packets_);
    ASSERT_TRUE(faceless);
    EXPECT_EQ(faceless->request_no, request);
    EXPECT_TRUE(faceless->not_examined);
    EXPECT_EQ(faceless->num_bbox_right_b4_EF_net_this_sample, 0);
  }
  const std::vector<cv::Rect2d> squares = {face_square(kMonoScales, 1, 10, 4)};
  ver_.put({eImageType_VER,
            imaging::encode_image_to_jpeg_np(frame_with({640, 480}, squares, 0.45), 99), 3});
  const auto packet = wait_for(ver_packets_);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->request_no, 3u);
  EXPECT_TRUE(stop());
  const auto lines = info_lines();
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find("MONO_SOME\\x0ATHING"), std::string::npos) << lines[0];
  for (const std::string& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  EXPECT_NE(lines[1].find("mpm.dat"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("verification image"), std::string::npos) << lines[2];
  // An unknown set-up reads no camera.
  EXPECT_TRUE(camera_packets_.empty());
}

// Whether `done` came true within a generous deadline, looked at every few
// milliseconds.
template <class F>
bool eventually(F done) {
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Enrolment packets wait for the embedding worker: a full output holds the
// enrolment intake, and the images wait in their own queue, while camera
// frames still pass.
TEST_F(DetectionWorkerTest, AFullEnrolmentOutputHoldsTheEnrolmentImagesNotTheCamera) {
  const cv::Mat frame = frame_with({640, 480}, {face_square(kMonoScales, 1, 10, 4)}, 0.45);
  const auto jpeg = imaging::encode_image_to_jpeg_np(frame, 99);
  const auto enrolment_image = [&](int i) {
    return pipeline::EnrolmentImage{"alice", 10, jpeg, "hash " + std::to_string(i),
                                    "/faces/alice/" + std::to_string(i) + ".jpg"};
  };
  pi_available_.store(true);
  const std::size_t output_bound = id_packets_.bound().items;
  ASSERT_LE(output_bound, enrolment_.bound().items);  // the first images fit their queue
  for (std::size_t i = 0; i < output_bound; ++i)
    enrolment_.put(enrolment_image(static_cast<int>(i)));
  start();
  ASSERT_TRUE(eventually([&] { return id_packets_.size() == output_bound; }));
  enrolment_.put(enrolment_image(100));
  enrolment_.put(enrolment_image(101));
  for (int i = 0; i < 3; ++i) {
    pi_frames_.put(frame);
    const auto packet = wait_for(camera_packets_);
    ASSERT_TRUE(packet) << "camera frame " << i;
    EXPECT_EQ(packet->this_imgType, eImageType_MONO);
  }
  EXPECT_EQ(enrolment_.size(), 2u);
  EXPECT_EQ(id_packets_.size(), output_bound);
  // A packet taken makes room for exactly one more image.
  ASSERT_TRUE(id_packets_.try_take());
  EXPECT_TRUE(eventually([&] { return enrolment_.size() == 1; }));
  EXPECT_TRUE(eventually([&] { return id_packets_.size() == output_bound; }));
  EXPECT_TRUE(stop());
  EXPECT_TRUE(info_lines().empty());
}

// Whatever fails once an enrolment or verification image is taken, it goes on
// unexamined, with the reason and without faces and images: the face ID's
// enrolment waits for every image it sent, the verification client for an
// answer. An image examined is never taken for one that was not, whether or
// not a face was found in it. The settings are refreshed after the take, so
// a device ID set just before the image is the one its packet carries; one
// that is not a text makes that refresh fail, and the packet keeps the one
// from before.
TEST_F(DetectionWorkerTest, AnImageThatFailsAfterItsTakeGoesOnUnexamined) {
  const cv::Rect2d square = face_square(kMonoScales, 1, 10, 4);
  const auto good = imaging::encode_image_to_jpeg_np(frame_with({640, 480}, {square}, 0.45), 99);
  const auto blank = imaging::encode_image_to_jpeg_np(frame_with({640, 480}, {}, 0.45), 99);
  struct Case {
    const char* what;
    pipeline::Bytes jpeg;
    runtime::Value full_face_only;  // a text makes the cascade throw on a face
    runtime::Value device_id;       // a non-text makes the settings' refresh throw
    const char* device_id_out;      // the packets' device ID
    const char* reason;             // in the reason given; null: examined
    std::vector<cv::Rect2d> faces;  // found in an image examined
  };
  const Case cases[] = {
      {"undecodable", {0xff, 0xd8, 1, 2, 3}, false, "CAM008", "CAM008", "does not decode", {}},
      {"cascade throws", good, "yes", "CAM009", "CAM009", "fbstq", {}},
      {"device ID not a text", good, false, 7, "CAM009", "yfpoj", {}},
      {"no face", blank, "yes", "CAM010", "CAM010", nullptr, {}},
      {"a face", good, false, "CAM011", "CAM011", nullptr, {face_box(square)}}};
  settings_.set("cam_setup", "NOCAM");
  start(acting_clock_);
  std::uint64_t request = 40;
  std::vector<std::string> expected_lines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A name with a control character, which no line may carry as it is.
    const std::string path = std::string("/faces/al") + '\x1b' + "ice/" + c.what + ".jpg";
    ++request;
    // Set and sent from within a cycle, after its own refresh of the
    // settings: only the refresh after the take can give them to the images.
    acting_clock_.on_next_now([this, c, path, request] {
      settings_.set("fbstq", c.full_face_only);
      settings_.set("yfpoj", c.device_id);
      enrolment_.put({"alice", 3, c.jpeg, std::string("hash ") + c.what, path});
      ver_.put({eImageType_VER_W_IMG_REQ, c.jpeg, request});
    });
    const auto enrolled = wait_for(id_packets_);
    const auto verified = wait_for(ver_packets_);
    ASSERT_TRUE(enrolled);
    ASSERT_TRUE(verified);
    EXPECT_EQ(enrolled->this_imgType, eImageType_LOCAL_ID);
    EXPECT_EQ(enrolled->this_ref_id_str, "alice");
    EXPECT_EQ(enrolled->this_id_no_of_images, 3);
    EXPECT_EQ(enrolled->this_image_hash, std::string("hash ") + c.what);
    EXPECT_EQ(enrolled->this_image_file_pathname, path);
    EXPECT_FALSE(enrolled->request_no);
    EXPECT_EQ(verified->this_imgType, eImageType_VER_W_IMG_REQ);
    EXPECT_EQ(verified->request_no, request);
    EXPECT_FALSE(verified->this_ref_id_str);
    for (const DetectionPacket* p : {&*enrolled, &*verified}) {
      EXPECT_EQ(p->device_id, c.device_id_out) << p->this_imgType;
      if (c.reason == nullptr) {
        EXPECT_FALSE(p->not_examined) << *p->not_examined;
        EXPECT_FALSE(p->this_large_RBG_img_np.empty());
        EXPECT_FALSE(p->this_large_RBG_img_bytes.empty());
        expect_faces(*p, c.faces);
        continue;
      }
      ASSERT_TRUE(p->not_examined);
      EXPECT_NE(p->not_examined->find(c.reason), std::string::npos) << *p->not_examined;
      EXPECT_EQ(p->num_bbox_right_b4_EF_net_this_sample, 0);
      EXPECT_TRUE(p->this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf.empty());
      EXPECT_TRUE(p->mouth_detection_int_list.empty());
      EXPECT_TRUE(p->this_large_RBG_img_np.empty());
      EXPECT_TRUE(p->this_small_RBG_img_np.empty());
      EXPECT_TRUE(p->this_large_RBG_img_bytes.empty());
    }
    if (c.reason == nullptr || !enrolled->not_examined || !verified->not_examined) continue;
    // One line for each enrolment image, naming it; the verification images'
    // fault is told once, then counted.
    expected_lines.push_back(
        "Error at face detection (enrolment image): the image /faces/al\\x1Bice/" +
        std::string(c.what) + ".jpg cannot be used: " + *enrolled->not_examined +
        "; it goes on unexamined");
    if (request == 41)
      expected_lines.push_back("Error at face detection (verification image): " +
                               *verified->not_examined + "; it goes on unexamined");
  }
  EXPECT_TRUE(stop());
  EXPECT_FALSE(worker_.failure());
  // While the device ID was not a text, the cycles' own refresh failed too:
  // told once, wherever among the images' lines its cycle came.
  std::vector<std::string> lines = info_lines();
  const auto settings_line = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("Error at face detection (settings): ", 0) == 0;
  });
  ASSERT_NE(settings_line, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_NE(settings_line->find("yfpoj"), std::string::npos) << *settings_line;
  EXPECT_NE(settings_line->find("; the settings from before stay in use"), std::string::npos)
      << *settings_line;
  lines.erase(settings_line);
  EXPECT_EQ(lines, expected_lines);
}

// Until a settings snapshot has been read (the device ID is not a text from
// the start), there are no settings from before: camera images are taken but
// not examined, and no camera packet goes out. The empty settings are no
// change of the camera set-up either, so the graphs are not reloaded. Once the
// settings can be read, camera packets carry their device ID.
TEST_F(DetectionWorkerTest, UntilAnySettingsAreReadNoCameraImageIsExamined) {
  settings_.set("cam_setup", "NOCAM");  // its picture would be examined in every due cycle
  settings_.set("yfpoj", 7);
  start();
  // Each cycle raises the counter; a reload that fails keeps the worker out of
  // its cycles.
  const auto cycles = [this](std::int64_t n) {
    const std::int64_t from = count_.value();
    return eventually([&] { return count_.value() >= from + n; });
  };
  ASSERT_TRUE(cycles(3));
  std::filesystem::rename(dir_ / "mpm.dat", dir_ / "mpm.later");
  // Well over the cycles between two checks of the set-up.
  ASSERT_TRUE(cycles(20)) << ::testing::PrintToString(info_lines());
  EXPECT_TRUE(camera_packets_.empty());
  // Nothing taken between the pictures' turns: the worker waits, not spins.
  const std::int64_t before = count_.value();
  std::this_thread::sleep_for(500ms);
  EXPECT_LT(count_.value() - before, 100);
  std::filesystem::rename(dir_ / "mpm.later", dir_ / "mpm.dat");
  settings_.set("yfpoj", "CAM042");
  const auto packet = wait_for(camera_packets_);
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->this_imgType, eImageType_MONO);
  EXPECT_EQ(packet->device_id, "CAM042");
  EXPECT_FALSE(packet->not_examined);
  EXPECT_TRUE(stop());
  EXPECT_FALSE(worker_.failure());
  EXPECT_EQ(info_lines(), std::vector<std::string>{
                              "Error at face detection (settings): the setting yfpoj is not a "
                              "text; no settings have been read yet, so camera images are "
                              "dropped until they can be"});
}

// An enrolment or verification image taken before any settings have been
// read still gives its packet, unexamined, with the failed read as its reason
// and no device ID to carry: the face ID's enrolment waits for every image it
// sent, the verification client for an answer.
TEST_F(DetectionWorkerTest, UntilAnySettingsAreReadEnrolmentAndVerificationImagesGoOnUnexamined) {
  const auto jpeg = imaging::encode_image_to_jpeg_np(
      frame_with({640, 480}, {face_square(kMonoScales, 1, 10, 4)}, 0.45), 99);
  settings_.set("yfpoj", 7);
  enrolment_.put({"alice", 1, jpeg, "hash", "/faces/alice/1.jpg"});
  ver_.put({eImageType_VER_W_IMG_REQ, jpeg, 12});
  runtime::FakeClock clock;  // the refresh failures after the first are counted, not told
  start(clock);
  const auto enrolled = wait_for(id_packets_);
  const auto verified = wait_for(ver_packets_);
  ASSERT_TRUE(enrolled);
  ASSERT_TRUE(verified);
  EXPECT_EQ(enrolled->this_ref_id_str, "alice");
  EXPECT_EQ(enrolled->this_image_file_pathname, "/faces/alice/1.jpg");
  EXPECT_EQ(verified->request_no, 12u);
  for (const DetectionPacket* p : {&*enrolled, &*verified}) {
    SCOPED_TRACE(p->this_imgType);
    EXPECT_EQ(p->device_id, "");
    ASSERT_TRUE(p->not_examined);
    EXPECT_EQ(*p->not_examined, "the setting yfpoj is not a text");
    EXPECT_EQ(p->num_bbox_right_b4_EF_net_this_sample, 0);
    EXPECT_TRUE(p->this_large_RBG_img_np.empty());
    EXPECT_TRUE(p->this_large_RBG_img_bytes.empty());
  }
  EXPECT_TRUE(stop());
  EXPECT_TRUE(camera_packets_.empty());
  const auto lines = info_lines();
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("Error at face detection (settings): ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1],
            "Error at face detection (enrolment image): the image /faces/alice/1.jpg cannot be "
            "used: the setting yfpoj is not a text; it goes on unexamined");
  EXPECT_EQ(lines[2],
            "Error at face detection (verification image): the setting yfpoj is not a text; it "
            "goes on unexamined");
}

// What the camera packets carry follows the settings read: while none has
// ever been read, the frames still leave their queue (so the frames waiting
// once settings can be read are the newest) and give no packet; then every
// packet carries the device ID in force, and after a refresh that fails, the
// one from before: a failed refresh after a read is no return to having read
// nothing. Each step waits for its frames to be taken, not for time.
TEST_F(DetectionWorkerTest, CameraPacketsCarryTheDeviceIdOfTheLastSettingsRead) {
  const std::vector<cv::Rect2d> squares = {face_square(kMonoScales, 1, 10, 4)};
  const cv::Mat frame = frame_with({640, 480}, squares, 0.45);
  const struct {
    runtime::Value device_id;      // set before the step's frames; a non-text fails the refresh
    const char* packet_device_id;  // expected in each frame's packet; null: no packet
  } steps[] = {{7, nullptr}, {"CAM042", "CAM042"}, {8, "CAM042"}, {"CAM043", "CAM043"}};
  // Its interval never passes, so the refresh failures after the first are counted, not told.
  runtime::FakeClock clock;
  pi_available_.store(true);
  settings_.set("yfpoj", steps[0].device_id);
  start(clock);
  // A cycle starts after the call: the cycle before it is over, and this one
  // refreshes its settings after anything set before the call.
  const auto next_cycle = [this] {
    const std::int64_t from = count_.value();
    return eventually([&] { return count_.value() > from; });
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::Message() << "device ID " << step.device_id);
    settings_.set("yfpoj", step.device_id);
    ASSERT_TRUE(next_cycle());
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(::testing::Message() << "frame " << i);
      pi_frames_.put(frame);
      if (step.packet_device_id == nullptr) {
        ASSERT_TRUE(eventually([&] { return pi_frames_.empty(); }));
        // The cycle that took the frame is over, with whatever it put.
        ASSERT_TRUE(next_cycle());
        EXPECT_TRUE(camera_packets_.empty());
        continue;
      }
      const auto packet = wait_for(camera_packets_);
      ASSERT_TRUE(packet);
      EXPECT_EQ(packet->this_imgType, eImageType_MONO);
      EXPECT_EQ(packet->device_id, step.packet_device_id);
      EXPECT_FALSE(packet->not_examined);
      expect_faces(*packet, {face_box(squares[0])});
    }
  }
  EXPECT_TRUE(stop());
  EXPECT_TRUE(camera_packets_.empty());
  const auto lines = info_lines();
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0].rfind("Error at face detection (settings): ", 0), 0u) << lines[0];
}

// Each failed enrolment picture is told in a line of its own, however many
// fail; they must not push a fault counted before them, with its count, out
// of what the worker remembers.
TEST_F(DetectionWorkerTest, ManyFailedPicturesAreEachToldOnceAndACountedFaultStaysCounted) {
  runtime::FakeClock clock;
  pi_available_.store(true);
  start(clock);
  const pipeline::CameraFrame grey(cv::Mat(480, 640, CV_8UC1, cv::Scalar(9)));
  const auto good = imaging::encode_image_to_jpeg_np(
      frame_with({640, 480}, {face_square(kMonoScales, 1, 10, 4)}, 0.45), 99);
  std::uint64_t request = 0;
  // Bad frames, each handled before the next step: the good verification
  // image after them is taken only once their cycles are over.
  const auto bad_frames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      pi_frames_.put(grey);
      if (!eventually([&] { return pi_frames_.empty(); })) return false;
    }
    ver_.put({eImageType_VER, good, ++request});
    const auto packet = wait_for(ver_packets_);
    return packet && !packet->not_examined;
  };
  ASSERT_TRUE(bad_frames(3));
  const auto first = info_lines();
  ASSERT_EQ(first.size(), 1u) << ::testing::PrintToString(first);
  const std::string camera_line = first[0];
  EXPECT_EQ(camera_line.rfind("Error at face detection (image): ", 0), 0u) << camera_line;

  // Told later than the camera fault, as they would be on the real clock.
  clock.advance(1s);
  constexpr int pictures = 70;
  for (int i = 0; i < pictures; ++i) {
    enrolment_.put({"bob",
                    pictures,
                    {1, 2, 3},
                    "hash " + std::to_string(i),
                    "/faces/bob/" + std::to_string(i) + ".jpg"});
    const auto packet = wait_for(id_packets_);
    ASSERT_TRUE(packet && packet->not_examined) << "picture " << i;
  }
  ASSERT_TRUE(bad_frames(1));
  clock.advance(60s);
  // The worker's flush tells the count: the line after the pictures' lines.
  std::vector<std::string> lines;
  while (lines.size() < pictures + 1) {
    const auto line = info_.take_for(20s);
    if (!line) break;
    lines.push_back(*line);
  }
  EXPECT_TRUE(stop());
  for (std::string& line : info_lines()) lines.push_back(std::move(line));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(pictures + 1))
      << ::testing::PrintToString(lines);
  for (int i = 0; i < pictures; ++i)
    EXPECT_EQ(lines[i].rfind("Error at face detection (enrolment image): the image /faces/bob/" +
                                 std::to_string(i) + ".jpg cannot be used: ",
                             0),
              0u)
        << lines[i];
  // The camera fault's three repeats since its line, in one line.
  EXPECT_EQ(lines[pictures], runtime::FaultReporter::repeated(camera_line, 3));
}

// A fault told is counted while it repeats within the interval; once the
// interval has passed, the worker tells the count, and a fault that comes
// back after a quiet interval is told again at once.
TEST_F(DetectionWorkerTest, ARepeatedFaultIsCountedAndToldAgainAfterTheInterval) {
  runtime::FakeClock clock;
  start(clock);
  const std::vector<cv::Rect2d> squares = {face_square(kMonoScales, 1, 10, 4)};
  const auto good = imaging::encode_image_to_jpeg_np(frame_with({640, 480}, squares, 0.45), 99);
  std::uint64_t request = 0;
  // Broken verification images, each handled once its faceless packet is
  // out, then a good one.
  const auto broken_then_good = [&](int broken) {
    for (int i = 0; i < broken; ++i) {
      ver_.put({eImageType_VER, {1, 2, 3}, ++request});
      const auto faceless = wait_for(ver_packets_);
      if (!faceless || faceless->request_no != request) return false;
    }
    ver_.put({eImageType_VER, good, ++request});
    const auto packet = wait_for(ver_packets_);
    return packet && packet->request_no == request;
  };
  const auto next_line = [this] {
    const auto line = info_.take_for(20s);
    return line ? *line : std::string("(no line)");
  };

  ASSERT_TRUE(broken_then_good(1));
  const auto first = info_lines();
  ASSERT_EQ(first.size(), 1u) << ::testing::PrintToString(first);
  const std::string line = first[0];
  EXPECT_EQ(line.rfind("Error at face detection (verification image): ", 0), 0u) << line;

  ASSERT_TRUE(broken_then_good(2));
  EXPECT_TRUE(info_lines().empty());
  clock.advance(61s);
  EXPECT_EQ(next_line(), runtime::FaultReporter::repeated(line, 2));

  clock.advance(30s);
  ASSERT_TRUE(broken_then_good(1));  // within the interval of the last line
  EXPECT_TRUE(info_lines().empty());
  clock.advance(31s);
  EXPECT_EQ(next_line(), runtime::FaultReporter::repeated(line, 1));

  clock.advance(61s);
  ASSERT_TRUE(broken_then_good(1));
  EXPECT_EQ(info_lines(), std::vector<std::string>{line});
  EXPECT_TRUE(stop());
  EXPECT_TRUE(info_lines().empty());
}

}  // namespace
}  // namespace quorvane::detection
