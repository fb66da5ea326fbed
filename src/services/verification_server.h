#pragma once

// The verification server: while verification mode is on it listens on the
// verification port, reads one length-framed JSON request per connection,
// hands the reference image to detection, waits for the identification
// worker's answer to that very request and sends one length-framed JSON
// reply (the error reply when the reference image could not be examined),
// then closes the connection.

#include <chrono>
#include <cstdint>
#include <string>

#include "pipeline/records.h"
#include "quorvane/constants.h"
#include "runtime/cells.h"
#include "runtime/clock.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"

namespace quorvane::services {

struct VerificationServerArgs {
  runtime::Queue<pipeline::VerificationImage>& q_imgType_RBGimage_tuple;
  runtime::Queue<pipeline::VerificationAnswer>& q_verification_result_user_to_verification_server;
  int g_display_image_compression_percentage;
  double g_time_out_s;  // longest wait for the answer
  int g_min_ref_image_dim;
  int g_max_ref_image_dim;
  std::uint32_t g_max_received_packet_size;
  const runtime::ModeCell& mode_value;
  const runtime::SettingsStore& DEC_m_settings_dict;  // wnsqw, mtmvo, coqen
  runtime::Queue<std::string>& q_info_msg;

  // The pause of each idle pass, and after a refused request.
  std::chrono::milliseconds idle_pause{1000};
  // Longest wait for the first byte of a request.
  std::chrono::milliseconds first_byte_timeout{SOCKET_READ_TIMEOUT_IN_SECONDS * 1000};
  // Longest time for the rest of a request once its first byte came, before
  // what a large request earns by its size.
  std::chrono::milliseconds request_timeout{5000};
  // Longest time to hand a reply to the network.
  std::chrono::milliseconds send_timeout{5000};
  // How long one wait for a connection lasts before the settings and the mode
  // are read again.
  std::chrono::milliseconds accept_slice{100};
  // Times the interval of the fault lines, so a test can move it on.
  runtime::Clock& clock = runtime::steady_clock();
};

// Runs until it reads the mode shutting down; every wait gives way to a
// shutdown within a fraction of a second.
void p_verification_server(const VerificationServerArgs& args);

}  // namespace quorvane::services
