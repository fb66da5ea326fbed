/*
 * Builds the identification worker's step arguments, starts its state and runs its loop, in which
 * each pass may wait for input, stops on shutdown and otherwise serves at most one item. Start-up
 * creates the fault reporter, reads the detection threshold and opens the optional UDP copy. It
 * then loads the face-ID store and identity lists, and synchronises the face-ID folder when it is
 * a directory. Within a pass, the periodic checks and the folder and enrolment work come first,
 * then an ID-creation packet, a script list or an embedding packet, each ending the pass. Failures
 * inside a pass are caught by runtime::guarded and reported, so the loop goes on; a failure at
 * start ends the worker.
 */
#include "identification/identification_worker.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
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
#include "runtime/shown_text.h"
#include "runtime/worker.h"

namespace quorvane::identification {

namespace {

// Any value kind other than binary throws, and steps_of lets that escape, so the worker does not
// start without the key.
crypto::Bytes device_key_of(const runtime::SettingsStore& settings) {
  const runtime::Value key = settings.get(pipeline::key::device_key);
  if (!key.is_binary()) throw std::invalid_argument("the device key setting holds no bytes");
  return crypto::Bytes(key.get_binary().begin(), key.get_binary().end());
}

// The error_code overload turns a missing or unreadable path into false instead of a throw; an
// absent or empty path is false too.
bool usable_folder(const std::optional<std::string>& folder) {
  std::error_code error;
  return folder && !folder->empty() && std::filesystem::is_directory(*folder, error);
}

// A verification packet first: its client waits for the answer, and the
// embedding worker, too, takes verification images before camera frames.
// A put to the full frame packets' queue pushes the oldest out, so at most
// its bound (two) of the newest wait, and the worker takes the older first.
std::optional<pipeline::EmbeddingPacket> take_embedding_packet(const Steps& steps) {
  // try_take does not block: an empty verification queue falls through to the frame queue, and
  // both empty give nullopt.
  if (auto packet = steps.q_output_packet_from_EF_for_verification.try_take()) return packet;
  return steps.q_output_packet_from_EF_for_processing.try_take();
}

// The enrolment queues' bound, or the argument's when it is lower. Throws
// for unbounded queues, which would let a whole ID folder be in flight.
std::int64_t enrolment_images_in_flight(const IdentificationWorkerArgs& args) {
  // Starting from the largest value lets a bound of 0 (unbounded) leave it untouched; for example,
  // bounds 4 and 0 give 4, and an argument of 2 then gives 2.
  std::int64_t bound = std::numeric_limits<std::int64_t>::max();
  for (const std::size_t items : {args.q_RBGimageData_tuple_for_id_generation.bound().items,
                                  args.q_output_packet_from_EF_for_id_creation.bound().items})
    if (items > 0) bound = std::min(bound, static_cast<std::int64_t>(items));
  // Still the start value only when both queues are unbounded.
  if (bound == std::numeric_limits<std::int64_t>::max())
    throw std::invalid_argument("the enrolment queues have no bound");
  if (args.max_enrolment_images_in_flight)
    bound = std::min(bound, *args.max_enrolment_images_in_flight);
  return bound;
}

// Keeps a ring of the last no_durations_for_fps_calculation intervals between taken packets; until
// the ring has filled once, current_average_fps is left as it was. For example, eight intervals
// adding up to 0.4 s give 8 / 0.4 = 20 frames per second.
void update_frame_rate(runtime::Clock::time_point this_image_now_time, WorkerState& state) {
  const double this_image_duration =
      std::chrono::duration<double>(this_image_now_time - state.last_packet_time).count();
  state.last_packet_time = this_image_now_time;
  // The index wraps to 0 after the last slot, so each new interval overwrites the oldest.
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

// Frame errors go through the fault reporter with the current time, unlike the enrolment and
// script errors, which go straight onto the information queue.
void report_frame_error(const Steps& steps, WorkerState& state, const std::string& text) {
  const std::string line = "Error: identification worker, frame: " + text;
  state.faults->report(line, line, steps.clock.now());
}

}  // namespace

// Sorts the arguments into per-step groups, with one StatisticsDicts value placed in both the
// enrolment and the frame steps. It throws from device_key_of or enrolment_images_in_flight.
Steps steps_of(const IdentificationWorkerArgs& args) {
  const StatisticsDicts statistics{
      args.DEC_g_model_inter_mean_dict, args.DEC_g_model_inter_stdev_dict,
      args.DEC_g_model_intra_mean_dict, args.DEC_g_model_intra_stdev_dict};
  return Steps{
      .q_output_packet_from_EF_for_processing = args.q_output_packet_from_EF_for_processing,
      .q_output_packet_from_EF_for_id_creation = args.q_output_packet_from_EF_for_id_creation,
      .q_output_packet_from_EF_for_verification = args.q_output_packet_from_EF_for_verification,
      .q_script_list_remote_to_user = args.q_script_list_remote_to_user,
      .mode_value = args.mode_value,
      .m_nonSocketInst_count_value = args.m_nonSocketInst_count_value,
      .DEC_m_settings_dict = args.DEC_m_settings_dict,
      .q_info_msg = args.q_info_msg,
      .clock = args.clock,
      .UDP_server_AddressPort = args.UDP_server_AddressPort,
      .g_display_image_compression_percentage = args.g_display_image_compression_percentage,
      .store_files = {.g_known_idL_embeddingNP_tuple_file_pathname =
                          args.g_known_idL_embeddingNP_tuple_file_pathname,
                      .cached_img_files_hashs_file_pathname =
                          args.cached_img_files_hashs_file_pathname,
                      .device_IV_bytes = args.device_IV_bytes,
                      .cpu_passkey_bytes = device_key_of(args.DEC_m_settings_dict),
                      .q_info_msg = args.q_info_msg,
                      .mode_value = args.mode_value},
      .folder_sync =
          {.faceids_images_root_folder_pathname = args.faceids_images_root_folder_pathname,
           .q_RBGimageData_tuple_for_id_generation = args.q_RBGimageData_tuple_for_id_generation,
           .q_info_msg = args.q_info_msg,
           .mode_value = args.mode_value,
           .clock = args.clock,
           .max_face_id_image_pixels = args.max_face_id_image_pixels,
           .max_enrolment_images_in_flight = enrolment_images_in_flight(args),
           .g_display_image_compression_percentage = args.g_display_image_compression_percentage},
      .enrolment = {.q_info_msg = args.q_info_msg,
                    .clock = args.clock,
                    .enrolment_image_wait_limit = args.enrolment_image_wait_limit,
                    .statistics = statistics,
                    .pose_limits = {args.max_up_percent_for_registration,
                                    args.max_down_percent_for_registration,
                                    args.max_LR_angle_for_registration,
                                    args.max_tilt_deg_for_registration},
                    .sample_crop = {args.id_sample_image_top_margin_ratio,
                                    args.id_sample_image_btm_margin_ratio,
                                    args.id_sample_image_leftRight_margin_ratio,
                                    args.id_sample_image_img_dim},
                    .need_to_move_rejected_face_images = args.need_to_move_rejected_face_images,
                    .faceids_images_root_folder_pathname =
                        args.faceids_images_root_folder_pathname},
      .frame = {
          .DEC_m_settings_dict = args.DEC_m_settings_dict,
          .statistics = statistics,
          .drawing_settings = args.drawing_settings,
          .clock = args.clock,
          .q_info_msg = args.q_info_msg,
          .q_verification_result_user_to_verification_server =
              args.q_verification_result_user_to_verification_server,
          .g_need_to_send_data_to_callback_function = args.g_need_to_send_data_to_callback_function,
          .q_packet_user_to_callback_function_handler =
              args.q_packet_user_to_callback_function_handler,
          .q_http_stream_image_jpeg_bytes_for_controller_app =
              args.q_http_stream_image_jpeg_bytes_for_controller_app,
          .q_http_stream_image_jpeg_bytes_for_general =
              args.q_http_stream_image_jpeg_bytes_for_general,
          .scripts = {
              .gpio = args.gpio,
              .job_queues =
                  {.q_email_packet_processor_to_email_handler =
                       args.q_email_packet_processor_to_email_handler,
                   .q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver =
                       args.q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver,
                   .q_info_msg = args.q_info_msg},
              .DEC_m_settings_dict = args.DEC_m_settings_dict,
              .clock = args.clock}}};
}

WorkerState start_identification_worker(const Steps& steps) {
  WorkerState state;
  // Created first: the frame steps and report_frame_error use it on every pass.
  state.faults = std::make_unique<runtime::FaultReporter>(steps.q_info_msg);
  // Read once here; afterwards it is refreshed only every check_counter_interval passes.
  state.current_detect_conf_percent =
      steps.DEC_m_settings_dict.get_double(pipeline::key::detect_conf_percent);
  // A socket that fails to open is reported and leaves the copy off; the worker still starts.
  if (steps.UDP_server_AddressPort) {
    if (const auto failure = runtime::guarded([&] {
          state.UDP_data_socket.emplace(*steps.UDP_server_AddressPort,
                                        steps.g_display_image_compression_percentage);
        }))
      steps.q_info_msg.put("Error: identification worker, UDP copy: " +
                           runtime::shown_error(*failure));
    state.need_to_send_copy_data_to_UDP_server = state.UDP_data_socket.has_value();
  }
  // Set now so that the first packet's interval is measured from start-up.
  state.last_packet_time = steps.clock.now();

  const bool folder = usable_folder(steps.folder_sync.faceids_images_root_folder_pathname);
  // A failed load is reported and the worker goes on without face IDs; the message mentions
  // re-enrolment from the folders only when the folder is usable.
  if (const auto problem = load_known_id_store(steps.store_files, state.store))
    steps.q_info_msg.put(
        "Error: face-ID store " +
        runtime::shown(steps.store_files.g_known_idL_embeddingNP_tuple_file_pathname) + " " +
        *problem + "; starting without face IDs" +
        (folder ? ", which are enrolled again from their folders" : "") +
        "; the file is kept aside before the first save.");
  // Checked whatever the folder: a file there that cannot be read is kept
  // aside by the first save, which a remote enrolment makes without a folder.
  load_image_identity_lists(steps.store_files, state.store, folder);
  if (folder) synchronise_face_id_folder(steps.folder_sync, steps.store_files, state);
  // Reset after start-up, so the first periodic check comes check_counter_interval passes later.
  state.check_counter = 0;
  return state;
}

namespace {

// The pass's work once the mode allows it: the threshold and the stalled
// enrolments every few passes, the next changed ID folders, then one item.
void serve_one_item(const Steps& steps, WorkerState& state) {
  // The counter rises by exactly one per pass and is reset here, so equality is reached once every
  // check_counter_interval passes.
  if (state.check_counter == check_counter_interval) {
    state.check_counter = 0;
    // Each periodic job is guarded on its own: a failed threshold read keeps the previous
    // threshold and still lets the stalled-enrolment check run.
    if (const auto failure = runtime::guarded([&] {
          state.current_detect_conf_percent =
              steps.DEC_m_settings_dict.get_double(pipeline::key::detect_conf_percent);
        }))
      report_frame_error(steps, state, "threshold: " + runtime::shown_error(*failure));
    if (const auto failure =
            runtime::guarded([&] { give_up_stalled_enrolments(steps.enrolment, state); }))
      steps.q_info_msg.put("Error: identification worker, enrolment: " +
                           runtime::shown_error(*failure));
  }

  // Runs on every pass before any item is taken; because both calls share one guard, a throw while
  // sending folders skips finishing enrolments for this pass.
  if (const auto failure = runtime::guarded([&] {
        send_changed_id_folders(steps.folder_sync, state);
        finish_complete_enrolments(steps.enrolment, steps.store_files, state);
      }))
    steps.q_info_msg.put("Error: identification worker, enrolment: " +
                         runtime::shown_error(*failure));

  // An ID-creation packet takes the whole pass, ahead of script lists and frames.
  if (auto packet = steps.q_output_packet_from_EF_for_id_creation.try_take()) {
    // Back before the work, so a failure in it cannot keep the image in flight.
    if (packet->detection.this_ref_id_str)
      enrolment_image_back(state.folder_sync, *packet->detection.this_ref_id_str);
    if (const auto failure = runtime::guarded(
            [&] { take_id_creation_packet(steps.enrolment, steps.store_files, state, *packet); }))
      steps.q_info_msg.put("Error: identification worker, enrolment: " +
                           runtime::shown_error(*failure));
    return;
  }
  // Once the queue is seen non-empty the pass ends here, whether or not try_take then yields a
  // list.
  if (steps.q_script_list_remote_to_user.size() > 0) {
    if (auto script_list = steps.q_script_list_remote_to_user.try_take())
      if (const auto failure = runtime::guarded(
              [&] { take_script_list(steps.frame.scripts, state.scripts, *script_list); }))
        steps.q_info_msg.put("Error: identification worker, script list: " +
                             runtime::shown_error(*failure));
    return;
  }
  std::optional<pipeline::EmbeddingPacket> packet = take_embedding_packet(steps);
  if (!packet) return;
  // Raised only when an embedding packet is taken, not on idle passes or enrolment work.
  steps.m_nonSocketInst_count_value.raise();
  // Timed when the packet is taken, before its processing.
  update_frame_rate(steps.clock.now(), state);
  // Debug builds only: logs whether the first face of a verification or remote-ID image was
  // refreshed, and alerts when it was not.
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
  // A throw from any frame step, including check_packet, ends only this packet; the fault reporter
  // tells it.
  if (const auto failure =
          runtime::guarded([&] { process_embedding_packet(steps.frame, state, *packet); }))
    report_frame_error(steps, state, runtime::shown_error(*failure));
}

}  // namespace

bool run_identification_pass(const Steps& steps, WorkerState& state, runtime::Notifier* intake) {
  // Raised before the shutdown check, so a pass that returns false still counts.
  ++state.check_counter;
  // An ID folder being counted goes on at once: the count would otherwise take
  // an image per mode check interval.
  if (intake != nullptr && !state.folder_sync.count_due &&
      steps.q_output_packet_from_EF_for_id_creation.empty() &&
      steps.q_script_list_remote_to_user.empty() &&
      steps.q_output_packet_from_EF_for_verification.empty() &&
      steps.q_output_packet_from_EF_for_processing.empty())
    intake->wait_for(runtime::mode_check_interval);
  // Checked after any wait, so a shutdown that arrives during the wait is seen before anything is
  // taken.
  if (steps.mode_value.load() == SYS_MODE_SHUTTING_DOWN_INT) return false;
  serve_one_item(steps, state);
  // Counts of faults that stopped are told here, as no new one will tell them.
  state.faults->flush(steps.clock.now());
  return true;
}

void p_embedding_processor(const IdentificationWorkerArgs& args) {
  // Optionals let the construction of both run inside one guard; an exception from either ends the
  // worker with a message.
  std::optional<Steps> steps;
  std::optional<WorkerState> state;
  if (const auto failure = runtime::guarded([&] {
        steps.emplace(steps_of(args));
        state.emplace(start_identification_worker(*steps));
      })) {
    // Without its state the worker can identify nothing; ending here shows
    // on the status LED, as its counter stops.
    args.q_info_msg.put("Error: identification worker could not start: " +
                        runtime::shown_error(*failure));
    return;
  }
  // Watching all four input queues means a put to any of them wakes the idle wait in
  // run_identification_pass.
  runtime::Notifier intake;
  intake.watch(args.q_output_packet_from_EF_for_id_creation);
  intake.watch(args.q_script_list_remote_to_user);
  intake.watch(args.q_output_packet_from_EF_for_verification);
  intake.watch(args.q_output_packet_from_EF_for_processing);
  runtime::debug_line("identification", "Start processing incoming packets ......");
  // The body is empty: each pass does its own work and returns false only at shutdown.
  while (run_identification_pass(*steps, *state, &intake)) {
  }
}

}  // namespace quorvane::identification
