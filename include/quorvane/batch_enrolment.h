#pragma once

// Offline enrolment of a face-ID folder, callable by the host while the
// service is not running: one sub-folder of images per face ID; the IDs whose
// images changed since the last call are enrolled with the combined graph
// (pmef.dat in the module folder), and each one's sample picture and four
// embeddings are returned for the host to keep. An encrypted image identity
// cache, under this board's device key, remembers what was enrolled.

#include <cstdint>
#include <string>
#include <vector>

#include "quorvane/export.h"
#include "quorvane/good_image_selection.h"
#include "quorvane/run.h"

namespace quorvane {

struct BatchEnrolmentRequest {
  // Part of every image identity text: another version enrols every ID again.
  std::string brain_version_str;
  std::string faceids_images_root_folder_pathname;
  // Read when it exists; rewritten when an ID was enrolled.
  std::string cached_img_files_hashs_file_pathname;
  // Images without a usable face go to "failed_to_detect_proper_face_images",
  // images of another person to "different_person", beside them.
  bool need_to_move_rejected_face_images = true;
  // Grey image files are read as colour; otherwise they count as failed.
  bool include_BW_images = false;
  // The same-person confidence the kept images of an ID must reach.
  double same_id_minimum_conf_percentage = 95.0;
};

// One enrolled face ID: its best image's sample picture (square, 8-bit,
// rows x columns x 3 in blue, green, red order) and its four embeddings.
struct EnrolledFaceId {
  std::string id;
  int sample_width = 0;
  int sample_height = 0;
  std::vector<std::uint8_t> best_image_BGR_uint8;
  EmbeddingRow best_image_heavy_enet_embedding;
  EmbeddingRow best_image_heavy_fnet_embedding;
  EmbeddingRow best_image_lite_enet_embedding;
  EmbeddingRow best_image_lite_fnet_embedding;
};

struct BatchEnrolment {
  // In the order the IDs were examined; empty when none was enrolled.
  std::vector<EnrolledFaceId> new_ids;
  // The information lines of the call, in order.
  std::vector<std::string> info_lines;
  // Why the call ended before the IDs were examined (no device key, a model
  // or graph that lacks a network, a graph that fails); empty otherwise.
  std::string error;
};

// The module folder and the key derivation's salt come from `setup`; its
// camera and GPIO fields are not used. Never throws.
QV_API BatchEnrolment get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(
    const BatchEnrolmentRequest& request, const HostSetup& setup = {});

}  // namespace quorvane
