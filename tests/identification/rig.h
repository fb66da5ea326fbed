/*
 * Builds a full set of identification-worker arguments around objects the test owns: a scratch
 * folder for data.dat, the identity lists and a faceids folder, a settings store filled with the
 * defaults, mode and counter cells, the service's queues, a simulated GPIO and a clock. A test
 * changes args or settings, then calls steps() to get what the worker's start would derive from
 * them at that moment. lines() drains the information queue, so each check sees only lines put
 * since the previous call. Members are built in declaration order, so dir comes before the paths
 * made from it, clock before used_clock, and queues before the references into it.
 */
#pragma once

// The identification worker's arguments bound to queues, cells and settings
// of the test's own, a scratch folder for the store files and the face-ID
// folder, and a clock the test moves.

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "identification/identification_worker.h"
#include "identification/worker_state.h"
#include "pipeline/queues.h"
#include "pipeline/records.h"
#include "pipeline/setting_keys.h"
#include "pipeline/settings_defaults.h"
#include "support/embeddings.h"
#include "support/test_paths.h"

namespace quorvane::testing {

// One 32-byte key, built once and returned by reference each call, so the settings' device key and
// the tests' direct reads of the store files use the same bytes.
inline const crypto::Bytes& test_device_key() {
  static const crypto::Bytes key(32, 0x5A);
  return key;
}

struct Rig {
  // With `real_clock` the worker sleeps and measures on the real monotonic
  // clock, as a worker thread must; otherwise on the test's own.
  explicit Rig(bool real_clock = false) : used_clock(real_clock ? runtime::steady_clock() : clock) {
    // Every setting, as run writes them: camera frames are drawn and streamed.
    runtime::SettingsStore video_requests;
    // Writes every default setting the way the run does; video_requests only receives what the
    // defaults write there and is dropped after construction.
    pipeline::write_settings_defaults(settings, video_requests, "10000000abcdef12",
                                      test_device_key());
    settings.set(pipeline::key::detect_conf_percent, 95.0);
    // Stored as a binary value so the worker finds the test key under device_key in the settings.
    settings.set(pipeline::key::device_key, runtime::Value::binary(test_device_key()));
    // The faceids folder exists even when a test unsets its path, as the Store fixture does.
    std::filesystem::create_directories(faceids);
  }

  // The worker's steps as its start would take them from `args` now.
  identification::Steps steps() const { return identification::steps_of(args); }

  // Every information line put so far, taken off the queue.
  std::vector<std::string> lines() {
    // try_take returns nothing once the queue is empty, which ends the loop; the lines are taken
    // off, so a second call gives only newer ones.
    std::vector<std::string> out;
    while (auto line = info.try_take()) out.push_back(*line);
    return out;
  }

  TempDir dir;
  std::filesystem::path faceids = dir / "faceids";
  runtime::FakeClock clock;
  // Refers either to the real monotonic clock or to clock above; args.clock binds to it, so the
  // choice is fixed at construction.
  runtime::Clock& used_clock;
  runtime::SettingsStore settings;
  // The mode starts at operation; pipeline::Queues is built on this same cell.
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  runtime::CounterCell counter;
  runtime::Queue<std::string> info;
  // The service's own queues, with their bounds and rules.
  pipeline::Queues queues{mode};
  // These references name the service's own queues, so what the worker puts there can be read
  // straight from the rig.
  runtime::Queue<pipeline::EmbeddingPacket>& processing =
      queues.my_q_output_packet_from_EF_for_processing;
  runtime::Queue<pipeline::EmbeddingPacket>& verification_packets =
      queues.my_q_output_packet_from_EF_for_verification;
  runtime::Queue<pipeline::EmbeddingPacket>& id_creation =
      queues.my_q_output_packet_from_EF_for_id_creation;
  runtime::Queue<pipeline::StreamFrame>& app_stream =
      queues.my_q_http_stream_image_jpeg_bytes_for_controller_app;
  runtime::Queue<pipeline::StreamFrame>& general_stream =
      queues.my_q_http_stream_image_jpeg_bytes_for_general;
  runtime::Queue<pipeline::ScriptList>& scripts = queues.my_q_script_list_remote_to_user;
  runtime::Queue<pipeline::EnrolmentImage>& id_generation =
      queues.my_q_RBGimageData_tuple_for_id_generation;
  runtime::Queue<pipeline::EmailJob>& email = queues.my_q_email_packet_processor_to_email_handler;
  runtime::Queue<pipeline::JsonReportJob>& json =
      queues.my_q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver;
  runtime::Queue<pipeline::VerificationAnswer>& verification =
      queues.my_q_verification_result_user_to_verification_server;
  runtime::Queue<pipeline::CallbackPacket>& callback =
      queues.my_q_packet_user_to_callback_function_handler;
  platform::SimulatedGpio gpio;
  Statistics s;
  // No UDP server address is set; the three file paths all lie in dir, and the sample image size
  // of 168 matches the 168x168 samples the store tests build.
  identification::IdentificationWorkerArgs args{
      .UDP_server_AddressPort = std::nullopt,
      .q_info_msg = info,
      .q_output_packet_from_EF_for_processing = processing,
      .q_output_packet_from_EF_for_id_creation = id_creation,
      .q_output_packet_from_EF_for_verification = verification_packets,
      .q_http_stream_image_jpeg_bytes_for_controller_app = app_stream,
      .q_http_stream_image_jpeg_bytes_for_general = general_stream,
      .mode_value = mode,
      .m_nonSocketInst_count_value = counter,
      .DEC_m_settings_dict = settings,
      .device_IV_bytes = crypto::Bytes(16, 3),
      .q_script_list_remote_to_user = scripts,
      .q_RBGimageData_tuple_for_id_generation = id_generation,
      .q_email_packet_processor_to_email_handler = email,
      .q_deviceid_ipaddress_port_faceidL_keyvalInt_timeStamp_tuple_user_to_jsonserver = json,
      .q_verification_result_user_to_verification_server = verification,
      .q_packet_user_to_callback_function_handler = callback,
      .g_need_to_send_data_to_callback_function = false,
      .drawing_settings = {},
      .DEC_g_model_inter_mean_dict = s.inter_mean,
      .DEC_g_model_inter_stdev_dict = s.inter_stdev,
      .DEC_g_model_intra_mean_dict = s.intra_mean,
      .DEC_g_model_intra_stdev_dict = s.intra_stdev,
      .g_known_idL_embeddingNP_tuple_file_pathname = (dir / "data.dat").string(),
      .faceids_images_root_folder_pathname = faceids.string(),
      .cached_img_files_hashs_file_pathname = (dir / "faceids_image_cache.dat").string(),
      .need_to_move_rejected_face_images = true,
      .id_sample_image_top_margin_ratio = 0.2,
      .id_sample_image_btm_margin_ratio = 0.2,
      .id_sample_image_leftRight_margin_ratio = 0.2,
      .id_sample_image_img_dim = 168,
      .g_display_image_compression_percentage = 99,
      .max_up_percent_for_registration = 15,
      .max_down_percent_for_registration = -25,
      .max_LR_angle_for_registration = 30,
      .max_tilt_deg_for_registration = 30,
      .gpio = gpio,
      .clock = used_clock};
};

}  // namespace quorvane::testing
