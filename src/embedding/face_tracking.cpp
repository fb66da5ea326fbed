/*
 * Carries face state from one camera packet to the next and chooses which faces need a fresh
 * embedding. keep_for_tracking copies, out of an outgoing packet, the per-face lists and the
 * detection fields that tracking reads. track_faces later matches the next packet's detection-size
 * boxes against those by overlap, and copies each matched face's embeddings, network and reuse
 * count into the current lists. select_faces then reads those lists to pick the indices to embed,
 * so track_faces must run before select_faces on the same packet, and the current per-face lists
 * must already hold one entry per box.
 */
#include "embedding/face_tracking.h"

#include <algorithm>

#include "analysis/box_matching.h"
#include "analysis/box_rows.h"
#include "quorvane/constants.h"

namespace quorvane::embedding {

// No image is copied, so the kept packet stays small between frames; the per-face lists keep their
// positions, which is what ties them to the copied boxes.
PreviousCameraPacket keep_for_tracking(const pipeline::EmbeddingPacket& packet) {
  pipeline::EmbeddingPacket kept;
  kept.var_current_image_first_time_embedding_list =
      packet.var_current_image_first_time_embedding_list;
  kept.var_current_image_second_time_embedding_list =
      packet.var_current_image_second_time_embedding_list;
  kept.var_current_image_no_of_time_bboxes_reused_list =
      packet.var_current_image_no_of_time_bboxes_reused_list;
  kept.var_current_image_bboxes_is_refreshed_list =
      packet.var_current_image_bboxes_is_refreshed_list;
  kept.var_current_image_embedding_network_list = packet.var_current_image_embedding_network_list;
  const pipeline::DetectionPacket& d = packet.detection;
  pipeline::DetectionPacket& k = kept.detection;
  k.this_small_RBG_img_shape = d.this_small_RBG_img_shape;
  k.this_large_RBG_img_shape = d.this_large_RBG_img_shape;
  k.this_imgType = d.this_imgType;
  k.num_bbox_right_b4_EF_net_this_sample = d.num_bbox_right_b4_EF_net_this_sample;
  k.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf =
      d.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf;
  k.mouth_detection_int_list = d.mouth_detection_int_list;
  return {std::move(kept)};
}

// An empty flag list gives false.
bool one_or_more_mouth_is_missing(const std::vector<int>& mouth_flags) {
  return std::find(mouth_flags.begin(), mouth_flags.end(), 0) != mouth_flags.end();
}

void track_faces(const PreviousCameraPacket& previous, pipeline::EmbeddingPacket& current,
                 bool mouth_coverage_changed, const std::string& current_network,
                 const TrackingLimits& limits) {
  const pipeline::EmbeddingPacket& p = previous.packet;
  const auto& previous_boxes = p.detection.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf;
  // With no previous boxes, every current face keeps its initial state.
  if (previous_boxes.empty()) return;
  // As used below, this holds one entry per current box: the index of its matching previous box,
  // or a negative value for none.
  const std::vector<int> match_idx_list = analysis::get_match_idx_of_previous_to_current_image(
      analysis::boxes_of_rows(previous_boxes),
      analysis::boxes_of_rows(current.detection.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf),
      limits.same_face_IOU_threshold);

  auto& first = current.var_current_image_first_time_embedding_list;
  auto& second = current.var_current_image_second_time_embedding_list;
  auto& count = current.var_current_image_no_of_time_bboxes_reused_list;
  auto& network = current.var_current_image_embedding_network_list;
  // first, second, count and network are written unchecked at i, so they must be at least as long
  // as the match list; the previous lists are read with at() and throw on a match past their end.
  for (std::size_t i = 0; i < match_idx_list.size(); ++i) {
    const int m = match_idx_list[i];
    if (m < 0) continue;
    const auto mu = static_cast<std::size_t>(m);
    const auto& previous_network = p.var_current_image_embedding_network_list.at(mu);
    // A previous face with no network recorded is accepted; only a different recorded network is
    // refused.
    if (previous_network && *previous_network != current_network) continue;
    if (mouth_coverage_changed) continue;  // count 0, nothing kept: its initial state

    first[i] = p.var_current_image_first_time_embedding_list.at(mu);
    second[i] = p.var_current_image_second_time_embedding_list.at(mu);
    network[i] = previous_network;
    const int r = p.var_current_image_no_of_time_bboxes_reused_list.at(mu);
    // With the limit 4, a previous count of 0 to 4 becomes 1 to 5, and a previous count of 5 is
    // re-anchored to 0.
    if (r <= limits.max_reuse_embedding_count) {
      count[i] = r + 1;
    } else {
      // Re-anchoring: the running embedding becomes the kept one.
      count[i] = 0;
      first[i] = second[i];
      // With second cleared, select_faces picks this face again for a new embedding on camera
      // images.
      second[i] = std::nullopt;
    }
  }
}

std::vector<int> select_faces(const pipeline::EmbeddingPacket& current, bool use_smart_detection) {
  const int type = current.detection.this_imgType;
  const int n = current.detection.num_bbox_right_b4_EF_net_this_sample;
  const bool verification = is_verification_image(type);
  const bool id_creation = is_id_creation_image(type);
  std::vector<int> selected_index_list;
  // Tracking-based selection applies to camera images only. Verification and enrolment images take
  // their own branches whatever use_smart_detection says, and a camera image with it off selects
  // nothing.
  if (use_smart_detection && !verification && !id_creation) {
    for (int i = 0; i < n; ++i)
      if (!current.var_current_image_second_time_embedding_list.at(static_cast<std::size_t>(i)))
        selected_index_list.push_back(i);
  } else if (verification) {
    for (int i = 0; i < n; ++i) selected_index_list.push_back(i);
  } else if (id_creation) {
    // Starts at index 0 with area 0 and replaces only on a strictly larger area, so the earliest
    // of equal boxes wins, and index 0 is kept when no area exceeds zero.
    int selected_bbox_idx = 0;
    double selected_bbox_area = 0;
    const auto& boxes = current.detection.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf;
    for (int i = 0; i < n; ++i) {
      const auto& box = boxes.at(static_cast<std::size_t>(i));
      const double this_bbox_area = (box[2] - box[0]) * (box[3] - box[1]);
      if (this_bbox_area > selected_bbox_area) {
        selected_bbox_idx = i;
        selected_bbox_area = this_bbox_area;
      }
    }
    selected_index_list.push_back(selected_bbox_idx);
  }
  return selected_index_list;
}

}  // namespace quorvane::embedding
