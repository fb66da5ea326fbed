#pragma once

// What the identification worker knows about each face and about the stereo
// pair of a frame, in the form the frame annotation draws it.

#include <string>

#include "pipeline/records.h"

namespace quorvane::pipeline {

// faceID_isRefreshed_confPercent_dimCheckResult_isEnet_landmarks_list: one per
// face box, in box order.
struct FaceIdentification {
  std::string faceID;  // an identified face ID, or SPECIAL_KEY_FOR_UNREGISTERED
  // The embedding was computed for this frame, not reused from the tracked face.
  bool isRefreshed = false;
  double confPercent = 0.0;     // same-person confidence; 0.0 when not identified
  bool dimCheckResult = false;  // passed the face size and position test
  bool isEnet = false;          // embedded by an eye-region network
  LandmarkRow landmarks{};  // in absolute pixels of the drawn frame
};

// The stereo pairing values of one frame. The worker resets them to these
// values at the start of every frame's dimension tests; -1 names no face and
// stands for a measure not taken.
struct StereoMeasurements {
  int stereo_cam_left_bbox_index = -1;
  int stereo_cam_right_bbox_index = -1;
  double stereo_cam_left_bbox_face_angle = -1;   // degrees, negative: nose nearer the left edge
  double stereo_cam_right_bbox_face_angle = -1;  // degrees
  double stereo_cam_delta_face_angle = -1;       // right angle minus left angle
  double stereo_cam_delta_bbox_width_percentage = -1;   // 200 |wL - wR| / (wL + wR)
  double stereo_cam_delta_bbox_height_percentage = -1;  // the same over the heights
  bool stereo_cam_passed_delta_face_angle_test = false;
  bool stereo_cam_passed_delta_width_test = false;
  bool stereo_cam_passed_delta_height_test = false;
};

}  // namespace quorvane::pipeline
