#pragma once

// The detection image of each camera set-up, the smallest face sought in it
// and the pyramid the candidate network runs over. The network converter
// reads them here too: a detection graph has one candidate output per pyramid
// level, so a graph made for another size or ratio lacks a tensor the
// detection worker asks for, and the worker cannot start.

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvane::pipeline {

// Each pyramid level is this much smaller than the one before.
inline constexpr double pyramid_factor = 0.709;

// The detection-size image and smallest face of one camera arrangement.
struct DetectionSize {
  int width = 0;
  int height = 0;
  int min_face = 0;
};
inline constexpr DetectionSize mono_detection{288, 216, 48};
inline constexpr DetectionSize stereo_detection{352, 176, 58};

// One scale per pyramid level, largest first: 12 / min_facedim times
// factor^k for every level whose smaller image side, so scaled, is still at
// least 12 (the candidate network's window).
inline std::vector<double> pnet_scales(int min_facedim, int width, int height, double factor) {
  std::vector<double> scales;
  if (min_facedim <= 0 || !(factor > 0.0 && factor < 1.0)) return scales;
  const double m = 12.0 / min_facedim;
  double min_layer = std::min(height, width) * m;
  for (int factor_count = 0; min_layer >= 12; ++factor_count) {
    scales.push_back(m * std::pow(factor, factor_count));
    min_layer *= factor;
  }
  return scales;
}

}  // namespace quorvane::pipeline
