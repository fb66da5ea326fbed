#pragma once

// The general video streamer: while video streaming is enabled it serves the
// drawn camera frames as motion JPEG to one HTTP client at a time that asks
// for the path "video", always the newest frame waiting.

#include <chrono>
#include <string>

#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"
#include "services/mjpeg_stream.h"

namespace quorvane::services {

struct HttpVideoStreamingForGeneralArgs {
  int streaming_port_no;
  runtime::Queue<pipeline::StreamFrame>& q_http_stream_image_jpeg_bytes_for_general;
  const runtime::ModeCell& mode_value;
  const runtime::SettingsStore& DEC_m_settings_dict;  // qcviq
  runtime::Queue<std::string>& q_info_msg;

  // Longest wait for a client's request line.
  std::chrono::milliseconds request_timeout{2000};
  StreamPacing pacing{};
  std::chrono::milliseconds outer_sleep{10};
  // How long one wait for a connection lasts before the mode and the setting
  // are read again.
  std::chrono::milliseconds accept_slice{100};
  std::chrono::milliseconds bind_retry_interval{1000};
};

// Runs until it reads the mode shutting down; every wait gives way to a
// shutdown within a fraction of a second.
void p_http_video_streaming_for_general(const HttpVideoStreamingForGeneralArgs& args);

}  // namespace quorvane::services
