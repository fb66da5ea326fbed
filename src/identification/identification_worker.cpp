#include "identification/identification_worker.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <optional>

#include "identification/enrolment.h"
#include "identification/folder_sync.h"
#include "identification/frame_settings.h"
#include "identification/frame_steps.h"
#include "identification/known_id_store.h"
#include "identification/trigger_scripts.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"
#include "runtime/debug.h"
#include "runtime/worker.h"

namespace quorvane::identification {

namespace {

// Beyond this many distinct frame errors, further ones go unreported.
constexpr std::size_t max_reported_frame_errors = 16;

crypto::Bytes device_key_of(const runtime::SettingsStore& settings) {
  const runtime::Value key = settings.get(pipeline::key::device_key);
  if (!key.is_binary()) throw std::invalid_argument("the device key setting holds no bytes");
  return crypto::Bytes(key.get_binary().begin(), key.get_binary().end());
}

bool usable_folder(const std::optional<std::string>& folder) {
  std::error_code error;
  return folder && !folder->empty() && std::filesystem::is_directory(*folder, error);
}

// Takes one packet, then while more than `max_waiting` wait drops the one held
// for the next: the worker never works through a backlog of frames. A
// verification image is never dropped, or its client would wait in vain: the
// drain stops at it.
std::optional<pipeline::EmbeddingPacket> take_embedding_packet(
    runtime::Queue<pipeline::EmbeddingPacket>& queue, int max_waiting) {
  std::optional<pipeline::EmbeddingPacket> packet = queue.try_take();
  while (packet && !is_verification_image(packet->detection.this_imgType) &&
         queue.size() > static_cast<std::size_t>(std::max(max_waiting, 0))) {
    auto next = queue.try_take();
    if (!next) break;
    packet = std::move(next);
  }
  return packet;
}

void update_frame_rate(const IdentificationWorkerArgs& args, WorkerState& state) {
  const auto this_image_now_time = args.clock.now();
  const double this_image_duration =
      std::chrono::duration<double>(this_image_now_time - state.last_packet_time).count();
  state.last_packet_time = this_image_now_time;
  state.durations_np[state.current_duration_filling_index] = this_image_duration;
  ++state.current_duration_filling_index;
  if (state.current_duration_filling_index >= no_durations_for_fps_calculation) {
    state.current_duration_filling_index = 0;
    state.fps_calculation_started = true;
  }
  if (state.fps_calculation_started) {
    const double sum = std::accumulate(state.durations_np.begin(), state.durations_np.end(), 0.0);
    // Eight intervals that add up to nothing would make the rate infinite.
    state.current_average_fps = sum > 0.0 ? no_durations_for_fps_calculation / sum : 0.0;
  }
}

void report_frame_error(const IdentificationWorkerArgs& args, WorkerState& state,
                        const std::string& text) {
  if (state.reported_frame_errors.size() >= max_reported_frame_errors) return;
  if (state.reported_frame_errors.insert(text).second)
    args.q_info_msg.put("Error: identification worker, frame: " + text);
}

}  // namespace

WorkerState start_identification_worker(const IdentificationWorkerArgs& args) {
  WorkerState state;
  state.current_detect_conf_percent =
      args.DEC_m_settings_dict.get_double(pipeline::key::detect_conf_percent);
  if (args.UDP_server_AddressPort) {
    if (const auto failure = runtime::guarded([&] {
          state.UDP_data_socket.emplace(*args.UDP_server_AddressPort,
                                        args.g_display_image_compression_percentage);
        }))
      args.q_info_msg.put("Error: identification worker, UDP copy: " + *failure);
    state.need_to_send_copy_data_to_UDP_server = state.UDP_data_socket.has_value();
  }
  state.cpu_passkey_bytes = device_key_of(args.DEC_m_settings_dict);
  state.last_packet_time = args.clock.now();

  load_known_id_store(args, state);
  if (usable_folder(args.faceids_images_root_folder_pathname)) {
    load_image_identity_lists(args, state);
    synchronise_face_id_folder(args, state);
  }
  state.check_counter = 0;
  return state;
}

bool run_identification_pass(const IdentificationWorkerArgs& args, WorkerState& state,
                             runtime::Notifier* intake) {
  ++state.check_counter;
  if (intake != nullptr && args.q_output_packet_from_EF_for_id_creation.empty() &&
      args.q_script_list_remote_to_user.empty() &&
      args.q_output_packet_from_EF_for_processing.empty())
    intake->wait_for(runtime::mode_check_interval);
  if (args.mode_value.load() == SYS_MODE_SHUTTING_DOWN_INT) return false;

  if (state.check_counter == check_counter_interval) {
    state.check_counter = 0;
    if (const auto failure = runtime::guarded([&] {
          state.current_detect_conf_percent =
              args.DEC_m_settings_dict.get_double(pipeline::key::detect_conf_percent);
        }))
      report_frame_error(args, state, "threshold: " + *failure);
    if (const auto failure = runtime::guarded([&] { give_up_stalled_enrolments(args, state); }))
      args.q_info_msg.put("Error: identification worker, enrolment: " + *failure);
  }

  if (const auto failure = runtime::guarded([&] { send_changed_id_folders(args, state); }))
    args.q_info_msg.put("Error: identification worker, enrolment: " + *failure);

  if (args.q_output_packet_from_EF_for_id_creation.size() > 0) {
    if (auto packet = args.q_output_packet_from_EF_for_id_creation.try_take())
      if (const auto failure =
              runtime::guarded([&] { take_id_creation_packet(args, state, *packet); }))
        args.q_info_msg.put("Error: identification worker, enrolment: " + *failure);
    return true;
  }
  if (args.q_script_list_remote_to_user.size() > 0) {
    if (auto script_list = args.q_script_list_remote_to_user.try_take())
      if (const auto failure =
              runtime::guarded([&] { take_script_list(args, state, *script_list); }))
        args.q_info_msg.put("Error: identification worker, script list: " + *failure);
    return true;
  }
  std::optional<pipeline::EmbeddingPacket> packet =
      take_embedding_packet(args.q_output_packet_from_EF_for_processing,
                            args.g_max_no_pkg_in_input_queue_for_embedding_processor);
  if (!packet) return true;
  args.m_nonSocketInst_count_value.raise();
  update_frame_rate(args, state);
  if constexpr (IS_DEBUG) {
    const int type = packet->detection.this_imgType;
    if ((is_verification_image(type) || type == eImageType_REMOTE_ID) &&
        !packet->var_current_image_bboxes_is_refreshed_list.empty()) {
      const bool refreshed = packet->var_current_image_bboxes_is_refreshed_list.front();
      runtime::debug_line("identification", "One VER image received with is refresh: " +
                                                std::string(refreshed ? "True" : "False"));
      if (!refreshed)
        runtime::debug_line("identification", "Alert !!! VER image must be refreshed..");
    }
  }
  if (const auto failure =
          runtime::guarded([&] { process_embedding_packet(args, state, *packet); }))
    report_frame_error(args, state, *failure);
  return true;
}

void p_embedding_processor(const IdentificationWorkerArgs& args) {
  std::optional<WorkerState> state;
  if (const auto failure =
          runtime::guarded([&] { state.emplace(start_identification_worker(args)); })) {
    // Without its state the worker can identify nothing; ending here shows
    // on the status LED, as its counter stops.
    args.q_info_msg.put("Error: identification worker could not start: " + *failure);
    return;
  }
  runtime::Notifier intake;
  intake.watch(args.q_output_packet_from_EF_for_id_creation);
  intake.watch(args.q_script_list_remote_to_user);
  intake.watch(args.q_output_packet_from_EF_for_processing);
  runtime::debug_line("identification", "Start processing incoming packets ......");
  while (run_identification_pass(args, *state, &intake)) {
  }
}

}  // namespace quorvane::identification
