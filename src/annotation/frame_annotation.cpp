/*
 * Turns one snapshot of the live settings into the FrameInputs a frame's drawing needs, then hands
 * the boxes, entries and those inputs to draw_frame_annotations. The readers in the unnamed
 * namespace each look up one key, check its kind and range, and throw naming the key.
 * frame_inputs_from_settings reads only the keys the frame will use. The two public drawing
 * functions differ only in where the snapshot comes from: the store overload takes one and calls
 * the other, which turns any std::exception into a failed DrawOutcome.
 */
#include "annotation/frame_annotation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "imaging/whole_numbers.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"
#include "runtime/shown_text.h"

namespace quorvane::annotation {
namespace {

using runtime::Value;

namespace key = pipeline::key;

// The four limits of a camera: minimum width, minimum height, maximum width,
// maximum height.
constexpr const char* mono_limits[4] = {key::mono_min_bbox_width, key::mono_min_bbox_height,
                                        key::mono_max_bbox_width, key::mono_max_bbox_height};
constexpr const char* stereo_left_limits[4] = {
    key::stereo_left_min_bbox_width, key::stereo_left_min_bbox_height,
    key::stereo_left_max_bbox_width, key::stereo_left_max_bbox_height};
constexpr const char* stereo_right_limits[4] = {
    key::stereo_right_min_bbox_width, key::stereo_right_min_bbox_height,
    key::stereo_right_max_bbox_width, key::stereo_right_max_bbox_height};
// A camera's window: minimum x, minimum y, maximum x, maximum y.
constexpr const char* mono_window[4] = {key::mono_min_window_x, key::mono_min_window_y,
                                        key::mono_max_window_x, key::mono_max_window_y};
constexpr const char* stereo_left_window[4] = {
    key::stereo_left_min_window_x, key::stereo_left_min_window_y, key::stereo_left_max_window_x,
    key::stereo_left_max_window_y};
// Its x values count from the left edge of the right half.
constexpr const char* stereo_right_window[4] = {
    key::stereo_right_min_window_x, key::stereo_right_min_window_y, key::stereo_right_max_window_x,
    key::stereo_right_max_window_y};

// Looks up one key. A missing key throws out_of_range with the key's name, and that message ends
// up as the failure text of the DrawOutcome.
const Value& setting(const Value& settings, const char* name) {
  const auto found = settings.find(name);
  if (found == settings.end())
    throw std::out_of_range(std::string("the setting ") + name + " is missing");
  return *found;
}

[[noreturn]] void wrong_kind(const char* name, const char* wanted) {
  throw std::invalid_argument(std::string("the setting ") + name + " is not " + wanted);
}

bool truth(const Value& settings, const char* name) {
  return runtime::truthy(setting(settings, name));
}

// Guards every conversion to int: a value outside int's range, such as 3000000000, throws rather
// than wraps.
int int_in_range(std::int64_t whole, const char* name) {
  if (whole < std::numeric_limits<int>::min() || whole > std::numeric_limits<int>::max())
    throw std::out_of_range(std::string("the setting ") + name + " is beyond a pixel value");
  return static_cast<int>(whole);
}

// A pixel coordinate: a whole number (a truth value counts as 0 or 1).
int coordinate(const Value& settings, const char* name) {
  const Value& v = setting(settings, name);
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  // A fractional number such as 12.5 fails this check and throws.
  if (!v.is_number_integer()) wrong_kind(name, "a whole number of pixels");
  return int_in_range(v.get<std::int64_t>(), name);
}

// A size limit: a whole number, a fractional one truncated toward zero, or a
// text holding a whole decimal number.
int whole_pixels(const Value& settings, const char* name) {
  const Value& v = setting(settings, name);
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) wrong_kind(name, "a finite number");
    // Truncation toward zero gives 120.9 → 120 and -3.7 → -3. The clamp to ±1e18 keeps the cast to
    // int64 defined for a huge value such as 1e30, which then fails the int range check.
    return int_in_range(static_cast<std::int64_t>(std::clamp(std::trunc(d), -1e18, 1e18)), name);
  }
  if (v.is_string()) {
    std::string text = v.get<std::string>();
    const auto not_space = [](unsigned char c) { return !std::isspace(c); };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), not_space));
    text.erase(std::find_if(text.rbegin(), text.rend(), not_space).base(), text.end());
    // After trimming, one leading sign is allowed: " +64 " gives 64 and "-7" gives -7.
    std::size_t digits_from = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // Empty text, a lone sign, any non-digit (as in "12.5") or more than 18 digits throws.
    // Eighteen digits stay below the int64 limit, so stoll cannot overflow and int_in_range
    // decides.
    if (text.size() == digits_from || text.size() - digits_from > 18 ||
        !std::all_of(text.begin() + digits_from, text.end(),
                     [](unsigned char c) { return std::isdigit(c); }))
      wrong_kind(name, "a whole number");
    return int_in_range(std::stoll(text), name);
  }
  // Anything else, such as an integer or a truth value, falls to the stricter coordinate rules.
  return coordinate(settings, name);
}

std::string text(const Value& settings, const char* name) {
  const Value& v = setting(settings, name);
  if (!v.is_string()) wrong_kind(name, "a text");
  return v.get<std::string>();
}

// The four names are read in array order and fill the FaceSizeLimits fields in that order.
FaceSizeLimits limits(const Value& settings, const char* const (&names)[4]) {
  return {whole_pixels(settings, names[0]), whole_pixels(settings, names[1]),
          whole_pixels(settings, names[2]), whole_pixels(settings, names[3])};
}

Window window(const Value& settings, const char* const (&names)[4]) {
  return {coordinate(settings, names[0]), coordinate(settings, names[1]),
          coordinate(settings, names[2]), coordinate(settings, names[3])};
}

}  // namespace

FrameInputs frame_inputs_from_settings(const Value& settings, int image_type, int no_bboxes,
                                       int image_width) {
  FrameInputs in;
  const bool mono = image_type == eImageType_MONO;
  const bool stereo = image_type == eImageType_STEREO;
  // With no faces, the limits and per-face switches keep their defaults, so a frame without faces
  // does not need those keys. Verification mode is read only when a box or a face-id label could
  // use it.
  if (no_bboxes > 0) {
    in.mono_limits = limits(settings, mono_limits);
    in.stereo_left_limits = limits(settings, stereo_left_limits);
    in.stereo_right_limits = limits(settings, stereo_right_limits);
    in.show_bbox = truth(settings, key::show_bbox);
    in.show_faceid = truth(settings, key::show_faceid);
    in.show_conf_percentage = truth(settings, key::show_conf_percentage);
    in.show_eye_symbol = truth(settings, key::show_eye_symbol);
    if (in.show_bbox || in.show_faceid)
      in.in_verification_mode = truth(settings, key::verification_server_mode);
  }
  // These four switches are read on every frame, with or without faces.
  in.show_positioning_guides = truth(settings, key::show_positioning_guides);
  in.show_camid = truth(settings, key::show_camid);
  in.show_fps = truth(settings, key::show_fps);
  in.show_measurements = truth(settings, key::show_measurements);

  // Windows are read only for the frame's own type and only while the guides are shown, so a mono
  // frame needs no stereo window keys.
  if (in.show_positioning_guides && mono) in.mono_window = window(settings, mono_window);
  if (in.show_positioning_guides && stereo) {
    in.stereo_left_window = window(settings, stereo_left_window);
    in.stereo_right_window = window(settings, stereo_right_window);
    // Into the right half, where the identification worker tests it too.
    const double half_width = image_width / 2.0;
    // Example: width 1280 gives a half of 640, so a right-window min_x of 100 becomes 740. An odd
    // width such as 1281 adds 640.5, and truncate_to_int makes the sum whole again.
    in.stereo_right_window.min_x =
        imaging::truncate_to_int(in.stereo_right_window.min_x + half_width);
    in.stereo_right_window.max_x =
        imaging::truncate_to_int(in.stereo_right_window.max_x + half_width);
  }
  if (in.show_camid) {
    in.camID_text = text(settings, key::device_id);
    // The precision-mode suffix is added only to a shown camera id, and fast_mode is read only
    // then.
    if (truth(settings, key::show_precision_mode))
      in.camID_text += truth(settings, key::fast_mode) ? "(STD)" : "(HP)";
  }
  if (in.show_measurements && mono) in.mono_cam_index_text = text(settings, key::cam_setup);
  if (in.show_measurements && stereo) {
    in.stereo_left_cam_index_text = text(settings, key::stereo_left_cam_type);
    in.stereo_right_cam_index_text = text(settings, key::stereo_right_cam_type);
  }
  return in;
}

DrawOutcome get_custom_drawn_on_image_np(
    const runtime::SettingsStore& DEC_m_settings_dict, int image_type, int no_bboxes,
    cv::Mat& ori_BGR_uint8_image_np, std::span<const BoxRow> bb_abs_minXminYmaxXmaxY_conf_np,
    std::span<const pipeline::FaceIdentification>
        faceID_isRefreshed_confPercent_dimCheckResult_isEnet_landmarks_list_list,
    double fps, const DrawingSettings& drawing_settings,
    const pipeline::StereoMeasurements& stereo) {
  // Takes the snapshot and delegates; all checking and error handling happen in the Value
  // overload.
  return get_custom_drawn_on_image_np(
      DEC_m_settings_dict.snapshot(), image_type, no_bboxes, ori_BGR_uint8_image_np,
      bb_abs_minXminYmaxXmaxY_conf_np,
      faceID_isRefreshed_confPercent_dimCheckResult_isEnet_landmarks_list_list, fps,
      drawing_settings, stereo);
}

DrawOutcome get_custom_drawn_on_image_np(
    const runtime::Value& settings, int image_type, int no_bboxes, cv::Mat& ori_BGR_uint8_image_np,
    std::span<const BoxRow> bb_abs_minXminYmaxXmaxY_conf_np,
    std::span<const pipeline::FaceIdentification>
        faceID_isRefreshed_confPercent_dimCheckResult_isEnet_landmarks_list_list,
    double fps, const DrawingSettings& drawing_settings,
    const pipeline::StereoMeasurements& stereo) {
  try {
    const auto faces = faceID_isRefreshed_confPercent_dimCheckResult_isEnet_landmarks_list_list;
    // A negative no_bboxes counts as zero faces. Boxes or entries beyond the count are ignored
    // through the first(count) views below.
    const std::size_t count = no_bboxes > 0 ? static_cast<std::size_t>(no_bboxes) : 0;
    // This check runs before any setting is read or any pixel drawn, so too few boxes or entries
    // leave the frame unchanged.
    if (count > bb_abs_minXminYmaxXmaxY_conf_np.size() || count > faces.size())
      throw std::invalid_argument(std::to_string(count) + " faces announced, but " +
                                  std::to_string(bb_abs_minXminYmaxXmaxY_conf_np.size()) +
                                  " boxes and " + std::to_string(faces.size()) + " entries given");
    // Settings are read in full before drawing starts, so a missing or malformed key throws here,
    // before any pixel changes.
    const FrameInputs inputs =
        frame_inputs_from_settings(settings, image_type, no_bboxes, ori_BGR_uint8_image_np.cols);
    draw_frame_annotations(ori_BGR_uint8_image_np, image_type,
                           bb_abs_minXminYmaxXmaxY_conf_np.first(count), faces.first(count), fps,
                           drawing_settings, stereo, inputs,
                           [&](std::size_t b_idx) { return faces[b_idx].dimCheckResult; });
    return {true, {}};
  } catch (const std::exception& e) {
    return {false, runtime::shown_error(e.what())};
  }
}

}  // namespace quorvane::annotation
