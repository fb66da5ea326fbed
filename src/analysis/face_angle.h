#pragma once

// The yaw of a face from where its nose lies between the box's left and right
// edges: the enrolment pose test and the stereo dimension test use it.

namespace quorvane::analysis {

// bbox_width = max x - min x; the two distances are nose x - min x and
// max x - nose x. Returns degrees: negative when the nose is nearer the left
// edge, 0 to 90 in magnitude (-90 for a nose on the left edge, +45 on the
// right edge). A box of zero width gives 0.
//
// When rounding makes the discriminant negative, eight diagnostic lines go to
// standard output and the angle is computed with a zero discriminant.
double get_face_angle(double bbox_width, double bbox_left_to_nose_dist,
                      double bbox_right_to_nose_dist);

}  // namespace quorvane::analysis
