#include "services/controller_app_video_streamer.h"

#include <stdexcept>

#include "net/socket.h"
#include "pipeline/setting_keys.h"
#include "quorvane/constants.h"
#include "runtime/debug.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"
#include "services/listening.h"

namespace quorvane::services {

namespace {

// A text as it reads in a line: texts as they are, other values as JSON.
std::string shown(const runtime::Value& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// Serves one accepted connection; throws for a request that cannot be read or
// a request dictionary without its entries. The connection is closed by the
// caller once this returns, refused or ended.
void serve(const net::Connection& connection, int& streaming_count,
           const HttpVideoStreamingForControllerAppArgs& args) {
  const int fd = connection.socket.get();
  const std::string code =
      receive_requested_code(fd, net::Clock::now() + args.request_timeout, args.mode_value);
  const auto& requests = args.DEC_m_video_streaming_request_dict;
  const runtime::Value requester_ipaddress = requests.get(pipeline::key::requester_address);
  const runtime::Value requester_code = requests.get(pipeline::key::requester_code);
  const bool code_matches = runtime::Value(code) == requester_code;
  const bool address_matches = runtime::Value(connection.peer_address) == requester_ipaddress;

  if (!code_matches || !address_matches) {
    if (!code_matches) {
      // Browsers ask for an icon beside every page: not worth a line.
      if (code != "favicon.ico")
        args.q_info_msg.put("Http video stream request with wrong request code.");
      runtime::debug_line("app stream", "Code received is " + runtime::shown(code) +
                                            ", Correct code:" + shown(requester_code));
    }
    if (!address_matches)
      args.q_info_msg.put("Http video stream request with wrong request ipaddress.");
    return;
  }
  runtime::debug_line("app stream", "Accepted video stream from " + shown(requester_ipaddress) +
                                        " (" + shown(requester_code) + ")");
  // A newer request with another path ends the stream.
  const auto keep_streaming = [&] {
    return requests.get(pipeline::key::requester_code) == requester_code;
  };
  if (stream_frames(fd, args.q_http_stream_image_jpeg_bytes, args.mode_value, streaming_count,
                    keep_streaming, args.pacing) == StreamEnd::send_failed)
    runtime::debug_line("app stream", "the client no longer takes the stream");
}

}  // namespace

void p_http_video_streaming_for_controller_app(const HttpVideoStreamingForControllerAppArgs& args) {
  runtime::debug_line("app stream", "Start http streaming for controller app.");
  net::Listener listener(args.streaming_port_no, 1, args.bind_retry_interval);
  bool bind_failure_reported = false;
  int streaming_count = 0;
  while (runtime::sleep_unless_shutting_down(args.mode_value, runtime::general_sleep)) {
    if (!listener.is_open()) {
      if (!listen_or_report(listener, "The controller-application video streamer", args.q_info_msg,
                            bind_failure_reported)) {
        runtime::sleep_unless_shutting_down(args.mode_value, args.accept_slice);
        continue;
      }
      runtime::debug_line("app stream", "HTTP ready");
      args.m_videoStream_ready_value = true;
    }
    const auto error = runtime::guarded([&] {
      const auto connection = listener.accept_within(args.accept_slice);
      if (connection) serve(*connection, streaming_count, args);
    });
    if (error) runtime::debug_line("app stream", runtime::shown_error(*error));
  }
}

}  // namespace quorvane::services
