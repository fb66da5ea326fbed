#pragma once

// The detection worker's intake: at most one image per cycle, from the
// enrolment queue, then the verification queue, then the camera branch of the
// set-up in force, brought to a display image and a detection image of the
// candidate network's input size. All images are R, G, B.

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::detection {

using pipeline::Bytes;

// An image that cannot be used: a camera frame is dropped, an enrolment or
// verification item goes on unexamined.
class ImageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What an image's packet carries whatever becomes of the image: its type and,
// for an enrolment or verification image, who sent it.
struct ImageOrigin {
  int imgType = 0;
  std::optional<std::int64_t> id_no_of_images;
  std::optional<std::string> ref_id_str;
  std::optional<std::string> image_hash;
  std::optional<std::string> image_file_pathname;
  std::optional<std::uint64_t> request_no;  // verification images
};

// An enrolment or verification item as taken, before its image is made: the
// image may still fail, and the item must go back all the same.
struct TakenItem : ImageOrigin {
  Bytes jpeg;  // as received
};

// The image variables of one cycle.
struct TakenImage : ImageOrigin {
  // this_large_RBG_img_bytes: the JPEG of `large`, for enrolment and
  // verification images only; camera frames and substitutes have none.
  Bytes large_bytes;
  cv::Mat large;            // this_large_RBG_img_np
  cv::Mat small;            // this_small_RBG_img_np
  bool substitute = false;  // the no-camera or camera-error picture
};

enum class CameraSetup { nocam, mono_picam, mono_usb, stereo, unknown };

CameraSetup camera_setup_of(const std::string& cam_setup);

// What the intake reads besides the queues; the settings are the cycle's
// snapshot, so both images of a frame use the same zoom.
struct IntakeSources {
  runtime::Queue<pipeline::CameraFrame>& q_RBGimage_PICAM;
  runtime::Queue<pipeline::CameraFrame>& q_RBGimage_USB;
  runtime::Queue<pipeline::VerificationImage>& q_RBGimage_REF;
  runtime::Queue<pipeline::EnrolmentImage>& q_RBGimageData_tuple_for_id_generation;
  const runtime::FlagCell& m_usb_cam_available_value;
  const runtime::FlagCell& m_picam_available_value;
  const cv::Mat& cam_err_image_RBG_uint8;
  const cv::Mat& no_cam_image_RBG_uint8;
};

struct IntakeSizes {
  cv::Size display;             // output_image_size_for_display
  cv::Size detection;           // input_img_width/height_for_pnet
  cv::Size mono_detection;      // mono table size: the substitute's detection size
  cv::Size stereo_detection;    // stereo table size: likewise in the stereo set-up
  cv::Size substitute_display;  // full-size mono display: the substitute's display size
  int interpolation_for_err_image = 0;
  int g_display_image_compression_percentage = 99;
};

// The detection image size a model table names (width "xxfnr", height "qetji").
cv::Size detection_size_of(const runtime::Value& table);

// The camera's-thread half of the mono intake: a preparer that cuts each
// frame's detection image, as the intake would, while `camera` (mono_picam or
// mono_usb) is the set-up in force, at the zoom `settings` holds then. In any
// other set-up it leaves the frame alone. The intake uses a cut only when it
// has the detection size and the zoom of the cycle's snapshot, and cuts the
// frame itself otherwise. `settings` must outlive the preparer.
pipeline::FramePreparer frame_cutter(const runtime::SettingsStore& settings, CameraSetup camera,
                                     cv::Size detection);

// Which kinds of image the worker can hand on now.
struct IntakeWants {
  bool camera = true;
  bool verification = true;
  bool enrolment = true;
};

// Takes at most one item: an enrolment image first, then a verification
// image, each only when `wants` says so.
std::optional<TakenItem> take_item(const IntakeSources& sources, IntakeWants wants = {});

// The item's display and detection images, letterboxed whole, with its
// origin. Throws ImageError for an item that does not decode to a colour
// image, and whatever the letterboxing throws.
TakenImage item_image(const TakenItem& item, const IntakeSizes& sizes);

// Takes at most one camera image, when `wants` says so: the camera branch of
// `setup`. `settings` is the cycle's snapshot (zoom ratios "ovojl", "bwnbl");
// `left_cam_type` the set-up's "abiud". A substitute picture stands in for the
// camera only when `substitute_due`. Throws ImageError for a camera frame that
// is not a colour image.
std::optional<TakenImage> take_camera_image(const IntakeSources& sources, const IntakeSizes& sizes,
                                            CameraSetup setup, const std::string& left_cam_type,
                                            const runtime::Value& settings,
                                            bool substitute_due = true, IntakeWants wants = {});

// Takes the camera image that take_camera_image would take, by the same rule,
// without making its images, for a cycle that cannot examine it: the camera
// queues still make way for newer frames, and a substitute keeps its pace.
// What it returns carries the type and whether it is a substitute, no images.
// It reads no settings, so a zoom that cannot be read does not hold it up.
std::optional<TakenImage> drop_camera_image(const IntakeSources& sources, CameraSetup setup,
                                            bool substitute_due = true, IntakeWants wants = {});

}  // namespace quorvane::detection
