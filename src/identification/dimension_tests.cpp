/*
 * Decides for each face of a camera frame whether its box passes the size and window limits. A
 * mono frame tests every face alone against one set of limits. A stereo frame pairs the last face
 * whose box centre lies in each half of the wide image and measures both. The two faces then pass
 * or fail together, against their own camera's limits and against limits on their differences.
 * Measurements and flags go into the caller's StereoMeasurements, and only when both halves hold a
 * face.
 */
#include "identification/dimension_tests.h"

#include <cmath>
#include <stdexcept>

#include "analysis/face_angle.h"
#include "quorvane/constants.h"

namespace quorvane::identification {

namespace {

// The nose is landmark 2: x in column 2, y in column 7.
constexpr std::size_t nose_x = 2;

// The box size and face angle of one face, as the stereo pair test compares them.
struct Measured {
  double width = 0;
  double height = 0;
  double face_angle = 0;
};

Measured measure(const pipeline::BoxRow& box, const pipeline::LandmarkRow& landmarks) {
  const double minX = box[0], minY = box[1], maxX = box[2], maxY = box[3];
  Measured m;
  m.width = maxX - minX;
  m.height = maxY - minY;
  const double nose = landmarks[nose_x];
  // The angle comes from how the box width splits at the nose: nose - minX on one side and maxX -
  // nose on the other.
  m.face_angle = analysis::get_face_angle(m.width, nose - minX, maxX - nose);
  return m;
}

// The difference of two sizes relative to their mean, in percent. Two sizes
// of 0 are equal; dividing by their sum would give NaN.
double delta_percent(double a, double b) {
  const double sum = a + b;
  // Widths 90 and 110 give |90 - 110| * 200 / 200 = 20 percent.
  return sum == 0.0 ? 0.0 : std::abs(a - b) * 200.0 / sum;
}

void run_stereo_tests(std::span<const pipeline::BoxRow> boxes,
                      std::span<const pipeline::LandmarkRow> landmarks, int large_img_width,
                      const DimensionLimits& limits,
                      std::span<pipeline::FaceIdentification> entries,
                      pipeline::StereoMeasurements& s) {
  // The last face of each half in packet order; a centre on the middle line
  // belongs to the right half.
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    // With large_img_width 1280, a centre at 639.5 goes left and one at 640 goes right.
    const double this_bb_center_x = (boxes[i][0] + boxes[i][2]) / 2.0;
    if (this_bb_center_x < large_img_width / 2.0)
      s.stereo_cam_left_bbox_index = static_cast<int>(i);
    else
      s.stereo_cam_right_bbox_index = static_cast<int>(i);
  }
  // This relies on the caller's starting indices being -1, so that a half with no face stops the
  // test here.
  if (s.stereo_cam_left_bbox_index == -1 || s.stereo_cam_right_bbox_index == -1) return;

  const auto left_index = static_cast<std::size_t>(s.stereo_cam_left_bbox_index);
  const auto right_index = static_cast<std::size_t>(s.stereo_cam_right_bbox_index);
  const Measured left = measure(boxes[left_index], landmarks[left_index]);
  const Measured right = measure(boxes[right_index], landmarks[right_index]);
  s.stereo_cam_left_bbox_face_angle = left.face_angle;
  s.stereo_cam_right_bbox_face_angle = right.face_angle;
  // The sign is kept, so the angle limits can require the right camera to see the face turned one
  // way. Swapping which face is left would flip it.
  s.stereo_cam_delta_face_angle = right.face_angle - left.face_angle;  // signed
  s.stereo_cam_delta_bbox_width_percentage = delta_percent(left.width, right.width);
  s.stereo_cam_delta_bbox_height_percentage = delta_percent(left.height, right.height);

  const bool left_passed = passes_box_test(boxes[left_index], limits.stereo_left_cam);
  const bool right_passed = passes_box_test(boxes[right_index], limits.stereo_right_cam);
  s.stereo_cam_passed_delta_face_angle_test =
      limits.stereo_cam_min_delta_face_angle <= s.stereo_cam_delta_face_angle &&
      s.stereo_cam_delta_face_angle <= limits.stereo_cam_max_delta_face_angle;
  s.stereo_cam_passed_delta_width_test =
      s.stereo_cam_delta_bbox_width_percentage <= limits.stereo_cam_max_delta_bbox_width_percent;
  s.stereo_cam_passed_delta_height_test =
      s.stereo_cam_delta_bbox_height_percentage <= limits.stereo_cam_max_delta_bbox_height_percent;

  const bool pair_passed =
      left_passed && right_passed && s.stereo_cam_passed_delta_face_angle_test &&
      s.stereo_cam_passed_delta_width_test && s.stereo_cam_passed_delta_height_test;
  // Both faces get the same verdict. Faces outside the pair keep the false that
  // run_dimension_tests set.
  entries[left_index].dimCheckResult = pair_passed;
  entries[right_index].dimCheckResult = pair_passed;
}

}  // namespace

bool passes_box_test(const pipeline::BoxRow& box, const BoxLimits& l) {
  const double minX = box[0], minY = box[1], maxX = box[2], maxY = box[3];
  const double width = maxX - minX;
  const double height = maxY - minY;
  // With a window max x of 1280, maxX must be below 1279, so a box ending at 1279 fails. A minX
  // equal to the window's min x fails too.
  return l.min_bbox_width_abs <= width && width <= l.max_bbox_width_abs &&
         l.min_bbox_height_abs <= height && height <= l.max_bbox_height_abs &&
         l.min_bbox_window_x_abs < minX && l.min_bbox_window_y_abs < minY &&
         maxX < l.max_bbox_window_x_abs - 1 && maxY < l.max_bbox_window_y_abs - 1;
}

void run_dimension_tests(int imgType, std::span<const pipeline::BoxRow> boxes,
                         std::span<const pipeline::LandmarkRow> landmarks, int large_img_width,
                         const DimensionLimits& limits,
                         std::span<pipeline::FaceIdentification> entries,
                         pipeline::StereoMeasurements& stereo) {
  // Lengths are checked before any entry is written, since the loops index all three spans by
  // face.
  if (boxes.size() != entries.size() || landmarks.size() != entries.size())
    throw std::invalid_argument("the dimension tests need a box and landmarks for every face");
  // Every face starts as failed, so an unpaired stereo face, or every face of a frame of neither
  // type, ends false.
  for (auto& entry : entries) entry.dimCheckResult = false;
  if (imgType == eImageType_MONO) {
    for (std::size_t i = 0; i < entries.size(); ++i)
      entries[i].dimCheckResult = passes_box_test(boxes[i], limits.mono_cam);
  } else if (imgType == eImageType_STEREO) {
    run_stereo_tests(boxes, landmarks, large_img_width, limits, entries, stereo);
  }
}

}  // namespace quorvane::identification
