#pragma once

// Enrolment inside the identification worker: ID-creation packets are
// gathered per face ID; once all images of a face ID are back, the images
// without one usable face, with a covered mouth, outside the pose limits or
// of a different person are dropped, the most typical remaining image gives
// the stored rows and the sample, the store is saved, and the dropped images
// move into the ID folder's "rejected" sub-folder. An image that the
// networks could not examine (in detection or embedding) is not judged: it
// stays in the ID folder and out of the identity list. A face ID's entry in
// the store changes only at a start where all its images were examined.
// Until then a stored face ID is left as it is and none of its images moves;
// a new one is not stored, and only its images dropped each on its own (no
// usable face, a covered mouth, the pose) move.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "identification/face_identification.h"
#include "identification/known_id_store.h"
#include "identification/worker_state.h"
#include "pipeline/records.h"

namespace quorvane::identification {

struct PoseLimits {
  double max_up_percent_for_registration;
  double max_down_percent_for_registration;  // a signed limit
  double max_LR_angle_for_registration;
  double max_tilt_deg_for_registration;
};

// How the stored sample is cut from the chosen image: margins as ratios of
// the face box, then scaled to img_dim pixels square.
struct SampleCrop {
  double id_sample_image_top_margin_ratio;
  double id_sample_image_btm_margin_ratio;
  double id_sample_image_leftRight_margin_ratio;
  int id_sample_image_img_dim;
};

// What enrolment reads besides the worker's state.
struct EnrolmentArgs {
  runtime::Queue<std::string>& q_info_msg;
  runtime::Clock& clock;  // the arrival of each image
  std::chrono::nanoseconds enrolment_image_wait_limit;
  StatisticsDicts statistics;  // of the different-person filter
  PoseLimits pose_limits;
  SampleCrop sample_crop;
  bool need_to_move_rejected_face_images;
  // Rejected images move only out of an ID folder of this folder.
  std::optional<std::string> faceids_images_root_folder_pathname;
};

// Gathers one ID-creation packet and enrols its face ID when the packet is
// the last of its images, saving the store through `files`. The face ID's
// records go once it is enrolled.
void take_id_creation_packet(const EnrolmentArgs& args, const StoreFiles& files, WorkerState& state,
                             const pipeline::EmbeddingPacket& packet);

// Enrols every face ID all of whose images are back but for those that could
// not be read again to be sent.
void finish_complete_enrolments(const EnrolmentArgs& args, const StoreFiles& files,
                                WorkerState& state);

// Gives up, with one line each, the face IDs whose next image has not come
// within the enrolment wait limit and none of whose images is in flight
// (FolderSyncState): an image waiting on a queue or inside a worker, however
// busy the pipeline, is no sign of a stall. Their images not yet sent are
// not sent. A face ID whose images have been on their way longer than the
// wait limit is told once, with how many of them.
void give_up_stalled_enrolments(const EnrolmentArgs& args, WorkerState& state);

// The first pose limit the face breaks, as its diagnostic text ("up
// UD_percentage: 20"), or nothing when it keeps all four.
std::optional<std::string> pose_failure(const pipeline::BoxRow& box,
                                        const pipeline::LandmarkRow& landmarks,
                                        const PoseLimits& limits);

}  // namespace quorvane::identification
