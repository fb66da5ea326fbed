#pragma once

// The embedding worker's handling of one detection packet: tracking against
// the previous camera packet, the faces to embed, the network choice, crops
// and runs, the confirmation of camera embeddings, and the embedding packet.

#include <optional>
#include <string>
#include <vector>

#include "analysis/same_person_confidence.h"
#include "embedding/face_tracking.h"
#include "embedding/model_bank.h"
#include "pipeline/records.h"
#include "runtime/settings_store.h"

namespace quorvane::embedding {

struct ProcessorSettings {
  TrackingLimits limits;
  int g_min_dim_for_ef_net_b4_switch_to_large_image = 112;
  bool g_rotate_eyes_only_images = true;
  int interpolation = 0;
  analysis::StatisticsDict DEC_g_model_inter_mean_dict;
  analysis::StatisticsDict DEC_g_model_inter_stdev_dict;
  analysis::StatisticsDict DEC_g_model_intra_mean_dict;
  analysis::StatisticsDict DEC_g_model_intra_stdev_dict;
};

// The embedding packet of `detection` before any face is worked on: its
// fields, the per-face lists in their initial state.
pipeline::EmbeddingPacket packet_skeleton(const pipeline::DetectionPacket& detection);

// The packet of `detection` with no face: how a packet that could not be
// processed still reaches identification, so nothing waits for it.
pipeline::EmbeddingPacket packet_without_faces(const pipeline::DetectionPacket& detection);

// mekcn, fbstq and kceax, each by the usual truth test of its value; kceax is
// read only when fbstq is false. Throws std::out_of_range for a missing key.
NetworkSettings read_network_settings(const runtime::SettingsStore& DEC_m_settings_dict);

class EmbeddingProcessor {
 public:
  EmbeddingProcessor(ModelBank& bank, const runtime::SettingsStore& DEC_m_settings_dict,
                     ProcessorSettings settings, double current_detect_conf_percent);

  // The embedding packet of one detection packet. Throws whatever a stage
  // throws; `stage()` then names the stage.
  pipeline::EmbeddingPacket process(const pipeline::DetectionPacket& detection);

  // Forgets the previous camera packet: the next camera faces start afresh.
  void clear_tracking() { previous_image_data_list_.reset(); }
  bool has_previous() const { return previous_image_data_list_.has_value(); }

  double current_detect_conf_percent() const { return current_detect_conf_percent_; }
  void set_current_detect_conf_percent(double value) { current_detect_conf_percent_ = value; }

  // The stage the last process() reached.
  const std::string& stage() const { return stage_; }

 private:
  void embed_selected(pipeline::EmbeddingPacket& packet, const std::vector<int>& selected,
                      const NetworkChoice& choice, bool use_smart_detection);

  ModelBank& bank_;
  const runtime::SettingsStore& settings_store_;
  ProcessorSettings settings_;
  double current_detect_conf_percent_;
  std::optional<PreviousCameraPacket> previous_image_data_list_;
  std::string stage_;
};

}  // namespace quorvane::embedding
