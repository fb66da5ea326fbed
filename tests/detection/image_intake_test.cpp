// The intake's items, in their order, and its camera branches.

#include "detection/image_intake.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "imaging/jpeg.h"
#include "quorvane/constants.h"

namespace quorvane::detection {
namespace {

using pipeline::Bytes;
using pipeline::CameraFrame;

Bytes flat_jpeg(cv::Size size, cv::Scalar colour) {
  return imaging::encode_image_to_jpeg_np(cv::Mat(size, CV_8UC3, colour), 99);
}

CameraFrame flat_frame(cv::Size size, cv::Scalar colour) {
  return cv::Mat(size, CV_8UC3, colour);
}

class IntakeTest : public ::testing::Test {
 protected:
  IntakeSources sources() {
    return {pi_, usb_, ver_, enrolment_, usb_available_, pi_available_, cam_err_, no_cam_};
  }
  IntakeSizes mono_sizes() {
    return {{640, 480}, {288, 216}, {288, 216}, {352, 176}, {640, 480}, cv::INTER_AREA, 99};
  }
  IntakeSizes stereo_sizes() {
    return {{640, 320}, {352, 176}, {288, 216}, {352, 176}, {640, 480}, cv::INTER_AREA, 99};
  }
  std::optional<TakenImage> take(CameraSetup setup, const IntakeSizes& sizes,
                                 const std::string& left = "USB") {
    return take_camera_image(sources(), sizes, setup, left, settings_);
  }

  runtime::Queue<CameraFrame> pi_, usb_;
  runtime::Queue<pipeline::VerificationImage> ver_;
  runtime::Queue<pipeline::EnrolmentImage> enrolment_;
  runtime::FlagCell usb_available_{true}, pi_available_{true};
  cv::Mat cam_err_{300, 400, CV_8UC3, cv::Scalar(200, 0, 0)};
  cv::Mat no_cam_{300, 400, CV_8UC3, cv::Scalar(0, 0, 200)};
  runtime::Value settings_ = {{"ovojl", 1.0}, {"bwnbl", 1.0}};
};

TEST_F(IntakeTest, EnrolmentThenVerificationEachLetterboxedWhole) {
  pi_.put(flat_frame({640, 480}, cv::Scalar::all(50)));
  ver_.put({eImageType_VER, flat_jpeg({512, 512}, cv::Scalar::all(100)), 9});
  enrolment_.put({"bob", 1, flat_jpeg({640, 360}, cv::Scalar::all(150)), "hash", "/f/bob/1.jpg"});
  // Each side leaves the other's queues alone: the worker decides the order.
  const auto frame = take(CameraSetup::mono_picam, mono_sizes());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->imgType, eImageType_MONO);
  const auto first = take_item(sources());
  const auto second = take_item(sources());
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(take_item(sources()));
  pi_.put(flat_frame({640, 480}, cv::Scalar::all(50)));
  EXPECT_FALSE(take_item(sources()));
  EXPECT_EQ(pi_.size(), 1u);

  EXPECT_EQ(first->imgType, eImageType_LOCAL_ID);
  EXPECT_EQ(first->ref_id_str, "bob");
  EXPECT_EQ(first->id_no_of_images, 1);
  EXPECT_EQ(first->image_hash, "hash");
  EXPECT_EQ(first->image_file_pathname, "/f/bob/1.jpg");
  EXPECT_FALSE(first->request_no);
  const TakenImage enrolment = item_image(*first, mono_sizes());
  EXPECT_EQ(enrolment.imgType, eImageType_LOCAL_ID);
  EXPECT_EQ(enrolment.image_file_pathname, "/f/bob/1.jpg");
  // 640 x 360 is letterboxed: black rows above and below, the image between.
  EXPECT_EQ(enrolment.large.size(), cv::Size(640, 480));
  EXPECT_EQ(enrolment.large.at<cv::Vec3b>(10, 320)[0], 0);
  EXPECT_NEAR(enrolment.large.at<cv::Vec3b>(240, 320)[0], 150, 2);
  EXPECT_FALSE(enrolment.large_bytes.empty());

  EXPECT_EQ(second->imgType, eImageType_VER);
  EXPECT_EQ(second->request_no, 9u);
  EXPECT_FALSE(second->ref_id_str);
  const TakenImage verification = item_image(*second, mono_sizes());
  EXPECT_EQ(verification.request_no, 9u);
  EXPECT_EQ(verification.small.size(), cv::Size(288, 216));
  EXPECT_EQ(verification.small.at<cv::Vec3b>(108, 5)[0], 0);  // black band left of the square
}

// An item is taken only where the worker wants one (its output has room);
// the other waits in its queue.
TEST_F(IntakeTest, AnItemIsTakenOnlyWhereItIsWanted) {
  const struct {
    bool verification, enrolment;
    int taken;  // expected: the type taken, 0 for none
  } cases[] = {{true, true, eImageType_LOCAL_ID},
               {true, false, eImageType_VER},
               {false, true, eImageType_LOCAL_ID},
               {false, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "verification " << c.verification << ", enrolment " << c.enrolment);
    ver_.clear();
    enrolment_.clear();
    ver_.put({eImageType_VER, flat_jpeg({64, 48}, cv::Scalar::all(100)), 1});
    enrolment_.put({"bob", 1, flat_jpeg({64, 48}, cv::Scalar::all(150)), "hash", "/f/bob/1.jpg"});
    const auto item =
        take_item(sources(), {.verification = c.verification, .enrolment = c.enrolment});
    EXPECT_EQ(item ? item->imgType : 0, c.taken);
    EXPECT_EQ(ver_.size() + enrolment_.size(), c.taken ? 1u : 2u);
  }
}

TEST_F(IntakeTest, SubstitutePicturesLeaveTheFramesQueued) {
  pi_available_.store(false);
  pi_.put(flat_frame({640, 480}, cv::Scalar::all(50)));
  for (CameraSetup setup : {CameraSetup::mono_picam, CameraSetup::stereo}) {
    const auto taken = take(setup, setup == CameraSetup::stereo ? stereo_sizes() : mono_sizes());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->imgType, eImageType_MONO);
    EXPECT_EQ(taken->large.size(), cv::Size(640, 480));
    EXPECT_EQ(taken->small.size(),
              setup == CameraSetup::stereo ? cv::Size(352, 176) : cv::Size(288, 216));
    EXPECT_EQ(taken->small.at<cv::Vec3b>(0, 0)[0], 200);  // the camera-error picture
  }
  EXPECT_EQ(pi_.size(), 1u);
  const auto nocam = take(CameraSetup::nocam, mono_sizes());
  ASSERT_TRUE(nocam);
  EXPECT_EQ(nocam->small.at<cv::Vec3b>(0, 0)[2], 200);
  EXPECT_FALSE(take(CameraSetup::unknown, mono_sizes()));
  EXPECT_EQ(pi_.size(), 1u);
}

// The worker takes a substitute picture only when one is due, so it runs the
// cascade on it at a bounded rate; camera frames and queued items never wait.
TEST_F(IntakeTest, ASubstituteIsTakenOnlyWhenDueAndNothingElseWaitsForIt) {
  struct Case {
    CameraSetup setup;
    bool usb_available, pi_available, due;
    bool substitute;  // expected: the substitute picture; otherwise the camera frame or nothing
    bool frame;       // expected: the queued camera frame
  };
  const Case cases[] = {
      {CameraSetup::nocam, true, true, true, true, false},
      {CameraSetup::nocam, true, true, false, false, false},
      {CameraSetup::mono_picam, true, false, true, true, false},
      {CameraSetup::mono_picam, true, false, false, false, false},
      {CameraSetup::mono_picam, true, true, false, false, true},
      {CameraSetup::mono_usb, false, true, false, false, false},
      {CameraSetup::mono_usb, true, true, false, false, true},
      {CameraSetup::stereo, true, false, true, true, false},
      {CameraSetup::stereo, false, true, false, false, false},
      {CameraSetup::stereo, true, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "set-up " << static_cast<int>(c.setup) << ", usb " << c.usb_available << ", pi "
                 << c.pi_available << ", due " << c.due);
    pi_.clear();
    usb_.clear();
    usb_available_.store(c.usb_available);
    pi_available_.store(c.pi_available);
    const cv::Size frame_size =
        c.setup == CameraSetup::stereo ? cv::Size(320, 320) : cv::Size(640, 480);
    pi_.put(flat_frame(frame_size, cv::Scalar::all(50)));
    usb_.put(flat_frame(frame_size, cv::Scalar::all(50)));
    const IntakeSizes sizes = c.setup == CameraSetup::stereo ? stereo_sizes() : mono_sizes();
    const auto taken = take_camera_image(sources(), sizes, c.setup, "USB", settings_, c.due);
    EXPECT_EQ(taken && taken->substitute, c.substitute);
    EXPECT_EQ(taken && !taken->substitute, c.frame);
  }
}

// A camera image dropped unexamined leaves the intake as taking it would:
// the same frames out of their queues, a substitute only when due, the same
// type; only its images are not made.
TEST_F(IntakeTest, DroppingACameraImageTakesWhatTakingItWould) {
  struct Case {
    CameraSetup setup;
    bool usb_available, pi_available, due, wanted;
    std::size_t usb_queued, pi_queued;
    const char* got;  // expected: "frame", "substitute" or "nothing"
    int imgType;
  };
  const Case cases[] = {
      {CameraSetup::mono_picam, true, true, false, true, 1, 2, "frame", eImageType_MONO},
      {CameraSetup::mono_picam, true, true, true, true, 1, 0, "nothing", 0},
      {CameraSetup::mono_picam, true, true, true, false, 0, 1, "nothing", 0},
      {CameraSetup::mono_picam, true, false, true, true, 0, 1, "substitute", eImageType_MONO},
      {CameraSetup::mono_picam, true, false, false, true, 0, 1, "nothing", 0},
      {CameraSetup::mono_usb, true, true, false, true, 2, 1, "frame", eImageType_MONO},
      {CameraSetup::mono_usb, false, true, true, true, 1, 1, "substitute", eImageType_MONO},
      {CameraSetup::stereo, true, true, false, true, 2, 1, "frame", eImageType_STEREO},
      {CameraSetup::stereo, true, true, true, true, 1, 0, "nothing", 0},
      {CameraSetup::stereo, false, true, true, true, 1, 1, "substitute", eImageType_MONO},
      {CameraSetup::stereo, true, false, false, true, 1, 1, "nothing", 0},
      {CameraSetup::nocam, true, true, true, true, 1, 1, "substitute", eImageType_MONO},
      {CameraSetup::nocam, true, true, false, true, 1, 1, "nothing", 0},
      {CameraSetup::nocam, true, true, true, false, 1, 1, "nothing", 0},
      {CameraSetup::unknown, true, true, true, true, 1, 1, "nothing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "set-up " << static_cast<int>(c.setup) << ", usb " << c.usb_available << ", pi "
                 << c.pi_available << ", due " << c.due << ", wanted " << c.wanted << ", queued "
                 << c.usb_queued << " + " << c.pi_queued);
    usb_available_.store(c.usb_available);
    pi_available_.store(c.pi_available);
    const auto queue_frames = [&] {
      usb_.clear();
      pi_.clear();
      for (std::size_t i = 0; i < c.usb_queued; ++i)
        usb_.put(flat_frame({640, 480}, cv::Scalar::all(50)));
      for (std::size_t i = 0; i < c.pi_queued; ++i)
        pi_.put(flat_frame({640, 480}, cv::Scalar::all(50)));
    };
    const IntakeWants wants{.camera = c.wanted};
    const IntakeSizes sizes = c.setup == CameraSetup::stereo ? stereo_sizes() : mono_sizes();
    queue_frames();
    const auto taken = take_camera_image(sources(), sizes, c.setup, "USB", settings_, c.due, wants);
    const std::size_t usb_left = usb_.size(), pi_left = pi_.size();
    queue_frames();
    const auto dropped = drop_camera_image(sources(), c.setup, c.due, wants);
    EXPECT_EQ(usb_.size(), usb_left);
    EXPECT_EQ(pi_.size(), pi_left);
    for (const auto* got : {&taken, &dropped}) {
      SCOPED_TRACE(got == &taken ? "taken" : "dropped");
      EXPECT_STREQ(!*got ? "nothing" : (*got)->substitute ? "substitute" : "frame", c.got);
      EXPECT_EQ(*got ? (*got)->imgType : 0, c.imgType);
    }
    EXPECT_TRUE(!dropped || (dropped->large.empty() && dropped->small.empty()));
  }
}

// A zoom that cannot be read fails a camera take at a fixed point: a mono
// camera's before its frame is taken, so the frame stays queued; the stereo
// pair's once both frames are taken. A substitute and a cycle that wants no
// camera image read no zoom.
TEST_F(IntakeTest, AZoomThatCannotBeReadFailsAMonoTakeBeforeItsFrameAndAStereoTakeAfterItsPair) {
  struct Case {
    CameraSetup setup;
    bool usb_available, pi_available, wanted;
    bool throws;                    // expected
    std::size_t usb_left, pi_left;  // expected: frames still queued of one each
  };
  const Case cases[] = {
      {CameraSetup::mono_picam, true, true, true, true, 1, 1},
      {CameraSetup::mono_usb, true, true, true, true, 1, 1},
      {CameraSetup::mono_picam, true, true, false, false, 1, 1},
      {CameraSetup::stereo, true, true, true, true, 0, 0},
      {CameraSetup::stereo, true, false, true, false, 1, 1},
      {CameraSetup::nocam, true, true, true, false, 1, 1},
  };
  settings_ = {{"ovojl", "wide"}, {"bwnbl", "wide"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "set-up " << static_cast<int>(c.setup) << ", usb " << c.usb_available << ", pi "
                 << c.pi_available << ", wanted " << c.wanted);
    usb_available_.store(c.usb_available);
    pi_available_.store(c.pi_available);
    usb_.clear();
    pi_.clear();
    usb_.put(flat_frame({640, 480}, cv::Scalar::all(50)));
    pi_.put(flat_frame({640, 480}, cv::Scalar::all(50)));
    const IntakeSizes sizes = c.setup == CameraSetup::stereo ? stereo_sizes() : mono_sizes();
    const auto take_it = [&] {
      return take_camera_image(sources(), sizes, c.setup, "USB", settings_, true,
                               {.camera = c.wanted});
    };
    if (c.throws) {
      EXPECT_THROW(take_it(), std::invalid_argument);
    } else {
      const auto taken = take_it();
      EXPECT_EQ(taken.has_value(), c.wanted);
      EXPECT_TRUE(!taken || taken->substitute);
    }
    EXPECT_EQ(usb_.size(), c.usb_left);
    EXPECT_EQ(pi_.size(), c.pi_left);
  }
}

TEST_F(IntakeTest, StereoPairsNeedBothFramesAndPutTheLeftCameraLeft) {
  usb_.put(flat_frame({640, 480}, cv::Scalar::all(30)));
  EXPECT_FALSE(take(CameraSetup::stereo, stereo_sizes()));
  EXPECT_EQ(usb_.size(), 1u);
  pi_.put(flat_frame({640, 480}, cv::Scalar::all(220)));
  for (const std::string left : {"USB", "usb"}) {
    if (usb_.empty()) usb_.put(flat_frame({640, 480}, cv::Scalar::all(30)));
    if (pi_.empty()) pi_.put(flat_frame({640, 480}, cv::Scalar::all(220)));
    const auto taken = take(CameraSetup::stereo, stereo_sizes(), left);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->imgType, eImageType_STEREO);
    EXPECT_EQ(taken->small.size(), cv::Size(352, 176));
    EXPECT_EQ(taken->large.size(), cv::Size(640, 320));
    const bool usb_left = left == "USB";
    EXPECT_NEAR(taken->small.at<cv::Vec3b>(88, 10)[0], usb_left ? 30 : 220, 3) << left;
    EXPECT_NEAR(taken->large.at<cv::Vec3b>(160, 630)[0], usb_left ? 220 : 30, 3) << left;
  }
}

// A dark frame whose middle half, and a little more, is bright: zoom 2 shows
// only bright pixels, zoom 1 dark corners.
CameraFrame bright_middle() {
  cv::Mat frame(480, 640, CV_8UC3, cv::Scalar::all(0));
  frame(cv::Rect(150, 110, 340, 260)).setTo(cv::Scalar::all(200));
  return frame;
}

bool corner_bright(const cv::Mat& image, int x) {
  return image.at<cv::Vec3b>(3, x)[0] > 150;
}

TEST_F(IntakeTest, EachCameraZoomsBothOfItsImagesFromTheSnapshot) {
  settings_["bwnbl"] = 2.0;  // Pi camera
  pi_.put(bright_middle());
  const auto mono = take(CameraSetup::mono_picam, mono_sizes());
  ASSERT_TRUE(mono);
  EXPECT_TRUE(corner_bright(mono->large, 3));
  EXPECT_TRUE(corner_bright(mono->small, 3));
  // Stereo, USB left at zoom 1, Pi camera right at zoom 2.
  usb_.put(bright_middle());
  pi_.put(bright_middle());
  const auto stereo = take(CameraSetup::stereo, stereo_sizes(), "USB");
  ASSERT_TRUE(stereo);
  EXPECT_FALSE(corner_bright(stereo->large, 3));
  EXPECT_FALSE(corner_bright(stereo->small, 3));
  EXPECT_TRUE(corner_bright(stereo->large, 323));
  EXPECT_TRUE(corner_bright(stereo->small, 179));
}

// An item is taken before its image is made, so one whose image fails is out
// of its queue all the same, with its origin, for the worker to hand on.
TEST_F(IntakeTest, UndecodableItemsAreErrorsOnceTaken) {
  const struct {
    const char* what;
    Bytes jpeg;
  } cases[] = {{"empty", {}}, {"not a JPEG", {1, 2, 3}}, {"cut short", {0xff, 0xd8, 0xff}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ver_.put({eImageType_VER_W_IMG_REQ, c.jpeg, 7});
    enrolment_.put({"bob", 2, c.jpeg, "hash", "/f/bob/2.jpg"});
    for (const auto type : {eImageType_LOCAL_ID, eImageType_VER_W_IMG_REQ}) {
      const auto item = take_item(sources());
      ASSERT_TRUE(item);
      EXPECT_EQ(item->imgType, type);
      EXPECT_THROW(item_image(*item, mono_sizes()), ImageError);
    }
    EXPECT_TRUE(ver_.empty());
    EXPECT_TRUE(enrolment_.empty());
  }
}

TEST_F(IntakeTest, CameraFramesThatAreNotColourImagesAreErrors) {
  // Camera frames that are not 8-bit colour images, on either branch.
  const CameraFrame bad_frames[] = {cv::Mat(48, 64, CV_8UC1, cv::Scalar(9)),
                                    cv::Mat(48, 64, CV_16UC3, cv::Scalar::all(9)), cv::Mat()};
  for (const CameraFrame& bad : bad_frames) {
    pi_.put(bad);
    EXPECT_THROW(take(CameraSetup::mono_picam, mono_sizes()), ImageError);
    usb_.put(flat_frame({640, 480}, cv::Scalar::all(30)));
    pi_.put(bad);
    EXPECT_THROW(take(CameraSetup::stereo, stereo_sizes()), ImageError);
  }
}

// The display image of a camera frame: the camera's own picture, shared and
// unchanged, while it needs no zoom; zoomed into an image of its own
// otherwise. No JPEG is made for a camera frame either way.
TEST_F(IntakeTest, DisplayImageIsTheFrameItselfUnlessTheZoomChangesIt) {
  cv::Mat frame(480, 640, CV_8UC3);
  for (int y = 0; y < frame.rows; ++y)
    for (int x = 0; x < frame.cols; ++x)
      frame.at<cv::Vec3b>(y, x) = {static_cast<uchar>(x * 255 / 640),
                                   static_cast<uchar>(y * 255 / 480), 128};
  const struct {
    double zoom;
    bool shared;
  } cases[] = {{1.0, true}, {1.5, false}};
  for (const auto& c : cases) {
    settings_["bwnbl"] = c.zoom;
    pi_.put(frame);
    const auto taken = take(CameraSetup::mono_picam, mono_sizes());
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->large_bytes.empty()) << "zoom " << c.zoom;
    ASSERT_EQ(taken->large.size(), cv::Size(640, 480));
    EXPECT_EQ(taken->large.data == frame.data, c.shared) << "zoom " << c.zoom;
    // The zoomed image shows the middle of the frame, enlarged.
    const double at_corner = taken->large.at<cv::Vec3b>(0, 0)[0];
    EXPECT_NEAR(at_corner, c.shared ? 0 : 255 * (640 - 640 / c.zoom) / 2 / 640, 2)
        << "zoom " << c.zoom;
  }
}

cv::Mat gradient_frame() {
  cv::Mat frame(480, 640, CV_8UC3);
  cv::randu(frame, 0, 256);
  return frame;
}

bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// A frame the camera's thread cut ahead is used as it is only while the cut
// has the cycle's zoom and the detection size; otherwise the intake cuts the
// frame itself, so a zoom changed in between never mixes two zooms in one frame.
TEST_F(IntakeTest, ACameraCutIsUsedOnlyAtTheCyclesZoomAndSize) {
  const cv::Mat frame = gradient_frame();
  settings_["bwnbl"] = 1.5;
  pi_.put(frame);
  const auto own = take(CameraSetup::mono_picam, mono_sizes());
  ASSERT_TRUE(own);
  const cv::Mat marked(216, 288, CV_8UC3, cv::Scalar::all(7));
  const struct {
    const char* what;
    double zoom;
    cv::Mat image;
    bool used;
  } cases[] = {{"fitting cut", 1.5, marked, true},
               {"cut at another zoom", 1.0, marked, false},
               {"cut of another size", 1.5, cv::Mat(176, 352, CV_8UC3, cv::Scalar::all(7)), false},
               {"grey cut", 1.5, cv::Mat(216, 288, CV_8UC1, cv::Scalar(7)), false},
               {"no cut", 0, cv::Mat(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CameraFrame item(frame);
    item.cut = {c.image, c.zoom};
    pi_.put(item);
    const auto taken = take(CameraSetup::mono_picam, mono_sizes());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->small.data == c.image.data, c.used);
    EXPECT_TRUE(same_pixels(taken->small, c.used ? marked : own->small));
    EXPECT_TRUE(same_pixels(taken->large, own->large));  // the display image is the intake's own
  }
}

// The cutter makes the very image the intake would, for the set-up's own
// camera only; other set-ups and other cameras' frames go uncut.
TEST_F(IntakeTest, TheFrameCutterCutsAsTheIntakeDoesForItsOwnSetUpOnly) {
  runtime::SettingsStore store;
  store.update({{"bwnbl", 1.5}, {"ovojl", 1.25}, {"cam_setup", "MONO_PICAM"}});
  const cv::Size detection{288, 216};
  const pipeline::FramePreparer pi_cutter = frame_cutter(store, CameraSetup::mono_picam, detection);
  const pipeline::FramePreparer usb_cutter = frame_cutter(store, CameraSetup::mono_usb, detection);
  EXPECT_THROW(frame_cutter(store, CameraSetup::stereo, detection), std::invalid_argument);
  const cv::Mat frame = gradient_frame();
  const struct {
    const char* setup;
    bool pi_cut, usb_cut;
  } cases[] = {{"MONO_PICAM", true, false},
               {"MONO_USB", false, true},
               {"STEREO_USB+PICAM", false, false},
               {"NOCAM", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setup);
    store.set("cam_setup", c.setup);
    CameraFrame pi_item(frame), usb_item(frame);
    pi_cutter(pi_item);
    usb_cutter(usb_item);
    EXPECT_EQ(!pi_item.cut.image.empty(), c.pi_cut);
    EXPECT_EQ(!usb_item.cut.image.empty(), c.usb_cut);
    if (c.pi_cut) {
      EXPECT_EQ(pi_item.cut.zoom, 1.5);
      settings_ = store.snapshot();
      pi_.put(frame);
      const auto own = take(CameraSetup::mono_picam, mono_sizes());
      ASSERT_TRUE(own);
      EXPECT_TRUE(same_pixels(pi_item.cut.image, own->small));
    }
    if (c.usb_cut) {
      EXPECT_EQ(usb_item.cut.zoom, 1.25);
    }
  }
  CameraFrame grey(cv::Mat(480, 640, CV_8UC1, cv::Scalar(3)));
  store.set("cam_setup", "MONO_PICAM");
  pi_cutter(grey);
  EXPECT_TRUE(grey.cut.image.empty());  // left for the intake to refuse
}

}  // namespace
}  // namespace quorvane::detection
