#pragma once

// After the cascade: which faces go on, their boxes and landmarks in pixels
// of the display image, and whether each face's mouth can be seen.

#include <array>
#include <opencv2/core/mat.hpp>
#include <vector>

#include "analysis/box.h"
#include "detection/cascade_nets.h"
#include "detection/cascade_stages.h"

namespace quorvane::detection {

using FullLandmarks = std::array<double, 10>;

// With more than one face: in a stereo image the largest face (max - min, no
// +1; the earliest of equal areas) of each half, left first, where a centre on
// the middle counts as right; in any other image the `limit` largest faces,
// largest first, or all faces in their order when there are not more. The two
// lists keep their rows together.
void select_faces(analysis::Boxes& boxes, std::vector<SmallLandmarks>& landmarks, int imgType,
                  int ori_img_width, int limit);

struct FullSizeFaces {
  analysis::Boxes boxes;                 // corners truncated toward zero, score unchanged
  std::vector<FullLandmarks> landmarks;  // not rounded
};

// Divides by the small-to-large size ratio per axis (not multiplying by its
// inverse, which rounds differently).
FullSizeFaces to_full_size(const analysis::Boxes& boxes,
                           const std::vector<SmallLandmarks>& landmarks, cv::Size small,
                           cv::Size large);

struct MouthCheck {
  int g_mnet_in_img_height = 24;
  int g_mnet_in_img_width = 24;
  int g_minimum_mouth_dim_for_mouth_detection = 18;
  double g_side_to_mouth_width_ratio_for_mouth_detection = 0.1;
  double threshold_for_mouth_detection = 0.85;
  int interpolation_for_pre_mnet = 0;
};

// One flag per face: 1 mouth visible, 0 covered. Full-face-only mode gives
// all 1 (it wins over eyes-only), eyes-only all 0; otherwise the mouth network
// scores a crop around the mouth corners of `landmarks` (in pixels of `image`)
// and a score at or above the threshold gives 1. A mouth too narrow to crop
// gives 0 and takes no score.
std::vector<int> mouth_flags(CascadeNets& nets, const cv::Mat& image,
                             const std::vector<FullLandmarks>& landmarks, bool full_face_only,
                             bool eyes_only, const MouthCheck& check);

}  // namespace quorvane::detection
