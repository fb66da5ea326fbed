#pragma once

// Enrolment inside the identification worker: ID-creation packets are
// gathered per face ID; once all images of a face ID are back, the images
// without one usable face, with a covered mouth, outside the pose limits or
// of a different person are dropped, the most typical remaining image gives
// the stored rows and the sample, the store is saved, and the dropped images
// move into the ID folder's "rejected" sub-folder.

#include <optional>
#include <string>
#include <vector>

#include "identification/worker_state.h"
#include "pipeline/records.h"

namespace quorvane::identification {

// Gathers one ID-creation packet and enrols its face ID when the packet is
// the last of its images. The face ID's records go once it is enrolled.
void take_id_creation_packet(const IdentificationWorkerArgs& args, WorkerState& state,
                             const pipeline::EmbeddingPacket& packet);

// Gives up, with one line each, the face IDs whose next image has not come
// within the enrolment wait limit.
void give_up_stalled_enrolments(const IdentificationWorkerArgs& args, WorkerState& state);

// The retained images of the face ID being enrolled, index-aligned: row i of
// each matrix (N x 128, CV_64F) and entry i of each list belong to image i.
struct WorkingSet {
  cv::Mat working_heavy_enet_embedding_np;
  cv::Mat working_heavy_fnet_embedding_np;
  cv::Mat working_lite_enet_embedding_np;
  cv::Mat working_lite_fnet_embedding_np;
  std::vector<pipeline::Bytes> working_large_RBG_img_bytes_list;
  std::vector<std::string> working_image_file_hash_list;
  std::vector<std::string> working_image_file_pathname_list;
  std::vector<pipeline::BoxRow> working_bbox_large_abs_minXminYmaxXmaxY_conf_list;
  std::vector<pipeline::LandmarkRow> working_bbox_large_abs_landmarks_list;
  std::vector<int> working_mouth_detection_int_list;

  int size() const { return static_cast<int>(working_mouth_detection_int_list.size()); }
  // Removes image i from the four matrices and the six lists at once.
  void remove(int i);
};

struct PoseLimits {
  double max_up_percent_for_registration;
  double max_down_percent_for_registration;
  double max_LR_angle_for_registration;
  double max_tilt_deg_for_registration;
};

// The first pose limit the face breaks, as its diagnostic text ("up
// UD_percentage: 20"), or nothing when it keeps all four.
std::optional<std::string> pose_failure(const pipeline::BoxRow& box,
                                        const pipeline::LandmarkRow& landmarks,
                                        const PoseLimits& limits);

}  // namespace quorvane::identification
