/*
 * Reads and checks what the identification worker needs for each frame. check_packet verifies that
 * every per-face list in an embedding packet matches the face count. starting_entries gives each
 * face an entry that starts as unregistered, with zero confidence and a failed dimension check.
 * read_frame_settings takes the mode flags from the settings snapshot and, for camera frames with
 * faces, the box limits as well. A missing setting throws std::out_of_range and a non-numeric one
 * throws std::invalid_argument, so a malformed setting surfaces as an exception and not as a
 * default.
 */
#include "identification/frame_settings.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"

namespace quorvane::identification {

namespace {

// A missing key throws with the key's name instead of yielding a null value.
const runtime::Value& member(const runtime::Value& settings, const char* key) {
  const auto it = settings.find(key);
  if (it == settings.end())
    throw std::out_of_range(std::string("the setting ") + key + " is missing");
  return *it;
}

// A boolean or string stored under a numeric key is refused here rather than converted.
double number(const runtime::Value& settings, const char* key) {
  const runtime::Value& value = member(settings, key);
  if (!value.is_number())
    throw std::invalid_argument(std::string("the setting ") + key + " is not a number");
  return value.get<double>();
}

// A stored limit as a whole number of pixels; `shift` moves a right-camera
// edge into the right half before the fraction is dropped.
double whole(const runtime::Value& settings, const char* key, double shift = 0.0) {
  // Shifting before truncating keeps the half pixel. A stored 10.7 with a shift of 320.5 gives
  // trunc(331.2) = 331, while truncating 10.7 first would give 10 + 320.5 = 330.5.
  return std::trunc(number(settings, key) + shift);
}

// `keys` must list width min/max, height min/max, window x min/max and window y min/max, in that
// order. Only the two x window edges get `x_shift`.
BoxLimits box_limits(const runtime::Value& s, const char* const (&keys)[8], double x_shift) {
  BoxLimits l;
  l.min_bbox_width_abs = whole(s, keys[0]);
  l.max_bbox_width_abs = whole(s, keys[1]);
  l.min_bbox_height_abs = whole(s, keys[2]);
  l.max_bbox_height_abs = whole(s, keys[3]);
  l.min_bbox_window_x_abs = whole(s, keys[4], x_shift);
  l.max_bbox_window_x_abs = whole(s, keys[5], x_shift);
  l.min_bbox_window_y_abs = whole(s, keys[6]);
  l.max_bbox_window_y_abs = whole(s, keys[7]);
  return l;
}

// The message gives both counts, for example "holds 3 boxes for 2 faces".
void require_size(std::size_t size, std::size_t n, const char* what) {
  if (size != n)
    throw std::invalid_argument(std::string("the embedding packet holds ") + std::to_string(size) +
                                " " + what + " for " + std::to_string(n) + " faces");
}

// A list that the embedding worker fills only for some image types: empty or
// one entry per face.
void require_size_or_empty(std::size_t size, std::size_t n, const char* what) {
  if (size != 0) require_size(size, n, what);
}

}  // namespace

void check_packet(const pipeline::EmbeddingPacket& packet) {
  const pipeline::DetectionPacket& d = packet.detection;
  // The count is checked before the cast below, where a negative int would wrap to a huge size_t.
  if (d.num_bbox_right_b4_EF_net_this_sample < 0)
    throw std::invalid_argument("the embedding packet holds a negative number of faces");
  const auto n = static_cast<std::size_t>(d.num_bbox_right_b4_EF_net_this_sample);
  // The four lists that every image type carries must match the count exactly. The embedding lists
  // that follow may also be empty.
  require_size(d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf.size(), n, "boxes");
  require_size(d.this_sample_large_abs_landmarks.size(), n, "landmark rows");
  require_size(d.mouth_detection_int_list.size(), n, "mouth flags");
  require_size(packet.var_current_image_bboxes_is_refreshed_list.size(), n, "refreshed flags");
  require_size_or_empty(packet.var_current_image_first_time_embedding_list.size(), n,
                        "first embeddings");
  require_size_or_empty(packet.var_current_image_second_time_embedding_list.size(), n,
                        "averaged embeddings");
  require_size_or_empty(packet.var_current_image_embedding_network_list.size(), n,
                        "embedding networks");
  require_size_or_empty(packet.heavy_enet_embeddings_for_ver_and_id_image_type_list.size(), n,
                        "heavy eye-region embeddings");
  require_size_or_empty(packet.heavy_fnet_embeddings_for_ver_and_id_image_type_list.size(), n,
                        "heavy full-face embeddings");
  require_size_or_empty(packet.lite_enet_embeddings_for_ver_and_id_image_type_list.size(), n,
                        "lite eye-region embeddings");
  require_size_or_empty(packet.lite_fnet_embeddings_for_ver_and_id_image_type_list.size(), n,
                        "lite full-face embeddings");
}

std::vector<pipeline::FaceIdentification> starting_entries(
    const pipeline::EmbeddingPacket& packet) {
  const pipeline::DetectionPacket& d = packet.detection;
  std::vector<pipeline::FaceIdentification> entries;
  entries.reserve(static_cast<std::size_t>(d.num_bbox_right_b4_EF_net_this_sample));
  // at() throws std::out_of_range for a list shorter than the count, which check_packet refuses
  // beforehand.
  for (int i = 0; i < d.num_bbox_right_b4_EF_net_this_sample; ++i) {
    const auto k = static_cast<std::size_t>(i);
    pipeline::FaceIdentification entry;
    entry.faceID = std::string(SPECIAL_KEY_FOR_UNREGISTERED);
    entry.isRefreshed = packet.var_current_image_bboxes_is_refreshed_list.at(k);
    entry.confPercent = 0.0;
    entry.dimCheckResult = false;
    // Only a mouth flag of exactly 0 sets isEnet; any other value, not just 1, leaves it false.
    entry.isEnet = d.mouth_detection_int_list.at(k) == 0;
    entry.landmarks = d.this_sample_large_abs_landmarks.at(k);
    entries.push_back(std::move(entry));
  }
  return entries;
}

DimensionLimits read_dimension_limits(const runtime::Value& s, int large_img_width) {
  namespace key = pipeline::key;
  // Each table lists its keys in the order box_limits reads them.
  static constexpr const char* mono[8] = {key::mono_min_bbox_width,  key::mono_max_bbox_width,
                                          key::mono_min_bbox_height, key::mono_max_bbox_height,
                                          key::mono_min_window_x,    key::mono_max_window_x,
                                          key::mono_min_window_y,    key::mono_max_window_y};
  static constexpr const char* left[8] = {
      key::stereo_left_min_bbox_width,  key::stereo_left_max_bbox_width,
      key::stereo_left_min_bbox_height, key::stereo_left_max_bbox_height,
      key::stereo_left_min_window_x,    key::stereo_left_max_window_x,
      key::stereo_left_min_window_y,    key::stereo_left_max_window_y};
  static constexpr const char* right[8] = {
      key::stereo_right_min_bbox_width,  key::stereo_right_max_bbox_width,
      key::stereo_right_min_bbox_height, key::stereo_right_max_bbox_height,
      key::stereo_right_min_window_x,    key::stereo_right_max_window_x,
      key::stereo_right_min_window_y,    key::stereo_right_max_window_y};
  DimensionLimits limits;
  limits.mono_cam = box_limits(s, mono, 0.0);
  limits.stereo_left_cam = box_limits(s, left, 0.0);
  // Half of an odd width keeps its fraction: 641 moves the edges by 320.5.
  limits.stereo_right_cam = box_limits(s, right, large_img_width / 2.0);
  // The delta limits are kept as stored, without the truncation the pixel limits get.
  limits.stereo_cam_max_delta_bbox_width_percent =
      number(s, key::stereo_max_delta_bbox_width_percent);
  limits.stereo_cam_max_delta_bbox_height_percent =
      number(s, key::stereo_max_delta_bbox_height_percent);
  limits.stereo_cam_min_delta_face_angle = number(s, key::stereo_min_delta_face_angle);
  limits.stereo_cam_max_delta_face_angle = number(s, key::stereo_max_delta_face_angle);
  return limits;
}

FrameSettings read_frame_settings(const runtime::Value& settings,
                                  const pipeline::EmbeddingPacket& packet) {
  const pipeline::DetectionPacket& d = packet.detection;
  FrameSettings frame;
  // Both flags are read for every frame, so a missing mode key throws even for a frame with no
  // faces.
  frame.is_in_verification_mode =
      runtime::truthy(member(settings, pipeline::key::verification_server_mode));
  frame.video_streaming_enabled =
      runtime::truthy(member(settings, pipeline::key::video_streaming_enabled));
  // The limits are read only for camera frames with at least one face; otherwise frame.limits
  // keeps its default. A broken limit setting therefore does not stop frames that have no faces.
  // The width passed is the second entry of the image shape.
  if (d.num_bbox_right_b4_EF_net_this_sample > 0 && is_camera_image(d.this_imgType))
    frame.limits = read_dimension_limits(settings, d.this_large_RBG_img_shape[1]);
  return frame;
}

}  // namespace quorvane::identification
