#pragma once

// The embedding worker's arguments as the service passes them (an IOU of
// 0.6, four reuses of an embedding, 112 pixels before the large crop,
// eyes-only images rotated, area interpolation, the statistics run writes),
// with the unscrambling matrix that changes nothing.

#include <opencv2/imgproc.hpp>
#include <string>

#include "embedding/embedding_worker.h"
#include "embedding/fake_networks.h"
#include "support/embeddings.h"

namespace quorvane::testing {

// The worker's three input queues and three output queues.
struct EmbeddingWorkerQueues {
  runtime::Queue<pipeline::DetectionPacket>& camera;
  runtime::Queue<pipeline::DetectionPacket>& verification;
  runtime::Queue<pipeline::DetectionPacket>& id_creation;
  runtime::Queue<pipeline::EmbeddingPacket>& processing;
  runtime::Queue<pipeline::EmbeddingPacket>& id_output;
  runtime::Queue<pipeline::EmbeddingPacket>& verification_output;
};

inline embedding::EmbeddingWorkerArgs embedding_worker_args(
    const runtime::SettingsStore& settings, const EmbeddingWorkerQueues& queues,
    const runtime::Value& ef_dictionary, const runtime::ModeCell& mode,
    runtime::CounterCell& counter, runtime::Queue<std::string>& info,
    embedding::SessionOpener open_session = analysis::open_graph_session,
    runtime::Clock& clock = runtime::steady_clock()) {
  const Statistics s;
  return {.DEC_m_settings_dict = settings,
          .same_face_IOU_threshold = 0.6,
          .max_reuse_embedding_count = 4,
          .g_min_dim_for_ef_net_b4_switch_to_large_image = 112,
          .q_input_packet_nt_to_EFnet_for_camera = queues.camera,
          .q_input_packet_nt_to_EFnet_for_verification = queues.verification,
          .q_input_packet_nt_to_EFnet_for_id_creation = queues.id_creation,
          .q_output_packet_from_EF_for_processing = queues.processing,
          .q_output_packet_from_EF_for_id_creation = queues.id_output,
          .q_output_packet_from_EF_for_verification = queues.verification_output,
          .g_rotate_eyes_only_images = true,
          .DEC_g_EF_settings_dict = ef_dictionary,
          .mode_value = mode,
          .decryption_matrix = identity_key(),
          .m_EF_count_value = counter,
          .interpolation = cv::INTER_AREA,
          .DEC_g_model_inter_mean_dict = s.inter_mean,
          .DEC_g_model_inter_stdev_dict = s.inter_stdev,
          .DEC_g_model_intra_mean_dict = s.intra_mean,
          .DEC_g_model_intra_stdev_dict = s.intra_stdev,
          .q_info_msg = info,
          .open_session = std::move(open_session),
          .clock = clock};
}

}  // namespace quorvane::testing
