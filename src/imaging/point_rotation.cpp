#include "imaging/point_rotation.h"

#include <cmath>
#include <numbers>

#include "imaging/whole_numbers.h"

namespace quorvane::imaging {

std::pair<int, int> rotate_coor_at_center(int image_width, int image_height, double x, double y,
                                          double rot_deg) {
  require_finite(x, "point x");
  require_finite(y, "point y");
  require_finite(rot_deg, "rotation angle");
  const int cx = image_width / 2;
  const int cy = image_height / 2;
  const double dx = x - cx;
  const double dy = y - cy;
  const double rot_rad = (rot_deg / 180) * std::numbers::pi;
  const double new_x = dx * std::cos(rot_rad) + dy * std::sin(rot_rad);
  const double new_y = (-dx) * std::sin(rot_rad) + dy * std::cos(rot_rad);
  // Truncated before the centre is added: the tiny residues of cos(90 deg)
  // then vanish instead of rounding down to -1.
  return {truncate_to_int(std::trunc(new_x) + cx), truncate_to_int(std::trunc(new_y) + cy)};
}

}  // namespace quorvane::imaging
