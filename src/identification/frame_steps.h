#pragma once

// The per-frame steps of one embedding packet of a camera frame or
// verification image: settings and embedding set, dimension tests,
// identification, drawing, verification answer, frame outputs and trigger
// scripts.

#include <cstddef>

#include "identification/face_identification.h"
#include "identification/script_evaluation.h"
#include "identification/worker_state.h"
#include "pipeline/drawing_settings.h"
#include "pipeline/records.h"
#include "runtime/clock.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::identification {

// What the per-frame steps read besides the worker's state. No output waits
// for its consumer: a queue at its bound does not get the frame.
struct FrameStepArgs {
  // Read as one snapshot per frame: verification mode, streaming, the
  // dimension limits and the drawing's switches.
  const runtime::SettingsStore& DEC_m_settings_dict;
  StatisticsDicts statistics;
  const pipeline::DrawingSettings& drawing_settings;
  runtime::Clock& clock;  // the verification reference's age, the fault lines
  runtime::Queue<std::string>& q_info_msg;
  runtime::Queue<pipeline::VerificationAnswer>& q_verification_result_user_to_verification_server;
  bool g_need_to_send_data_to_callback_function;
  runtime::Queue<pipeline::CallbackPacket>& q_packet_user_to_callback_function_handler;
  runtime::Queue<pipeline::StreamFrame>& q_http_stream_image_jpeg_bytes_for_controller_app;
  runtime::Queue<pipeline::StreamFrame>& q_http_stream_image_jpeg_bytes_for_general;
  TriggerScriptOutputs scripts;
};

// Throws on a packet whose per-face lists disagree or whose frame does not
// decode; the worker reports it and goes on with the next packet.
void process_embedding_packet(const FrameStepArgs& args, WorkerState& state,
                              const pipeline::EmbeddingPacket& packet);

}  // namespace quorvane::identification
