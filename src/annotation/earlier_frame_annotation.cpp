/*
 * Prepares and checks one frame's annotation inputs, then hands them to draw_frame_annotations.
 * The display switches, window parameters, texts and whole-pixel size limits are gathered into
 * FrameInputs. The faces are checked in order, only the run before the first faulty face is drawn,
 * and that fault is reported back. A predicate tells the drawing which faces passed the dimension
 * test, and every exception becomes a failed DrawOutcome whose text goes through
 * runtime::shown_error.
 */
#include "annotation/earlier_frame_annotation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

#include "quorvane/constants.h"
#include "runtime/shown_text.h"

namespace quorvane::annotation {
namespace {

using pipeline::FaceIdentification;

// A cast of NaN, an infinity or a value beyond int is undefined, so such a
// value is refused by name before it can reach one.
int whole_pixels(double value, const std::string& what) {
  // Truncates toward zero, so 12.9 gives 12 and -3.7 gives -3. The range is checked on the
  // truncated value, so 2147483647.5 is still accepted.
  const double whole = std::trunc(value);
  if (!std::isfinite(value) || whole < std::numeric_limits<int>::min() ||
      whole > std::numeric_limits<int>::max())
    throw std::invalid_argument(what + " is " + std::to_string(value) +
                                ", not a whole number of pixels");
  return static_cast<int>(whole);
}

void require_finite(double value, const std::string& what) {
  if (!std::isfinite(value))
    throw std::invalid_argument(what + " is " + std::to_string(value) + ", not a finite number");
}

FaceSizeLimits whole_limits(const CameraSizeLimits& limits, const std::string& camera) {
  // Each error message names the camera and the limit, for example mono_cam_min_bbox_width_abs.
  return {whole_pixels(limits.min_bbox_width_abs, camera + "_min_bbox_width_abs"),
          whole_pixels(limits.min_bbox_height_abs, camera + "_min_bbox_height_abs"),
          whole_pixels(limits.max_bbox_width_abs, camera + "_max_bbox_width_abs"),
          whole_pixels(limits.max_bbox_height_abs, camera + "_max_bbox_height_abs")};
}

FrameInputs frame_inputs(const DisplaySwitches& s, std::size_t faces,
                         const FaceSizeLimitParameters& limits, const WindowParameters& windows,
                         const CameraTexts& texts) {
  FrameInputs in;
  in.show_bbox = s.need_show_bbox;
  in.in_verification_mode = s.is_in_verification_mode;
  in.show_positioning_guides = s.need_show_positioning_guides;
  in.show_measurements = s.need_show_measurements;
  in.show_faceid = s.need_show_faceid;
  in.show_conf_percentage = s.need_show_conf_percentage;
  in.show_eye_symbol = s.need_show_eyesymbol;
  in.show_camid = s.need_show_camid;
  in.show_fps = s.need_show_fps;
  // Every face reads all three cameras' limits, whatever is shown; a frame
  // without faces reads none.
  if (faces > 0) {
    in.mono_limits = whole_limits(limits.mono_cam, "mono_cam");
    in.stereo_left_limits = whole_limits(limits.stereo_left_cam, "stereo_left_cam");
    in.stereo_right_limits = whole_limits(limits.stereo_right_cam, "stereo_right_cam");
  }
  in.mono_window = windows.mono_cam;
  in.stereo_left_window = windows.stereo_left_cam;
  in.stereo_right_window = windows.stereo_right_cam;
  in.camID_text = texts.camID;
  // Fast mode appends (STD) and any other mode appends (HP), but only when the precision mode is
  // shown.
  if (s.need_show_precision_mode) in.camID_text += s.is_in_fast_mode ? "(STD)" : "(HP)";
  in.mono_cam_index_text = texts.cam_setup;
  in.stereo_left_cam_index_text = texts.stereo_left_cam_type;
  in.stereo_right_cam_index_text = texts.stereo_right_cam_type;
  return in;
}

bool is_index(std::size_t b_idx, int pair_index) {
  // A negative pair index means there is no such face, so it matches none.
  return pair_index >= 0 && static_cast<std::size_t>(pair_index) == b_idx;
}

// The gauges and the measurement panel show these as whole numbers.
void require_finite_measurements(const pipeline::StereoMeasurements& m, std::size_t faces) {
  const bool left_drawn = m.stereo_cam_left_bbox_index >= 0 &&
                          static_cast<std::size_t>(m.stereo_cam_left_bbox_index) < faces;
  const bool right_drawn = m.stereo_cam_right_bbox_index >= 0 &&
                           static_cast<std::size_t>(m.stereo_cam_right_bbox_index) < faces &&
                           m.stereo_cam_right_bbox_index != m.stereo_cam_left_bbox_index;
  // A face angle is checked only for a pair face within the count; the right face is checked only
  // when it differs from the left one.
  if (left_drawn)
    require_finite(m.stereo_cam_left_bbox_face_angle, "stereo_cam_left_bbox_face_angle");
  if (right_drawn)
    require_finite(m.stereo_cam_right_bbox_face_angle, "stereo_cam_right_bbox_face_angle");
  // The three deltas are checked whatever the indices are.
  require_finite(m.stereo_cam_delta_face_angle, "stereo_cam_delta_face_angle");
  require_finite(m.stereo_cam_delta_bbox_width_percentage,
                 "stereo_cam_delta_bbox_width_percentage");
  require_finite(m.stereo_cam_delta_bbox_height_percentage,
                 "stereo_cam_delta_bbox_height_percentage");
}

// What keeps face `b_idx` from being drawn; empty when nothing does.
std::string face_fault(std::size_t b_idx, std::span<const BoxRow> boxes,
                       std::span<const FaceIdentification> faces, bool needs_mono_result,
                       const std::vector<bool>& mono_results) {
  const std::string face = "face " + std::to_string(b_idx);
  // Checks run in this order: the box and identification rows exist, the bounding-test entry
  // exists when mono boxes are shown, then the four corners and ten landmark values must be whole
  // pixels. The first failure's message is returned.
  if (b_idx >= boxes.size()) return face + " has no box row";
  if (b_idx >= faces.size()) return face + " has no identification entry";
  if (needs_mono_result && b_idx >= mono_results.size())
    return face + " has no bounding-test result";
  try {
    static const char* const corners[4] = {"left x", "top y", "right x", "bottom y"};
    for (int i = 0; i < 4; ++i) whole_pixels(boxes[b_idx][i], face + "'s box " + corners[i]);
    for (int i = 0; i < 10; ++i)
      whole_pixels(faces[b_idx].landmarks[i], face + "'s landmark value " + std::to_string(i));
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return {};
}

}  // namespace

DrawOutcome get_custom_drawn_on_image_np_backup(
    const DisplaySwitches& switches, int image_type, int no_bboxes, cv::Mat& ori_BGR_uint8_image_np,
    std::span<const BoxRow> bb_abs_minXminYmaxXmaxY_conf_np,
    std::span<const FaceIdentification>
        faceID_isRefreshed_confPercent_dimCheckResult_isEnet_landmarks_list_list,
    const FaceSizeLimitParameters& face_size_limits, const WindowParameters& windows,
    const CameraTexts& camera_texts, double fps, const DrawingSettings& drawing_settings,
    const std::vector<bool>& mono_cam_bbox_passed_bounding_test_list,
    const StereoPairParameters& stereo_pair) {
  try {
    const auto boxes = bb_abs_minXminYmaxXmaxY_conf_np;
    const auto faces = faceID_isRefreshed_confPercent_dimCheckResult_isEnet_landmarks_list_list;
    const auto& stereo = stereo_pair.measurements;
    const bool mono = image_type == eImageType_MONO;
    // A zero or negative count means no faces, so no limits are read and no face is checked.
    const std::size_t count = no_bboxes > 0 ? static_cast<std::size_t>(no_bboxes) : 0;

    const FrameInputs inputs =
        frame_inputs(switches, count, face_size_limits, windows, camera_texts);
    // Measurements are checked only when they will be shown on a stereo frame; a bad value throws
    // and ends in the catch below.
    if (switches.need_show_measurements && image_type == eImageType_STEREO)
      require_finite_measurements(stereo, count);

    std::size_t drawable = 0;
    std::string fault;
    const bool needs_mono_result = switches.need_show_bbox && mono;
    // The loop stops at the first faulty face. For example, if faces 0 and 1 are fine and face 2
    // has no box row, two faces are drawn and face 2's message is returned.
    for (; drawable < count; ++drawable) {
      fault = face_fault(drawable, boxes, faces, needs_mono_result,
                         mono_cam_bbox_passed_bounding_test_list);
      if (!fault.empty()) break;
    }

    const auto passed_dimension_test = [&](std::size_t b_idx) {
      // A mono face reads its own bounding-test entry.
      if (mono) return static_cast<bool>(mono_cam_bbox_passed_bounding_test_list[b_idx]);
      if (image_type != eImageType_STEREO) return false;
      if (!is_index(b_idx, stereo.stereo_cam_left_bbox_index) &&
          !is_index(b_idx, stereo.stereo_cam_right_bbox_index))
        return false;
      // A stereo face passes only when it is one of the pair and all five pair tests passed, so
      // both pair faces share one result.
      return stereo_pair.stereo_cam_left_bbox_face_passed_bounding_test &&
             stereo_pair.stereo_cam_right_bbox_face_passed_bounding_test &&
             stereo.stereo_cam_passed_delta_face_angle_test &&
             stereo.stereo_cam_passed_delta_width_test &&
             stereo.stereo_cam_passed_delta_height_test;
    };
    draw_frame_annotations(ori_BGR_uint8_image_np, image_type, boxes.first(drawable),
                           faces.first(drawable), fps, drawing_settings, stereo, inputs,
                           passed_dimension_test,
                           drawable == count ? FrameSteps::drawn : FrameSteps::skipped);
    if (drawable < count) return {false, fault};
    return {true, {}};
  } catch (const std::exception& e) {
    // The exception text goes through runtime::shown_error into a failed outcome instead of
    // propagating.
    return {false, runtime::shown_error(e.what())};
  }
}

}  // namespace quorvane::annotation
