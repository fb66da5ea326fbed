#pragma once

// The embedding worker: takes detection packets (enrolment first, then
// verification, then the newest camera packet), gives their faces embeddings
// and puts one embedding packet per image on the identification worker's
// processing, verification or ID-creation queue.

#include <string>

#include "analysis/same_person_confidence.h"
#include "embedding/model_bank.h"
#include "pipeline/records.h"
#include "quorvane/constants.h"
#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::embedding {

struct EmbeddingWorkerArgs {
  const runtime::SettingsStore& DEC_m_settings_dict;  // bjely, mekcn, fbstq, kceax
  double same_face_IOU_threshold;                     // the service passes 0.6
  int max_reuse_embedding_count;                      // 4
  int g_min_dim_for_ef_net_b4_switch_to_large_image;  // 112
  runtime::Queue<pipeline::DetectionPacket>& q_input_packet_nt_to_EFnet_for_camera;
  runtime::Queue<pipeline::DetectionPacket>& q_input_packet_nt_to_EFnet_for_verification;
  runtime::Queue<pipeline::DetectionPacket>& q_input_packet_nt_to_EFnet_for_id_creation;
  runtime::Queue<pipeline::EmbeddingPacket>& q_output_packet_from_EF_for_processing;
  runtime::Queue<pipeline::EmbeddingPacket>& q_output_packet_from_EF_for_id_creation;
  // Not among the original arguments: verification packets have a queue of
  // their own, so no frame packet can push one out.
  runtime::Queue<pipeline::EmbeddingPacket>& q_output_packet_from_EF_for_verification;
  bool g_rotate_eyes_only_images;  // true
  const runtime::Value& DEC_g_EF_settings_dict;
  const runtime::ModeCell& mode_value;
  const DecodeKey& decryption_matrix;
  runtime::CounterCell& m_EF_count_value;  // an atomic: it needs no lock of its own
  int interpolation;                       // area interpolation
  analysis::StatisticsDict DEC_g_model_inter_mean_dict;
  analysis::StatisticsDict DEC_g_model_inter_stdev_dict;
  analysis::StatisticsDict DEC_g_model_intra_mean_dict;
  analysis::StatisticsDict DEC_g_model_intra_stdev_dict;
  // Where the worker's errors are told: the one information queue of the service.
  runtime::Queue<std::string>& q_info_msg;
  SessionOpener open_session = analysis::open_graph_session;
  // Times the fault lines; tests pass a clock of their own.
  runtime::Clock& clock = runtime::steady_clock();
};

// Runs until the mode is shutting down. A set-up that fails (model file,
// tensors, warm-up, settings) is reported and ends the worker before its
// first pass. An error in one packet is reported per stage in which it arose,
// at once and then at most once an interval with its count; that packet is
// still routed, without faces, and tracking starts afresh.
void p_EF(const EmbeddingWorkerArgs& args);

}  // namespace quorvane::embedding
