#pragma once

// Face tracking between camera frames and the choice of the faces that get a
// new embedding. A face has no identity of its own: its state lives in the
// previous camera packet's lists at the position of its box.

#include <optional>
#include <string>
#include <vector>

#include "pipeline/records.h"

namespace quorvane::embedding {

// What tracking reads of the last camera packet: its per-face lists, boxes,
// mouth flags, image type and detection-image shape (no image).
struct PreviousCameraPacket {
  pipeline::EmbeddingPacket packet;
};

// The tracked part of `packet`, sharing nothing with it.
PreviousCameraPacket keep_for_tracking(const pipeline::EmbeddingPacket& packet);

// Whether some face's mouth is covered (a flag of 0).
bool one_or_more_mouth_is_missing(const std::vector<int>& mouth_flags);

struct TrackingLimits {
  double same_face_IOU_threshold = 0.6;
  int max_reuse_embedding_count = 4;
};

// Takes over the first-time and second-time embeddings, reuse count and
// network of each current face's match in `previous` (boxes overlapping
// strictly above the threshold). A match whose count is over the limit is
// re-anchored: its running embedding becomes the kept one. A matched face is
// started afresh instead when `mouth_coverage_changed`, or when its embedding
// came from another network than `current_network` (a comparison across
// networks would mean nothing). Writes the per-face lists of `current`.
void track_faces(const PreviousCameraPacket& previous, pipeline::EmbeddingPacket& current,
                 bool mouth_coverage_changed, const std::string& current_network,
                 const TrackingLimits& limits);

// Camera images (with tracking on): every face without a running embedding;
// verification images: every face; enrolment images: the face of the largest
// detection-size box (the earliest of equals); otherwise none.
std::vector<int> select_faces(const pipeline::EmbeddingPacket& current, bool use_smart_detection);

}  // namespace quorvane::embedding
