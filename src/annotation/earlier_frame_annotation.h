#pragma once

// _get_custom_drawn_on_image_np_backup: the earlier form of the frame drawing,
// kept as a library routine for hosts that draw frames of their own. It reads
// no settings: every switch, limit, window, text and drawing setting comes
// with the call. The running service does not call it.

#include <opencv2/core.hpp>
#include <span>
#include <string>
#include <vector>

#include "annotation/frame_drawing.h"

namespace quorvane::annotation {

// Which overlays to draw.
struct DisplaySwitches {
  bool is_in_verification_mode = false;  // boxes ignore the face ID; no face-id label
  bool need_show_bbox = false;
  bool need_show_faceid = false;
  bool need_show_camid = false;
  bool need_show_fps = false;
  bool need_show_measurements = false;        // gauges, measurement panel, camera-type labels
  bool need_show_positioning_guides = false;  // face-size guides and screen windows
  bool need_show_conf_percentage = false;
  bool need_show_eyesymbol = false;
  bool need_show_precision_mode = false;
  bool is_in_fast_mode = false;  // "(STD)" when set, "(HP)" when not
};

// The smallest and largest face box one camera allows, in pixels; fractions
// are cut off.
struct CameraSizeLimits {
  double min_bbox_width_abs = 0;
  double max_bbox_width_abs = 0;
  double min_bbox_height_abs = 0;
  double max_bbox_height_abs = 0;
};

struct FaceSizeLimitParameters {
  CameraSizeLimits mono_cam;
  CameraSizeLimits stereo_left_cam;
  CameraSizeLimits stereo_right_cam;
};

// Each window in pixels of the whole frame, drawn as given: the right
// camera's window is not moved into the right half.
struct WindowParameters {
  Window mono_cam;
  Window stereo_left_cam;
  Window stereo_right_cam;
};

struct CameraTexts {
  std::string camID;                 // the camera-id label
  std::string cam_setup;             // labels a mono frame
  std::string stereo_left_cam_type;  // label the two halves of a stereo frame
  std::string stereo_right_cam_type;
};

// The stereo pair of a frame: its indexes, angles, differences and the
// results of the difference tests, and whether each face of the pair passed
// its own bounding test.
struct StereoPairParameters {
  pipeline::StereoMeasurements measurements;
  bool stereo_cam_left_bbox_face_passed_bounding_test = false;
  bool stereo_cam_right_bbox_face_passed_bounding_test = false;
};

// Draws into `ori_BGR_uint8_image_np` in place, face after face, then the
// once-per-frame overlays. Whether a face passed the dimension test comes
// from `mono_cam_bbox_passed_bounding_test_list` at its index on a mono frame
// and from all five stereo flags for a face of the stereo pair; any other
// face did not pass. Item dimCheckResult of the entries is not read.
//
// A failure is returned, not thrown. Values that cannot become whole pixels
// (not finite, or beyond int) are refused before anything is drawn; a face
// without a box row, an entry or (mono frame, boxes shown) a bounding-test
// result, or with a malformed coordinate or landmark, stops the drawing
// there: the faces before it are drawn, the once-per-frame overlays are not.
DrawOutcome get_custom_drawn_on_image_np_backup(
    const DisplaySwitches& switches, int image_type, int no_bboxes, cv::Mat& ori_BGR_uint8_image_np,
    std::span<const BoxRow> bb_abs_minXminYmaxXmaxY_conf_np,
    std::span<const pipeline::FaceIdentification>
        faceID_isRefreshed_confPercent_dimCheckResult_isEnet_landmarks_list_list,
    const FaceSizeLimitParameters& face_size_limits, const WindowParameters& windows,
    const CameraTexts& camera_texts, double fps, const DrawingSettings& drawing_settings,
    const std::vector<bool>& mono_cam_bbox_passed_bounding_test_list,
    const StereoPairParameters& stereo_pair);

}  // namespace quorvane::annotation
