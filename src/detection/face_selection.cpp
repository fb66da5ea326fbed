/*
 * Post-cascade steps on the face lists: select_faces trims boxes and landmarks in place,
 * to_full_size maps faces from detection to display pixels, and mouth_flags decides per face
 * whether the mouth is seen, running the mouth network once over all crops. Each keeps row i of
 * its lists for face i, and find_faces calls them in this order, so the later two see only the
 * chosen faces.
 */
#include "detection/face_selection.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "imaging/mouth_squares.h"
#include "quorvane/constants.h"

namespace quorvane::detection {

namespace {

// Width times height in the box's own units with no +1, so a box with zero width gives zero area.
double area(const analysis::Box& b) {
  return (b.x2 - b.x1) * (b.y2 - b.y1);
}

}  // namespace

void select_faces(analysis::Boxes& boxes, std::vector<SmallLandmarks>& landmarks, int imgType,
                  int ori_img_width, int limit) {
  const std::size_t n = boxes.size();
  if (n <= 1) return;
  std::vector<std::size_t> picked;
  if (imgType == eImageType_STEREO) {
    double largest_left_bbox_area = 0, largest_right_bbox_area = 0;
    long largest_left_bbox_index = -1, largest_right_bbox_index = -1;
    for (std::size_t i = 0; i < n; ++i) {
      // The half goes by box centre: with ori_img_width 320, a box from 100 to 180 has centre 140,
      // below 160, and counts as left, while a centre of exactly 160 counts as right.
      const bool left = (boxes[i].x1 + boxes[i].x2) / 2 < ori_img_width / 2.0;
      double& largest = left ? largest_left_bbox_area : largest_right_bbox_area;
      long& index = left ? largest_left_bbox_index : largest_right_bbox_index;
      // Strictly greater, so the earliest of equal areas stays, and a half whose boxes all have
      // zero area yields no pick.
      if (area(boxes[i]) > largest) {
        largest = area(boxes[i]);
        index = static_cast<long>(i);
      }
    }
    // Left is pushed first, so the kept order is left face, then right face.
    if (largest_left_bbox_index != -1) picked.push_back(largest_left_bbox_index);
    if (largest_right_bbox_index != -1) picked.push_back(largest_right_bbox_index);
  } else {
    picked.resize(n);
    std::iota(picked.begin(), picked.end(), 0);
    // A negative limit keeps every face and a limit of 0 keeps none; stable_sort keeps detection
    // order among equal areas, so areas 50, 80, 50 with limit 2 keep the 80, then the first 50.
    if (limit >= 0 && n > static_cast<std::size_t>(limit)) {
      std::stable_sort(picked.begin(), picked.end(), [&](std::size_t a, std::size_t b) {
        return area(boxes[a]) > area(boxes[b]);
      });
      picked.resize(static_cast<std::size_t>(limit));
    }
  }
  analysis::Boxes kept_boxes;
  std::vector<SmallLandmarks> kept_landmarks;
  for (std::size_t i : picked) {
    kept_boxes.push_back(boxes[i]);
    if (i < landmarks.size()) kept_landmarks.push_back(landmarks[i]);
  }
  boxes = std::move(kept_boxes);
  landmarks = std::move(kept_landmarks);
}

FullSizeFaces to_full_size(const analysis::Boxes& boxes,
                           const std::vector<SmallLandmarks>& landmarks, cv::Size small,
                           cv::Size large) {
  FullSizeFaces out;
  if (boxes.empty()) return out;
  // Example: detection 320x240 and display 640x480 give a ratio of 0.5, so an x1 of 10.7 becomes
  // trunc(21.4) = 21, while a landmark at 10.7 stays 21.4.
  const double w_reduced_ratio = static_cast<double>(small.width) / large.width;
  const double h_reduced_ratio = static_cast<double>(small.height) / large.height;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const analysis::Box& b = boxes[i];
    out.boxes.push_back({std::trunc(b.x1 / w_reduced_ratio), std::trunc(b.y1 / h_reduced_ratio),
                         std::trunc(b.x2 / w_reduced_ratio), std::trunc(b.y2 / h_reduced_ratio),
                         b.score});
    FullLandmarks points{};
    if (i < landmarks.size())
      for (int p = 0; p < 5; ++p) {
        // Entries 0 to 4 are x values and scale by the width ratio; entries 5 to 9 are y values
        // and scale by the height ratio.
        points[p] = landmarks[i][p] / w_reduced_ratio;
        points[5 + p] = landmarks[i][5 + p] / h_reduced_ratio;
      }
    out.landmarks.push_back(points);
  }
  return out;
}

std::vector<int> mouth_flags(CascadeNets& nets, const cv::Mat& image,
                             const std::vector<FullLandmarks>& landmarks, bool full_face_only,
                             bool eyes_only, const MouthCheck& check) {
  const std::size_t n = landmarks.size();
  if (n == 0) return {};
  // Full-face-only is checked before eyes-only, so it wins when both are on, and neither mode runs
  // the network.
  if (full_face_only) return std::vector<int>(n, 1);
  if (eyes_only) return std::vector<int>(n, 0);
  std::vector<cv::Mat> crops;
  bool any = false;
  for (const FullLandmarks& keypoints : landmarks) {
    // Keypoints 3 and 8 are x and y of the fourth point, 4 and 9 of the fifth; they are truncated
    // to whole pixels before the crop is cut.
    crops.push_back(imaging::get_square_mouth_images_from_keypoints(
        image, std::trunc(keypoints[3]), std::trunc(keypoints[8]), std::trunc(keypoints[4]),
        std::trunc(keypoints[9]), check.g_mnet_in_img_width, check.g_mnet_in_img_height,
        check.g_side_to_mouth_width_ratio_for_mouth_detection,
        check.g_minimum_mouth_dim_for_mouth_detection, check.interpolation_for_pre_mnet));
    any = any || !crops.back().empty();
  }
  std::vector<int> flags(n, 0);
  // When every crop is empty the network is not run and all flags stay 0.
  if (!any) return flags;
  const cv::Mat conf =
      nets.mouth(image_batch_feed(crops, check.g_mnet_in_img_height, check.g_mnet_in_img_width));
  const float t = static_cast<float>(check.threshold_for_mouth_detection);
  for (std::size_t i = 0; i < n; ++i)
    // A mouth too narrow to crop is not scored: a black crop says nothing of it.
    flags[i] = !crops[i].empty() && conf.at<float>(static_cast<int>(i), 1) >= t ? 1 : 0;
  return flags;
}

}  // namespace quorvane::detection
