#include "detection/image_intake.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "detection/setting_reads.h"
#include "imaging/center_crops.h"
#include "imaging/jpeg.h"
#include "pipeline/model_keys.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"

namespace quorvane::detection {

namespace {

namespace key = pipeline::key;

cv::Mat decoded(const Bytes& jpeg, const char* what) {
  if (jpeg.empty()) throw ImageError(std::string(what) + " is empty");
  cv::Mat image = imaging::decode_image_from_jpeg_np(jpeg);
  if (image.empty() || image.type() != CV_8UC3)
    throw ImageError(std::string(what) + " does not decode to an 8-bit colour image");
  return image;
}

const cv::Mat& colour_frame(const cv::Mat& frame, const char* what) {
  if (frame.empty() || frame.type() != CV_8UC3)
    throw ImageError(std::string(what) + " is not an 8-bit colour image");
  return frame;
}

// The display or detection image of a camera frame. Without zoom, at the
// frame's own size, that is the frame itself: shared, as nobody writes it,
// instead of a copy per frame.
cv::Mat zoomed(const cv::Mat& frame, double zoom, cv::Size size) {
  if (zoom == 1.0 && frame.size() == size) return frame;
  return imaging::center_crop_resize_zoom_image(true, frame, zoom, size.height, size.width,
                                                cv::INTER_AREA);
}

// An enrolment or verification image: whole, letterboxed to each size.
TakenImage whole_image(const Bytes& jpeg, const IntakeSizes& sizes, const char* what) {
  const cv::Mat raw = decoded(jpeg, what);
  TakenImage taken;
  if (raw.cols == sizes.display.width && raw.rows == sizes.display.height) {
    taken.large = raw;
    taken.large_bytes = jpeg;
  } else {
    taken.large = imaging::center_crop_resize_zoom_image(false, raw, 1.0, sizes.display.height,
                                                         sizes.display.width, cv::INTER_AREA);
    taken.large_bytes =
        imaging::encode_image_to_jpeg_np(taken.large, sizes.g_display_image_compression_percentage);
  }
  taken.small = imaging::center_crop_resize_zoom_image(false, raw, 1.0, sizes.detection.height,
                                                       sizes.detection.width, cv::INTER_AREA);
  return taken;
}

TakenImage substitute(const cv::Mat& picture, cv::Size detection, const IntakeSizes& sizes) {
  TakenImage taken;
  taken.imgType = eImageType_MONO;
  taken.substitute = true;
  taken.small = imaging::center_crop_resize_image(picture, detection.height, detection.width,
                                                  sizes.interpolation_for_err_image);
  taken.large = imaging::center_crop_resize_image(picture, sizes.substitute_display.height,
                                                  sizes.substitute_display.width,
                                                  sizes.interpolation_for_err_image);
  return taken;
}

// What the camera branch takes in one cycle: the picture that stands in for
// the camera, or the frames taken out of their queues (one for a mono camera,
// one of each for the stereo pair).
struct CameraPick {
  const cv::Mat* substitute = nullptr;
  std::optional<pipeline::CameraFrame> usb, picam;
};

// Whether the camera branch of `setup` shows a substitute picture now.
bool shows_substitute(const IntakeSources& sources, CameraSetup setup) {
  switch (setup) {
    case CameraSetup::mono_picam: return !sources.m_picam_available_value.load();
    case CameraSetup::mono_usb: return !sources.m_usb_cam_available_value.load();
    case CameraSetup::stereo:
      return !sources.m_usb_cam_available_value.load() || !sources.m_picam_available_value.load();
    case CameraSetup::nocam: return true;
    case CameraSetup::unknown: break;
  }
  return false;
}

// The one rule for which camera image a cycle takes, whether its images are
// made or dropped: nothing unless a camera packet is wanted; the substitute
// picture, only when one is due, while a camera of the set-up does not work
// (the frames waiting stay queued); otherwise the oldest frame of a mono
// camera, or one frame of each camera for the stereo pair and nothing while
// either queue is empty. `on_turn` runs once the branch has its turn, before
// anything is taken.
template <typename OnTurn>
std::optional<CameraPick> pick_camera(const IntakeSources& sources, CameraSetup setup,
                                      bool substitute_due, IntakeWants wants, OnTurn&& on_turn) {
  if (!wants.camera || setup == CameraSetup::unknown) return std::nullopt;
  const bool shows = shows_substitute(sources, setup);
  if (shows && !substitute_due) return std::nullopt;
  on_turn();
  CameraPick pick;
  if (shows) {
    pick.substitute = setup == CameraSetup::nocam ? &sources.no_cam_image_RBG_uint8
                                                  : &sources.cam_err_image_RBG_uint8;
    return pick;
  }
  switch (setup) {
    case CameraSetup::mono_picam:
      pick.picam = sources.q_RBGimage_PICAM.try_take();
      if (!pick.picam) return std::nullopt;
      return pick;
    case CameraSetup::mono_usb:
      pick.usb = sources.q_RBGimage_USB.try_take();
      if (!pick.usb) return std::nullopt;
      return pick;
    case CameraSetup::stereo:
      if (sources.q_RBGimage_USB.empty() || sources.q_RBGimage_PICAM.empty()) return std::nullopt;
      // This worker is the only taker besides the producers, which never take
      // the last waiting frame, so both takes find a frame.
      pick.usb = sources.q_RBGimage_USB.try_take();
      pick.picam = sources.q_RBGimage_PICAM.try_take();
      if (!pick.usb || !pick.picam) return std::nullopt;
      return pick;
    case CameraSetup::nocam:
    case CameraSetup::unknown: break;
  }
  return std::nullopt;
}

TakenImage mono_image(const pipeline::CameraFrame& frame, double zoom, const IntakeSizes& sizes) {
  const cv::Mat& raw = colour_frame(frame.image, "a camera frame");
  TakenImage taken;
  taken.imgType = eImageType_MONO;
  const pipeline::DetectionCut& cut = frame.cut;
  const bool cut_fits =
      cut.zoom == zoom && cut.image.size() == sizes.detection && cut.image.type() == CV_8UC3;
  taken.small = cut_fits ? cut.image : zoomed(raw, zoom, sizes.detection);
  // Without full-size display both images are the same cut: made once.
  taken.large = sizes.display == sizes.detection ? taken.small : zoomed(raw, zoom, sizes.display);
  return taken;
}

TakenImage stereo_image(const pipeline::CameraFrame& usb_frame,
                        const pipeline::CameraFrame& picam_frame, const IntakeSizes& sizes,
                        const std::string& left_cam_type, const runtime::Value& settings) {
  const cv::Mat& usb = colour_frame(usb_frame.image, "a USB camera frame");
  const cv::Mat& picam = colour_frame(picam_frame.image, "a Pi camera frame");
  const double usb_zoom = required_number(settings, key::usb_cam_zoom_ratio),
               picam_zoom = required_number(settings, key::picam_zoom_ratio);
  const int display_half = sizes.display.width / 2, detection_half = sizes.detection.width / 2;
  const auto half = [](const cv::Mat& frame, double zoom, int height, int width) {
    return imaging::center_crop_resize_zoom_image(true, frame, zoom, height, width, cv::INTER_AREA);
  };
  const cv::Mat large_usb = half(usb, usb_zoom, sizes.display.height, display_half);
  const cv::Mat large_picam = half(picam, picam_zoom, sizes.display.height, display_half);
  const cv::Mat small_usb = half(usb, usb_zoom, sizes.detection.height, detection_half);
  const cv::Mat small_picam = half(picam, picam_zoom, sizes.detection.height, detection_half);
  const bool usb_left = left_cam_type == CAM_TYPE_USB;
  TakenImage taken;
  taken.imgType = eImageType_STEREO;
  cv::hconcat(usb_left ? small_usb : small_picam, usb_left ? small_picam : small_usb, taken.small);
  cv::hconcat(usb_left ? large_usb : large_picam, usb_left ? large_picam : large_usb, taken.large);
  return taken;
}

}  // namespace

CameraSetup camera_setup_of(const std::string& cam_setup) {
  if (cam_setup == CAM_SETUP_MONO_PICAM) return CameraSetup::mono_picam;
  if (cam_setup == CAM_SETUP_MONO_USB) return CameraSetup::mono_usb;
  if (cam_setup == CAM_SETUP_STEREO_USB_PICAM) return CameraSetup::stereo;
  if (cam_setup == CAM_SETUP_NOCAM) return CameraSetup::nocam;
  return CameraSetup::unknown;
}

cv::Size detection_size_of(const runtime::Value& table) {
  return {table.at(pipeline::model_key::detection_width).get<int>(),
          table.at(pipeline::model_key::detection_height).get<int>()};
}

pipeline::FramePreparer frame_cutter(const runtime::SettingsStore& settings, CameraSetup camera,
                                     cv::Size detection) {
  if (camera != CameraSetup::mono_picam && camera != CameraSetup::mono_usb)
    throw std::invalid_argument("frame_cutter: only a mono camera's frames are cut");
  const char* zoom_key =
      camera == CameraSetup::mono_picam ? key::picam_zoom_ratio : key::usb_cam_zoom_ratio;
  return [&settings, camera, detection, zoom_key](pipeline::CameraFrame& frame) {
    if (camera_setup_of(settings.get_text(key::cam_setup)) != camera) return;
    if (frame.image.empty() || frame.image.type() != CV_8UC3) return;
    const double zoom = settings.get_double(zoom_key);
    frame.cut = {zoomed(frame.image, zoom, detection), zoom};
  };
}

std::optional<TakenItem> take_item(const IntakeSources& sources, IntakeWants wants) {
  if (auto item = wants.enrolment ? sources.q_RBGimageData_tuple_for_id_generation.try_take()
                                  : std::nullopt) {
    TakenItem taken;
    taken.imgType = eImageType_LOCAL_ID;
    taken.id_no_of_images = item->id_no_of_images;
    taken.ref_id_str = std::move(item->id_str);
    taken.image_hash = std::move(item->image_hash);
    taken.image_file_pathname = std::move(item->image_file_pathname);
    taken.jpeg = std::move(item->RBG_jpeg_bytes);
    return taken;
  }
  if (auto item = wants.verification ? sources.q_RBGimage_REF.try_take() : std::nullopt) {
    TakenItem taken;
    taken.imgType = item->imgType;
    taken.request_no = item->request_no;
    taken.jpeg = std::move(item->RBGimage_jpeg_bytes);
    return taken;
  }
  return std::nullopt;
}

TakenImage item_image(const TakenItem& item, const IntakeSizes& sizes) {
  TakenImage taken = whole_image(
      item.jpeg, sizes,
      is_verification_image(item.imgType) ? "a verification image" : "an enrolment image");
  static_cast<ImageOrigin&>(taken) = item;
  return taken;
}

std::optional<TakenImage> take_camera_image(const IntakeSources& sources, const IntakeSizes& sizes,
                                            CameraSetup setup, const std::string& left_cam_type,
                                            const runtime::Value& settings, bool substitute_due,
                                            IntakeWants wants) {
  std::optional<double> mono_zoom;
  const std::optional<CameraPick> pick = pick_camera(sources, setup, substitute_due, wants, [&] {
    // Read before anything is taken, so a zoom that cannot be read leaves a
    // mono camera's frame queued. The stereo pair reads both zooms once its
    // frames are taken and found to be colour images.
    if (setup == CameraSetup::mono_picam)
      mono_zoom = required_number(settings, key::picam_zoom_ratio);
    if (setup == CameraSetup::mono_usb)
      mono_zoom = required_number(settings, key::usb_cam_zoom_ratio);
  });
  if (!pick) return std::nullopt;
  if (pick->substitute) {
    const bool stereo = setup == CameraSetup::stereo;
    return substitute(*pick->substitute, stereo ? sizes.stereo_detection : sizes.mono_detection,
                      sizes);
  }
  if (pick->usb && pick->picam)
    return stereo_image(*pick->usb, *pick->picam, sizes, left_cam_type, settings);
  return mono_image(pick->picam ? *pick->picam : *pick->usb, *mono_zoom, sizes);
}

std::optional<TakenImage> drop_camera_image(const IntakeSources& sources, CameraSetup setup,
                                            bool substitute_due, IntakeWants wants) {
  const std::optional<CameraPick> pick = pick_camera(sources, setup, substitute_due, wants, [] {});
  if (!pick) return std::nullopt;
  TakenImage dropped;
  dropped.substitute = pick->substitute != nullptr;
  dropped.imgType = pick->usb && pick->picam ? eImageType_STEREO : eImageType_MONO;
  return dropped;
}

}  // namespace quorvane::detection
