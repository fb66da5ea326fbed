#pragma once

// The controller-application video streamer: serves the drawn camera frames
// as motion JPEG, only to the client address and request path that the
// controller application's latest video-stream request announced, and ends a
// stream when a newer request announces another path.

#include <chrono>
#include <string>

#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/queue.h"
#include "runtime/settings_store.h"
#include "services/mjpeg_stream.h"

namespace quorvane::services {

struct HttpVideoStreamingForControllerAppArgs {
  int streaming_port_no;
  runtime::Queue<pipeline::StreamFrame>& q_http_stream_image_jpeg_bytes;
  const runtime::ModeCell& mode_value;
  runtime::FlagCell& m_videoStream_ready_value;                      // set once it listens
  const runtime::SettingsStore& DEC_m_video_streaming_request_dict;  // wdolf, boagr
  runtime::Queue<std::string>& q_info_msg;

  // Longest wait for a client's request line.
  std::chrono::milliseconds request_timeout{2000};
  StreamPacing pacing{};
  // How long one wait for a connection lasts before the mode is read again.
  std::chrono::milliseconds accept_slice{100};
  std::chrono::milliseconds bind_retry_interval{1000};
};

// Runs until it reads the mode shutting down; every wait gives way to a
// shutdown within a fraction of a second.
void p_http_video_streaming_for_controller_app(const HttpVideoStreamingForControllerAppArgs& args);

}  // namespace quorvane::services
