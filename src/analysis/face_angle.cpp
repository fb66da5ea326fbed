#include "analysis/face_angle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "runtime/number_text.h"

namespace quorvane::analysis {

namespace {

// A cosine this close outside [-1, 1] is rounding error, not a different root.
constexpr double cosine_slack = 1e-12;

std::string pair_line(const char* label, double value) {
  // Appended: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + std::string.
  return std::string("(")
      .append(runtime::quoted_text(label))
      .append(", ")
      .append(runtime::float_text(value))
      .append(")\n");
}

bool usable_cosine(double& x) {
  if (!(std::fabs(x) <= 1.0 + cosine_slack)) return false;
  x = std::clamp(x, -1.0, 1.0);
  return true;
}

}  // namespace

double get_face_angle(double bbox_width, double bbox_left_to_nose_dist,
                      double bbox_right_to_nose_dist) {
  double L = bbox_left_to_nose_dist;
  double R = bbox_right_to_nose_dist;

  const double sign = R > L ? -1.0 : 1.0;
  if (R < 0) R = 0;
  if (L < 0) L = 0;
  if (R > bbox_width) R = bbox_width;
  if (L > bbox_width) L = bbox_width;
  const double W = L + R;
  // A box without width has no yaw; the roots below would divide by zero.
  if (W <= 0) return 0.0;

  // (L x - R)^2 = W^2 (1 - x^2), x the cosine of the angle.
  const double a = std::pow(L, 2) + std::pow(W, 2);
  const double b = (-2 * R) * L;
  const double c = std::pow(R, 2) - std::pow(W, 2);
  const double b_2 = std::pow(b, 2);
  const double _4ac = (4 * a) * c;
  if (b_2 < _4ac) {
    const std::string lines = pair_line("W =", W) + pair_line("L =", L) + pair_line("R =", R) +
                              pair_line("a =", a) + pair_line("b =", b) + pair_line("c =", c) +
                              pair_line("b_2 =", b_2) + pair_line("_4ac =", _4ac);
    std::fputs(lines.c_str(), stdout);
    std::fflush(stdout);
  }
  // The discriminant is 8 L W^3 >= 0; a negative value is rounding error.
  const double temp_val = std::sqrt(std::max(0.0, b_2 - _4ac));
  double val1 = (-b + temp_val) / (2 * a);
  double val2 = (-b - temp_val) / (2 * a);

  // val1 is the root in exact arithmetic; one unit of rounding above 1 must
  // not switch to val2 (126.87 degrees for a centred nose).
  double ans_deg;
  if (usable_cosine(val1)) {
    ans_deg = std::acos(val1) * 180 / std::numbers::pi;
  } else {
    usable_cosine(val2);
    ans_deg = std::acos(val2) * 180 / std::numbers::pi;
  }
  return ans_deg * sign;
}

}  // namespace quorvane::analysis
