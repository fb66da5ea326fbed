/*
 * Verification works in two steps that share one optional reference. A reference packet stores the
 * embeddings of its largest face, or an unexamined reference is refused at once. The next camera
 * frame then uses up that reference and compares each usable face with it, through that face's own
 * network. A reference must therefore be kept before the camera frame it is meant for, and every
 * camera frame clears it.
 */
#include "identification/verification_answers.h"

#include <cmath>
#include <string_view>

#include "analysis/embedding_distance.h"
#include "analysis/same_person_confidence.h"
#include "crypto/base64.h"
#include "identification/frame_outputs.h"
#include "imaging/jpeg.h"
#include "imaging/whole_numbers.h"
#include "quorvane/constants.h"
#include "runtime/debug.h"

namespace quorvane::identification {

namespace {

// Tag for every debug line this file writes.
constexpr std::string_view debug_category = "identification";

// Returns the first box with the strictly greatest area, taken from columns minX, minY, maxX,
// maxY. With areas 4, 9, 9 it returns 1. An empty list, or one where no area is above 0, gives 0.
std::size_t largest_bbox_index(std::span<const pipeline::BoxRow> boxes) {
  std::size_t largest = 0;
  double largest_bbox_area = 0;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const double this_bb_area = (boxes[i][2] - boxes[i][0]) * (boxes[i][3] - boxes[i][1]);
    if (this_bb_area > largest_bbox_area) {
      largest = i;
      largest_bbox_area = this_bb_area;
    }
  }
  return largest;
}

const std::optional<pipeline::Embedding>& at_or_none(
    const std::vector<std::optional<pipeline::Embedding>>& list, std::size_t i) {
  // A list shorter than the box list yields this empty optional instead of reading out of range.
  // Being static, it outlives the returned reference.
  static const std::optional<pipeline::Embedding> none;
  return i < list.size() ? list[i] : none;
}

}  // namespace

void keep_verification_reference(const pipeline::EmbeddingPacket& packet, runtime::Clock& clock,
                                 std::optional<ReferenceImage>& reference,
                                 runtime::Queue<std::string>& q_info_msg) {
  const pipeline::DetectionPacket& d = packet.detection;
  runtime::debug_line(debug_category, "One VER ref image processed with " +
                                          std::to_string(d.num_bbox_right_b4_EF_net_this_sample) +
                                          " of face.");
  // A count of zero or below returns before `reference` is touched, so any older reference stays
  // in force.
  if (d.num_bbox_right_b4_EF_net_this_sample <= 0) return;
  // Each per-network embedding list is indexed by the same position as the box list.
  const std::size_t i = largest_bbox_index(d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf);

  // Every network that embedded the reference is kept, so each camera face
  // can be compared through its own network, whatever the settings are now.
  ReferenceImage kept;
  kept.embeddings[static_cast<std::size_t>(StoreMatrix::heavy_enet)] =
      at_or_none(packet.heavy_enet_embeddings_for_ver_and_id_image_type_list, i);
  kept.embeddings[static_cast<std::size_t>(StoreMatrix::heavy_fnet)] =
      at_or_none(packet.heavy_fnet_embeddings_for_ver_and_id_image_type_list, i);
  kept.embeddings[static_cast<std::size_t>(StoreMatrix::lite_enet)] =
      at_or_none(packet.lite_enet_embeddings_for_ver_and_id_image_type_list, i);
  kept.embeddings[static_cast<std::size_t>(StoreMatrix::lite_fnet)] =
      at_or_none(packet.lite_fnet_embeddings_for_ver_and_id_image_type_list, i);
  bool any = false;
  for (const auto& e : kept.embeddings) any = any || e.has_value();
  if (!any) {
    q_info_msg.put("Failed to detect proper face in verification reference image.");
    return;
  }
  kept.timestamp = monotonic_seconds(clock);
  kept.imageType = d.this_imgType;
  // A packet without a request number is stored as request 0.
  kept.request_no = d.request_no.value_or(0);
  reference = std::move(kept);
  runtime::debug_line(debug_category, "One VER ref image embeddings stored.");
}

std::optional<pipeline::VerificationAnswer> unexamined_reference_answer(
    const pipeline::EmbeddingPacket& packet) {
  const pipeline::DetectionPacket& d = packet.detection;
  // Only a verification-type image flagged as not examined gets an answer here.
  if (!is_verification_image(d.this_imgType) || !d.not_examined) return std::nullopt;
  return pipeline::VerificationAnswer{
      .response_dict = runtime::Value::object(),
      .request_no = d.request_no.value_or(0),
      .error = std::string("Error during face detection of reference image.")};
}

std::optional<pipeline::VerificationAnswer> answer_verification(
    const pipeline::EmbeddingPacket& packet, std::span<pipeline::FaceIdentification> entries,
    const cv::Mat& this_drawn_image_np, const StatisticsDicts& statistics, runtime::Clock& clock,
    std::optional<ReferenceImage>& reference) {
  if (!reference) return std::nullopt;
  // A reference serves one camera frame, answered or not.
  const ReferenceImage last = std::move(*reference);
  reference.reset();
  // With the 1.0 s limit, a reference stored at 100.0 and a frame at 101.0 give 1.0, which is not
  // below the limit, so no answer is sent.
  if (monotonic_seconds(clock) - last.timestamp >= REF_IMAGE_EXPIRY_DURATION_S) return std::nullopt;

  const pipeline::DetectionPacket& d = packet.detection;
  runtime::debug_line(debug_category,
                      "('Verifying camera image against reference image with no of face = ', " +
                          std::to_string(d.num_bbox_right_b4_EF_net_this_sample) + ")");
  runtime::Value faces_list = runtime::Value::array();
  if (!entries.empty())
    runtime::debug_line(debug_category, "Composing detected face data for verification.");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A face that failed the dimension tests is left out of "faces" and keeps its confPercent
    // unchanged.
    if (!entries[i].dimCheckResult) continue;
    // The face and the reference must come from one network: distances of
    // two networks' embeddings mean nothing.
    const std::optional<std::string> network = face_network(packet, i);
    const std::optional<StoreMatrix> which = network ? store_matrix_of(*network) : std::nullopt;
    const pipeline::Embedding* this_embeddings = face_embedding(packet, i);
    // Faces whose network has no store matrix, or that have no embedding, are skipped.
    if (!which || !this_embeddings) continue;
    const auto& last_ref_image_embedding = last.embeddings[static_cast<std::size_t>(*which)];
    if (!last_ref_image_embedding) continue;

    const double distance = analysis::cosine_distance(*this_embeddings, *last_ref_image_embedding);
    // The network's statistics turn the cosine distance into a same-person percentage.
    const double verification_conf_percentage =
        analysis::get_same_person_conf_percent_from_embedding_dist(distance,
                                                                   statistics.of(*network));
    // at() throws if the box list is shorter than `entries`.
    const pipeline::BoxRow& box = d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf.at(i);
    runtime::Value face = runtime::Value::object();
    face["conf_percentage"] = verification_conf_percentage;
    face["top"] = imaging::truncate_to_int(box[1]);
    face["left"] = imaging::truncate_to_int(box[0]);
    face["width"] = imaging::truncate_to_int(box[2] - box[0]);
    face["height"] = imaging::truncate_to_int(box[3] - box[1]);
    faces_list.push_back(std::move(face));
    entries[i].confPercent = verification_conf_percentage;
  }
  runtime::debug_line(debug_category, "Completed composing detected face data for verification.");

  pipeline::VerificationAnswer answer;
  answer.request_no = last.request_no;
  runtime::Value& response_dict = answer.response_dict;
  // Counts only the faces compared here, not every detected face.
  response_dict["num_of_faces"] = static_cast<std::int64_t>(faces_list.size());
  // The shape is rows first, so index 1 is the width and index 0 the height.
  response_dict["image_width"] = d.this_large_RBG_img_shape[1];
  response_dict["image_height"] = d.this_large_RBG_img_shape[0];
  response_dict["faces"] = std::move(faces_list);
  // The reference's image type, not the camera frame's, decides whether the drawn image is
  // returned.
  if (last.imageType == eImageType_VER_W_IMG_REQ) {
    runtime::debug_line(debug_category, "Encoding drawn image for verification returns.");
    response_dict["return_image"] = crypto::base64_encode(
        imaging::encode_image_to_jpeg_np(this_drawn_image_np, STREAM_JPEG_QUALITY));
  }
  // This answer carries no error, even when no face could be compared.
  return answer;
}

}  // namespace quorvane::identification
