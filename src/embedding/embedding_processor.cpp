/*
 * Turns one detection packet into an embedding packet: it checks the face lists, picks networks
 * from the image type, settings and mouths, lets camera faces reuse the previous camera packet's
 * embeddings by tracking, then crops and runs the networks on the selected faces. Enrolment and
 * verification rows are stored per network, while camera rows go through confirmation. The
 * processor keeps the last camera packet between calls, and `stage_` is updated as work proceeds
 * so that a caller catching an exception can name where it happened.
 */
#include "embedding/embedding_processor.h"

#include <array>
#include <stdexcept>

#include "analysis/embedding_distance.h"
#include "embedding/embedding_confirmation.h"
#include "embedding/face_crops.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"
#include "runtime/debug.h"

namespace quorvane::embedding {

namespace {

// The one network a camera choice runs.
Network only_network(const NetworkChoice& choice) {
  // choose_networks sets exactly one flag for a camera image, so the first flag found is that
  // image's network.
  for (const Network network : all_networks)
    if (choice.runs(network)) return network;
  throw std::logic_error("no network chosen for a camera image");
}

void require_faces(const pipeline::DetectionPacket& d) {
  const auto n = static_cast<std::size_t>(d.num_bbox_right_b4_EF_net_this_sample);
  // The sign test comes first, so a negative count is refused before its cast value n is compared
  // with any list size.
  if (d.num_bbox_right_b4_EF_net_this_sample < 0 ||
      d.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf.size() != n ||
      d.this_sample_small_abs_landmarks.size() != n || d.mouth_detection_int_list.size() != n)
    throw std::invalid_argument("the detection packet's face lists do not hold " +
                                std::to_string(d.num_bbox_right_b4_EF_net_this_sample) + " faces");
}

}  // namespace

pipeline::EmbeddingPacket packet_skeleton(const pipeline::DetectionPacket& detection) {
  pipeline::EmbeddingPacket packet;
  packet.detection = detection;
  return packet;
}

pipeline::EmbeddingPacket packet_without_faces(const pipeline::DetectionPacket& detection) {
  pipeline::EmbeddingPacket packet = packet_skeleton(detection);
  pipeline::DetectionPacket& d = packet.detection;
  // The large box and landmark lists are emptied as well as the count, so no consumer finds faces
  // without matching per-face entries.
  d.num_bbox_right_b4_EF_net_this_sample = 0;
  d.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf.clear();
  d.this_sample_small_abs_landmarks.clear();
  d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf.clear();
  d.this_sample_large_abs_landmarks.clear();
  d.mouth_detection_int_list.clear();
  return packet;
}

NetworkSettings read_network_settings(const runtime::SettingsStore& s) {
  NetworkSettings settings;
  settings.fast_mode = runtime::truthy(s.get(pipeline::key::fast_mode));
  settings.full_face_only = runtime::truthy(s.get(pipeline::key::full_face_only));
  settings.eyes_only =
      settings.full_face_only ? false : runtime::truthy(s.get(pipeline::key::eyes_only));
  return settings;
}

EmbeddingProcessor::EmbeddingProcessor(ModelBank& bank,
                                       const runtime::SettingsStore& DEC_m_settings_dict,
                                       ProcessorSettings settings,
                                       double current_detect_conf_percent)
    : bank_(bank),
      settings_store_(DEC_m_settings_dict),
      settings_(std::move(settings)),
      current_detect_conf_percent_(current_detect_conf_percent) {}

pipeline::EmbeddingPacket EmbeddingProcessor::process(const pipeline::DetectionPacket& detection) {
  stage_ = "packet";
  const bool use_smart_detection = USE_SMART_F;
  pipeline::EmbeddingPacket current_image_data_list = packet_skeleton(detection);
  const int this_imgType = detection.this_imgType;
  const int this_num_bbox = detection.num_bbox_right_b4_EF_net_this_sample;
  if (is_verification_image(this_imgType))
    runtime::debug_line("embedding", "One VER image reach EF .");
  const bool camera = is_camera_image(this_imgType);

  // Faces of another image type or size cannot continue the previous frame's.
  if (camera && previous_image_data_list_) {
    const pipeline::DetectionPacket& p = previous_image_data_list_->packet.detection;
    // On a mismatch the kept packet is dropped, so the mouth comparison and tracking below treat
    // this frame as the first.
    if (p.this_imgType != this_imgType ||
        p.this_small_RBG_img_shape != detection.this_small_RBG_img_shape)
      previous_image_data_list_.reset();
  }

  // A packet without faces keeps the skeleton's lists and runs no network, but as a camera packet
  // it still replaces the kept one below.
  if (this_num_bbox > 0) {
    require_faces(detection);
    const auto n = static_cast<std::size_t>(this_num_bbox);
    auto& c = current_image_data_list;
    // Each per-face list gets one entry per face before tracking, so later steps can index them by
    // face with .at().
    c.var_current_image_first_time_embedding_list.assign(n, std::nullopt);
    c.var_current_image_second_time_embedding_list.assign(n, std::nullopt);
    c.var_current_image_no_of_time_bboxes_reused_list.assign(n, 0);
    c.var_current_image_bboxes_is_refreshed_list.assign(n, false);
    c.heavy_enet_embeddings_for_ver_and_id_image_type_list.assign(n, std::nullopt);
    c.heavy_fnet_embeddings_for_ver_and_id_image_type_list.assign(n, std::nullopt);
    c.lite_enet_embeddings_for_ver_and_id_image_type_list.assign(n, std::nullopt);
    c.lite_fnet_embeddings_for_ver_and_id_image_type_list.assign(n, std::nullopt);
    c.var_current_image_embedding_network_list.assign(n, std::nullopt);

    const bool current_one_or_more_mouth_is_missing =
        one_or_more_mouth_is_missing(detection.mouth_detection_int_list);
    // New embeddings are forced with no previous packet, or when "some mouth is missing" changed
    // since it. Example: every mouth seen before and one covered now moves a camera frame from the
    // full-face to the eye-region network, unless a setting decides.
    const bool need_to_force_get_new_embedding_because_of_mouth_coverage_changed =
        !previous_image_data_list_ ||
        one_or_more_mouth_is_missing(
            previous_image_data_list_->packet.detection.mouth_detection_int_list) !=
            current_one_or_more_mouth_is_missing;

    // A camera image's network follows from the settings and every face's
    // mouth, so that reused and new embeddings of one frame come from one
    // network whichever faces are selected.
    NetworkChoice choice;
    if (camera || is_verification_image(this_imgType)) {
      stage_ = "settings";
      choice = choose_networks(this_imgType, read_network_settings(settings_store_),
                               current_one_or_more_mouth_is_missing);
    } else {
      // ID-creation images ignore the settings, so the store is not read for them; other types get
      // no network.
      choice = choose_networks(this_imgType, {}, false);
    }

    stage_ = "tracking";
    // The camera test also ensures only_network finds exactly one network here.
    if (use_smart_detection && camera && previous_image_data_list_)
      track_faces(*previous_image_data_list_, c,
                  need_to_force_get_new_embedding_because_of_mouth_coverage_changed,
                  std::string(statistics_key(only_network(choice))), settings_.limits);
    const std::vector<int> selected_index_list = select_faces(c, use_smart_detection);
    // When nothing is selected, no crop is made and no network runs for this packet.
    if (!selected_index_list.empty())
      embed_selected(c, selected_index_list, choice, use_smart_detection);
  }

  stage_ = "packet";
  // The kept copy is replaced after every camera packet, even a faceless one; if a stage throws
  // first, it is not replaced.
  if (use_smart_detection && camera)
    previous_image_data_list_ = keep_for_tracking(current_image_data_list);
  return current_image_data_list;
}

void EmbeddingProcessor::embed_selected(pipeline::EmbeddingPacket& packet,
                                        const std::vector<int>& selected,
                                        const NetworkChoice& choice, bool use_smart_detection) {
  stage_ = "face crops";
  const EFModelDictionary& m = bank_.dictionary();
  const CropSource source = crop_source(packet.detection, selected,
                                        settings_.g_min_dim_for_ef_net_b4_switch_to_large_image);
  analysis::ImageBatch RBG_images_for_enet_np, RBG_images_for_fnet_np;
  // Each batch is cropped only when a chosen network needs it, and the heavy and lite variants of
  // one region share that batch.
  if (choice.any_eye_region())
    RBG_images_for_enet_np = eye_region_batch(
        source, selected, m, settings_.g_rotate_eyes_only_images, settings_.interpolation);
  if (choice.any_full_face())
    RBG_images_for_fnet_np = full_face_batch(source, selected, m, settings_.interpolation);

  stage_ = "network run";
  // Indexed like all_networks; the Mat of a network that did not run stays empty and is never
  // read.
  std::array<cv::Mat, 4> outputs;
  for (const Network network : all_networks)
    if (choice.runs(network))
      outputs[index_of(network)] = bank_.run(
          network, is_eye_region(network) ? RBG_images_for_enet_np : RBG_images_for_fnet_np);

  const int type = packet.detection.this_imgType;
  if (!is_camera_image(type)) {
    std::array<std::vector<std::optional<pipeline::Embedding>>*, 4> lists = {
        &packet.heavy_enet_embeddings_for_ver_and_id_image_type_list,
        &packet.heavy_fnet_embeddings_for_ver_and_id_image_type_list,
        &packet.lite_enet_embeddings_for_ver_and_id_image_type_list,
        &packet.lite_fnet_embeddings_for_ver_and_id_image_type_list};
    for (const int i : selected)
      packet.var_current_image_bboxes_is_refreshed_list.at(static_cast<std::size_t>(i)) = true;
    for (const Network network : all_networks) {
      if (!choice.runs(network)) continue;
      for (std::size_t k = 0; k < selected.size(); ++k)
        lists[index_of(network)]->at(static_cast<std::size_t>(selected[k])) =
            analysis::embedding_row(outputs[index_of(network)], static_cast<int>(k));
    }
    return;
  }

  stage_ = "confirmation";
  // That single network's output goes to confirmation with statistics built from the four distance
  // dictionaries under its key.
  const Network network = only_network(choice);
  const std::string key(statistics_key(network));
  confirm_embeddings(packet, selected, outputs[index_of(network)], key,
                     analysis::network_statistics(settings_.DEC_g_model_inter_mean_dict,
                                                  settings_.DEC_g_model_inter_stdev_dict,
                                                  settings_.DEC_g_model_intra_mean_dict,
                                                  settings_.DEC_g_model_intra_stdev_dict, key),
                     current_detect_conf_percent_, use_smart_detection);
}

}  // namespace quorvane::embedding
