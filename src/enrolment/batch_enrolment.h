#pragma once

// The offline batch enrolment of a face-ID folder (one sub-folder of images
// per ID): the IDs whose images changed since the last call, by their image
// identity lists against the encrypted image identity cache, are enrolled in
// one session of the combined graph, and each one's best sample and four
// embeddings are returned. The cache is rewritten once, at the end, when an
// ID was enrolled.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/same_person_confidence.h"
#include "crypto/bytes.h"
#include "crypto/cipher.h"
#include "enrolment/best_image_selection.h"
#include "enrolment/enrolment_model.h"
#include "runtime/cells.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::enrolment {

struct BatchEnrolmentArgs {
  std::string brain_version_str;
  std::string faceids_images_root_folder_pathname;
  std::string cached_img_files_hashs_file_pathname;
  bool need_to_move_rejected_face_images = true;
  runtime::Queue<std::string>& q_info_msg;
  const crypto::cAES_CBC_PKCS7& AES_CBC_PKCS7;
  const crypto::Bytes& password_bytes;
  const crypto::Bytes& device_IV_bytes;
  // Set to SYS_MODE_ERROR_OCCURRED_INT when the cache cannot be written.
  runtime::ModeCell& mode_value;
  const runtime::Value& DEC_g_PROMEF_settings_dict;
  double same_id_minimum_conf_percentage = 0.0;
  const analysis::StatisticsDict& g_model_inter_mean_dict;
  const analysis::StatisticsDict& g_model_inter_stdev_dict;
  const analysis::StatisticsDict& g_model_intra_mean_dict;
  const analysis::StatisticsDict& g_model_intra_stdev_dict;
  // Opens the combined graph file (analysis::open_graph_session).
  GraphOpener open_graph;
  // The embedder of one image in the open model's session; the cascade and
  // crop settings are its business.
  std::function<ImageEmbedder(const EnrolmentModel&)> make_embedder;
};

// The enrolled IDs in the order they were examined.
using NewIds = std::vector<std::pair<std::string, EnrolmentRecord>>;

// Nothing when no ID was enrolled. An ID without image files is passed over
// silently; one whose images give no good face, or whose folder cannot be
// read, gets its line and keeps its cached list, and the others go on.
// Throws, before any file is read, when the model dictionary lacks a key or
// the graph lacks a tensor, and whatever the embedder throws (the graph
// session is closed and the cache left as it was).
std::optional<NewIds> get_new_faces_embeddings_flexibleInputSizePnet_from_images_folder_not_used(
    const BatchEnrolmentArgs& args);

}  // namespace quorvane::enrolment
