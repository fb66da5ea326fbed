#pragma once

// The drawing core of the frame annotation: face boxes, face-size guides,
// stereo face-angle gauges, landmarks, face-id and confidence labels, eye
// symbols, allowed windows, camera-id and frame-rate labels, stereo
// measurements and camera-type labels, drawn in that order into the frame.
//
// It takes every live value already resolved, so that the routines around it
// decide where those values come from (the settings of the running service,
// or parameters of a caller) and the core alone decides how a frame looks.

#include <cstddef>
#include <functional>
#include <opencv2/core.hpp>
#include <span>
#include <string>

#include "annotation/shared_types.h"

namespace quorvane::annotation {

// Face-size limits of one camera, in whole pixels.
struct FaceSizeLimits {
  int min_width = 0;
  int min_height = 0;
  int max_width = 0;
  int max_height = 0;
};

// An allowed window, in pixels of the whole frame (for a stereo frame the
// right camera's window already lies in the right half).
struct Window {
  int min_x = 0;
  int min_y = 0;
  int max_x = 0;
  int max_y = 0;
};

// The display switches and texts of one frame.
struct FrameInputs {
  bool show_bbox = false;
  bool in_verification_mode = false;  // boxes ignore the face ID; no face-id label
  bool show_positioning_guides = false;
  bool show_measurements = false;
  bool show_faceid = false;
  bool show_conf_percentage = false;
  bool show_eye_symbol = false;
  bool show_camid = false;
  bool show_fps = false;

  // Read for every face: the guide boxes are derived from them.
  FaceSizeLimits mono_limits;
  FaceSizeLimits stereo_left_limits;
  FaceSizeLimits stereo_right_limits;

  // Read only while the positioning guides are shown.
  Window mono_window;
  Window stereo_left_window;
  Window stereo_right_window;

  std::string camID_text;                  // device id with its precision mode, if shown
  std::string mono_cam_index_text;         // camera set-up, labels a mono frame
  std::string stereo_left_cam_index_text;  // camera types of the two halves
  std::string stereo_right_cam_index_text;
};

// Whether face `b_idx` passed the dimension test; asked only while face boxes
// are shown, once for each face.
using DimensionCheck = std::function<bool(std::size_t b_idx)>;

// Whether the once-per-frame steps (windows, frame labels, measurements)
// follow the faces. A caller that found a malformed face draws the faces
// before it and leaves the rest of the frame as it was.
enum class FrameSteps { drawn, skipped };

// What a drawing routine hands back instead of throwing.
struct DrawOutcome {
  bool drawn = false;
  std::string failure;  // one line, when not drawn
};

// Draws one frame in place. `boxes` holds the faces to draw; `faces` their
// entries, at least as many. Every value of every face is worked out before
// the first pixel changes, so malformed input (a coordinate that is not a
// finite number, or beyond int) throws with the frame untouched; a failure
// inside OpenCV throws with what was drawn before it left in the frame.
void draw_frame_annotations(cv::Mat& ori_BGR_uint8_image_np, int image_type,
                            std::span<const BoxRow> boxes,
                            std::span<const pipeline::FaceIdentification> faces, double fps,
                            const DrawingSettings& g, const pipeline::StereoMeasurements& stereo,
                            const FrameInputs& inputs, const DimensionCheck& passed_dimension_test,
                            FrameSteps frame_steps = FrameSteps::drawn);

}  // namespace quorvane::annotation
