#pragma once

// The settings and instruction handler: builds the live settings at start
// (stored file, then run's accepted parameters), restores the stored trigger
// scripts, and serves the controller application on its TCP port, one
// connection and one request at a time, until the service shuts down.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "crypto/bytes.h"
#include "crypto/packet.h"
#include "crypto/secrets.h"
#include "pipeline/queues.h"
#include "pipeline/records.h"
#include "pipeline/shared_state.h"
#include "remote/decrypt_lockout.h"
#include "runtime/cells.h"
#include "runtime/log_list.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::remote {

// The largest request payloads. An upload carries up to MAX_FACES_PER_UPLOAD
// faces of 512 bytes (5 MB), their names, the settings texts and up to
// MAX_SCRIPT_LIST_SIZE of scripts; every other request a few short members.
inline constexpr std::uint32_t MAX_UPLOAD_REQUEST_SIZE = 8u * 1024u * 1024u;
inline constexpr std::uint32_t MAX_OTHER_REQUEST_SIZE = 64u * 1024u;
// The longest a request frame may take from its first byte, however fast it moves.
inline constexpr std::chrono::seconds LONGEST_REQUEST_FRAME{30};

// The framing limits of the controller protocol: the caps above, the
// deadlines of every frame and the minimum rate.
crypto::FramingLimits controller_framing_limits();

// What the handler is given besides the cells, stores and queues it shares
// with the other workers.
struct SettingAndRemoteInstructionHandlerValues {
  // run's accepted parameters under their settings keys.
  runtime::Value DEC_functional_setting_dict;
  int receiving_port;
  crypto::Bytes device_IV_bytes;
  crypto::Bytes salt_bytes_for_keyGen;
  std::filesystem::path settings_file_pathname;
  std::filesystem::path scripts_file_pathname;
  runtime::Value DEC_g_PROM_mono_settings_dict;
  runtime::Value DEC_g_PROM_stereo_settings_dict;
  int g_max_device_id_length;
  // The download tokens the controller application shares with the device.
  crypto::BuiltinSecrets builtin_secrets = {};
  // How long a request frame may take to arrive and its reply to leave, and
  // how large it may be; the mode is filled in by the handler.
  crypto::FramingLimits framing_limits = controller_framing_limits();
  // When an address is locked out, and how many addresses are remembered.
  DecryptLockout::Limits lockout_limits = {};
};

struct SettingAndRemoteInstructionHandlerArgs : SettingAndRemoteInstructionHandlerValues {
  runtime::LogList& m_logs_list;
  runtime::SettingsStore& DEC_m_settings_dict;
  const runtime::FlagCell& m_usb_cam_available_value;
  const runtime::FlagCell& m_picam_available_value;
  runtime::Queue<pipeline::ScriptList>& q_script_list_remote_to_user;
  const pipeline::UnregisteredFaceList& m_reg_unknown_jpegBytesLL_embeddingNP_pairL_for_remote;
  // The mode cell is atomic and needs no lock of its own; a failed file write
  // changes it by compare-and-swap.
  runtime::ModeCell& mode_value;
  runtime::FlagCell& m_remoteInstReceive_ready_value;
  runtime::Queue<std::string>& q_info_msg;
  runtime::SettingsStore& DEC_m_video_streaming_request_dict;
  // The stored camera set-up is checked once both cameras have been tested.
  const runtime::FlagCell& m_usb_cam_test_completed_value;
  const runtime::FlagCell& m_picam_test_completed_value;
};

// The handler's arguments over the service's shared state and queues: the
// wiring and the tests that start the handler take them from here alike.
SettingAndRemoteInstructionHandlerArgs settings_handler_args(
    pipeline::SharedState& shared, pipeline::Queues& queues,
    runtime::Queue<std::string>& q_info_msg, SettingAndRemoteInstructionHandlerValues values);

// Returns when it finds the mode at SYS_MODE_SHUTTING_DOWN_INT. Sets the
// ready flag once its start is done, also when the port cannot be bound: it
// reports that and retries while it runs.
void p_setting_and_remote_instruction_handler(const SettingAndRemoteInstructionHandlerArgs& args);

}  // namespace quorvane::remote
