/*
 * Turns one image into its faces: the candidate, refine and output stages run in turn, each only
 * when the one before left boxes, then the survivors are trimmed by select_faces, mapped to
 * display pixels and given mouth flags. open_detection_nets builds the networks for one detection
 * size together with the pyramid scales they were opened for, so find_faces has to get the nets
 * and scales of the same call. The cascade settings fix thresholds and interpolations, while the
 * settings snapshot supplies the per-image face choices.
 */
#include "detection/face_finding.h"

#include <algorithm>
#include <string>

#include "detection/cascade_stages.h"
#include "detection/face_selection.h"
#include "detection/setting_reads.h"
#include "pipeline/model_keys.h"
#include "pipeline/setting_keys.h"

namespace quorvane::detection {

namespace {

namespace key = pipeline::key;

CascadeTensorNames tensor_names(const runtime::Value& mono) {
  return pipeline::read_cascade_node_names(
      [&mono](const char* key) { return mono.at(key).get<std::string>(); });
}

// Copies the cascade's landmark row into a ten-wide row; any places past the source row's length
// stay zero.
FullLandmarks widened(const SmallLandmarks& l) {
  FullLandmarks wide{};
  std::copy(l.begin(), l.end(), wide.begin());
  return wide;
}

pipeline::BoxRow box_row(const analysis::Box& b) {
  return {b.x1, b.y1, b.x2, b.y2, b.score};
}

}  // namespace

DetectionNets open_detection_nets(const runtime::Value& table, const runtime::Value& mono_table,
                                  cv::Size size, const pipeline::CascadeSettings& cascade) {
  DetectionNets d;
  // The number of pyramid scales becomes a size the graph is opened with, so these nets fit only
  // images of this size and this scale list.
  d.scales = pnet_scales(table.at(pipeline::model_key::min_face).get<int>(), size.width,
                         size.height, cascade.scale_factor_for_pNet);
  d.nets = open_cascade(table.at(pipeline::model_key::graph_file).get<std::string>(),
                        tensor_names(mono_table),
                        {size.width, size.height, static_cast<int>(d.scales.size()),
                         cascade.g_mnet_in_img_height, cascade.g_mnet_in_img_width});
  return d;
}

FoundFaces find_faces(CascadeNets& nets, const std::vector<double>& scales,
                      const pipeline::CascadeSettings& cascade, const runtime::Value& settings,
                      const FaceImage& image) {
  const cv::Mat& small = image.small;
  const cv::Mat& large = image.large;
  OutputStageResult faces;
  const analysis::Boxes candidates =
      candidate_stage(nets, small, scales, cascade.stage_1_threshold);
  // With no candidates, faces stays empty and every list of the result comes back empty.
  if (!candidates.empty()) {
    const analysis::Boxes refined = refine_stage(nets, small, candidates, cascade.stage_2_threshold,
                                                 cascade.interpolation_for_pre_rnet);
    if (!refined.empty())
      faces = output_stage(nets, small, large, refined, cascade.stage_3_threshold,
                           cascade.interpolation_for_pre_onet,
                           cascade.g_min_dim_for_o_m_net_b4_switch_to_large_image);
  }
  // The face limit is read only when there are two or more faces, so a limit setting of the wrong
  // kind throws only on such images; fast mode chooses which limit key applies.
  if (faces.boxes.size() > 1) {
    const int limit = required_flag(settings, key::fast_mode)
                          ? required_int(settings, key::max_faces_fast_mode)
                          : required_int(settings, key::max_faces_high_precision_mode);
    select_faces(faces.boxes, faces.landmarks, image.imgType, small.cols, limit);
  }
  const FullSizeFaces full = to_full_size(faces.boxes, faces.landmarks, small.size(), large.size());
  FoundFaces found;
  // Mouth flags are made only when faces exist; eyes-only counts only while full-face-only is off,
  // so full-face-only wins when both are set.
  if (!faces.boxes.empty()) {
    std::vector<FullLandmarks> small_landmarks;
    for (const SmallLandmarks& l : faces.landmarks) small_landmarks.push_back(widened(l));
    const bool on_large = faces.need_to_use_large_image_for_O_and_M_net;
    const MouthCheck check{cascade.g_mnet_in_img_height,
                           cascade.g_mnet_in_img_width,
                           cascade.g_minimum_mouth_dim_for_mouth_detection,
                           cascade.g_side_to_mouth_width_ratio_for_mouth_detection,
                           cascade.threshold_for_mouth_detection,
                           cascade.interpolation_for_pre_mnet};
    // The mouth is cut from the image the output stage cropped from, with
    // landmarks in that image's pixels.
    found.mouths = mouth_flags(
        nets, on_large ? large : small, on_large ? full.landmarks : small_landmarks,
        required_flag(settings, key::full_face_only),
        !required_flag(settings, key::full_face_only) && required_flag(settings, key::eyes_only),
        check);
  }
  // Each face adds one row to every list, detection and display values side by side, so row i
  // stays face i across all four lists and the mouth flags.
  for (std::size_t i = 0; i < faces.boxes.size(); ++i) {
    found.small_boxes.push_back(box_row(faces.boxes[i]));
    found.small_landmarks.push_back(widened(faces.landmarks[i]));
    found.large_boxes.push_back(box_row(full.boxes[i]));
    found.large_landmarks.push_back(full.landmarks[i]);
  }
  return found;
}

}  // namespace quorvane::detection
