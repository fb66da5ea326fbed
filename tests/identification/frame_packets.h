/*
 * Builds embedding packets for the identification tests. packet_of fills a detection packet with a
 * generated JPEG frame. For each Face it adds a box, landmarks, a mouth flag and one entry in
 * every per-face list, so all lists line up with the face count. For image types 1 and 2, a face's
 * embedding goes in the second-time list with its network. For other types it goes in whichever of
 * four per-network lists matches the face's network text. write_defaults fills a store with the
 * built-in settings, so tests start from the default limits.
 */
#pragma once

// Embedding packets for the per-frame tests: faces with boxes, landmarks,
// mouth flags and embeddings of a named network, on a plain frame.

#include <cstdint>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "imaging/jpeg.h"
#include "pipeline/records.h"
#include "pipeline/settings_defaults.h"
#include "runtime/settings_store.h"

namespace quorvane::identification::testing {

struct Face {
  // mouth defaults to 1, so a Face made from a box alone counts as unmasked.
  Face(pipeline::BoxRow box_, int mouth_ = 1) : box(box_), mouth(mouth_) {}

  pipeline::BoxRow box{};
  int mouth = 1;                                 // 1 found, 0 covered
  std::optional<pipeline::Embedding> embedding;  // the averaged one
  // An embedding is only placed where this text matches, and on camera packets the network is
  // recorded only when an embedding is set.
  std::optional<std::string> network = "dhmdv";
  double nose_x = -1;  // the box's centre when negative
};

// The frame's JPEG: RGB, mid grey with a red left edge, so a lost channel
// swap shows.
inline pipeline::Bytes frame_jpeg(int width, int height) {
  cv::Mat rgb(height, width, CV_8UC3, cv::Scalar(120, 120, 120));
  // Red fills the first width/8 columns, at least one: 80 of 640, 20 of 160.
  rgb.colRange(0, std::max(1, width / 8)).setTo(cv::Scalar(255, 0, 0));
  // Quality 99 keeps the colours close enough for pixel tests on the decoded frame.
  return imaging::encode_image_to_jpeg_np(rgb, 99);
}

inline pipeline::EmbeddingPacket packet_of(int imgType, const std::vector<Face>& faces,
                                           int width = 640, int height = 480) {
  pipeline::EmbeddingPacket p;
  pipeline::DetectionPacket& d = p.detection;
  d.device_id = "CAM001";
  d.this_imgType = imgType;
  // Shapes are rows, columns and channels. The large and small images share one frame here, so the
  // large and small boxes and landmarks are identical.
  d.this_large_RBG_img_shape = {height, width, 3};
  d.this_small_RBG_img_shape = {height, width, 3};
  d.this_large_RBG_img_bytes = frame_jpeg(width, height);
  // The count equals the faces given; check_packet compares it with the per-face lists.
  d.num_bbox_right_b4_EF_net_this_sample = static_cast<int>(faces.size());
  const bool camera = imgType == 1 || imgType == 2;
  for (const Face& f : faces) {
    d.this_sample_bboxes_large_abs_minXminYmaxXmaxY_conf.push_back(f.box);
    d.this_sample_bboxes_small_abs_minXminYmaxXmaxY_conf.push_back(f.box);
    // For box {100,50,300,260} the centre is (200,155) and the nose is 200 unless nose_x is set.
    // The row then holds five x values (185, 215, 200, 190, 210) followed by five y values (145,
    // 145, 155, 170, 170).
    const double nose = f.nose_x >= 0 ? f.nose_x : (f.box[0] + f.box[2]) / 2;
    const double cx = (f.box[0] + f.box[2]) / 2, cy = (f.box[1] + f.box[3]) / 2;
    const pipeline::LandmarkRow lm = {cx - 15, cx + 15, nose, cx - 10, cx + 10,
                                      cy - 10, cy - 10, cy,   cy + 15, cy + 15};
    d.this_sample_large_abs_landmarks.push_back(lm);
    d.this_sample_small_abs_landmarks.push_back(lm);
    d.mouth_detection_int_list.push_back(f.mouth);
    p.var_current_image_bboxes_is_refreshed_list.push_back(true);
    p.var_current_image_no_of_time_bboxes_reused_list.push_back(0);
    // Camera frames carry only the second-time embedding and its network; the four per-network
    // lists get an empty slot.
    if (camera) {
      p.var_current_image_first_time_embedding_list.push_back(std::nullopt);
      p.var_current_image_second_time_embedding_list.push_back(f.embedding);
      p.var_current_image_embedding_network_list.push_back(f.embedding ? f.network : std::nullopt);
      for (auto* list : {&p.heavy_enet_embeddings_for_ver_and_id_image_type_list,
                         &p.heavy_fnet_embeddings_for_ver_and_id_image_type_list,
                         &p.lite_enet_embeddings_for_ver_and_id_image_type_list,
                         &p.lite_fnet_embeddings_for_ver_and_id_image_type_list})
        list->push_back(std::nullopt);
    } else {
      p.var_current_image_first_time_embedding_list.push_back(std::nullopt);
      p.var_current_image_second_time_embedding_list.push_back(std::nullopt);
      p.var_current_image_embedding_network_list.push_back(std::nullopt);
      // Returns the face's embedding only to the list whose key equals the face's network, so at
      // most one of the four lists gets it.
      const auto in = [&](const char* key) {
        return f.network && *f.network == key ? f.embedding : std::nullopt;
      };
      p.heavy_enet_embeddings_for_ver_and_id_image_type_list.push_back(in("mbhnu"));
      p.heavy_fnet_embeddings_for_ver_and_id_image_type_list.push_back(in("dhmdv"));
      p.lite_enet_embeddings_for_ver_and_id_image_type_list.push_back(in("xvzfy"));
      p.lite_fnet_embeddings_for_ver_and_id_image_type_list.push_back(in("gnvyf"));
    }
  }
  return p;
}

// The built-in settings, as run writes them.
inline void write_defaults(runtime::SettingsStore& settings) {
  // This store is local, so whatever write_settings_defaults puts into it is discarded on return.
  runtime::SettingsStore video_requests;
  pipeline::write_settings_defaults(settings, video_requests, "10000000abcdef12",
                                    std::vector<std::uint8_t>(32, 7));
}

}  // namespace quorvane::identification::testing
