#pragma once

// Where a point lands when the whole image turns about its centre, in the
// convention of OpenCV's getRotationMatrix2D used as a forward mapping: x to
// the right, y down, a positive angle counter-clockwise on the screen.

#include <utility>

namespace quorvane::imaging {

// Turns (x, y) by `rot_deg` degrees about the whole-pixel centre
// (image_width / 2, image_height / 2, fractions dropped). The turned offsets
// are truncated toward zero, so results lean toward the centre; they are not
// clamped to the image. Returns (x, y).
std::pair<int, int> rotate_coor_at_center(int image_width, int image_height, double x, double y,
                                          double rot_deg);

}  // namespace quorvane::imaging
