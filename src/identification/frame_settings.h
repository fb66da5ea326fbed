#pragma once

// What one embedding packet's processing starts from: the per-face entries
// with their starting values, and the frame's settings, all read from one
// snapshot of the live settings so a change made meanwhile never reaches half
// of a frame.

#include <optional>
#include <vector>

#include "pipeline/annotation_records.h"
#include "pipeline/records.h"
#include "runtime/settings_store.h"

namespace quorvane::identification {

// The size and window limits of one camera, in pixels of the display-size
// frame, already whole numbers (truncated toward zero). The window edges are
// exclusive: a box must lie strictly inside min and strictly below max - 1.
struct BoxLimits {
  double min_bbox_width_abs = 0;
  double max_bbox_width_abs = 0;
  double min_bbox_height_abs = 0;
  double max_bbox_height_abs = 0;
  double min_bbox_window_x_abs = 0;
  double max_bbox_window_x_abs = 0;
  double min_bbox_window_y_abs = 0;
  double max_bbox_window_y_abs = 0;
};

// The 28 limits of the dimension tests.
struct DimensionLimits {
  BoxLimits mono_cam;
  BoxLimits stereo_left_cam;
  // Its x window lies in the right half: the stored edges plus half the width.
  BoxLimits stereo_right_cam;
  // Taken as stored.
  double stereo_cam_max_delta_bbox_width_percent = 0;
  double stereo_cam_max_delta_bbox_height_percent = 0;
  double stereo_cam_min_delta_face_angle = 0;
  double stereo_cam_max_delta_face_angle = 0;
};

struct FrameSettings {
  bool is_in_verification_mode = false;  // wnsqw
  bool video_streaming_enabled = false;  // qcviq
  // Only for mono and stereo camera frames with faces.
  std::optional<DimensionLimits> limits;
};

// Throws std::invalid_argument when a per-face list of the packet does not
// hold one entry per face, so no later step reads past a list.
void check_packet(const pipeline::EmbeddingPacket& packet);

// One entry per face, in packet order: UNREGISTERED, the refreshed flag, 0.0,
// not passed, isEnet when the mouth is covered (flag 0), the landmarks.
std::vector<pipeline::FaceIdentification> starting_entries(const pipeline::EmbeddingPacket& packet);

// Reads the limits from `settings` (a snapshot); throws naming the key when
// one is missing or not a number.
DimensionLimits read_dimension_limits(const runtime::Value& settings, int large_img_width);

FrameSettings read_frame_settings(const runtime::Value& settings,
                                  const pipeline::EmbeddingPacket& packet);

}  // namespace quorvane::identification
