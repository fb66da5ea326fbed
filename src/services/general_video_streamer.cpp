/*
 * Runs an HTTP listener that serves the general camera stream to one client at a time. Each pass
 * of the outer loop sleeps briefly and makes sure the listener is open through listen_or_report.
 * Only while the streaming setting is truthy does it wait up to accept_slice for a connection. The
 * accepted connection has its request path read, and only the code "video" gets the motion JPEG
 * stream from stream_frames, which rereads the setting through keep_streaming. An error in one
 * pass goes to the debug output, and the next pass follows.
 */
#include "services/general_video_streamer.h"

#include <optional>
#include <stdexcept>

#include "net/socket.h"
#include "pipeline/setting_keys.h"
#include "runtime/debug.h"
#include "runtime/shown_text.h"
#include "runtime/worker.h"
#include "services/listening.h"

namespace quorvane::services {

namespace {

constexpr char requester_code[] = "video";

bool streaming_enabled(const runtime::SettingsStore& settings) {
  return runtime::truthy(settings.get(pipeline::key::video_streaming_enabled));
}

// Serves one accepted connection; throws for a request that cannot be read.
// The connection is closed by the caller once this returns, refused or ended.
void serve(const net::Connection& connection, int& streaming_count,
           const HttpVideoStreamingForGeneralArgs& args) {
  const int fd = connection.socket.get();
  const std::string code =
      receive_requested_code(fd, net::Clock::now() + args.request_timeout, args.mode_value);
  // Any other path, an empty one included, is dropped without a response.
  if (code != requester_code) {
    runtime::debug_line("general stream", "('General streaming received wrong requested_code:', '" +
                                              runtime::shown(code) + "')");
    return;
  }
  runtime::debug_line("general stream",
                      "Accepted video stream from " + connection.peer_address + ".");
  args.q_info_msg.put("Streaming video to " + connection.peer_address + ".");
  // Called by stream_frames every CHECK_INTERVAL passes; turning the setting off ends this stream
  // and puts the stop line on the queue once.
  const auto keep_streaming = [&] {
    if (streaming_enabled(args.DEC_m_settings_dict)) return true;
    args.q_info_msg.put("Stop streaming video.");
    return false;
  };
  if (stream_frames(fd, args.q_http_stream_image_jpeg_bytes_for_general, args.mode_value,
                    streaming_count, keep_streaming, args.pacing) == StreamEnd::send_failed)
    runtime::debug_line("general stream", "the client no longer takes the stream");
}

}  // namespace

void p_http_video_streaming_for_general(const HttpVideoStreamingForGeneralArgs& args) {
  runtime::debug_line("general stream", "Calling http streaming for general.");
  net::Listener listener(args.streaming_port_no, 1, args.bind_retry_interval);
  bool bind_failure_reported = false;
  // Kept across connections, so one stream's partial count toward CHECK_INTERVAL carries into the
  // next.
  int streaming_count = 0;
  while (runtime::sleep_unless_shutting_down(args.mode_value, args.outer_sleep)) {
    if (!listen_or_report(listener, "The general video streamer", args.q_info_msg,
                          bind_failure_reported))
      continue;
    const auto error = runtime::guarded([&] {
      // With the setting off, no connection is accepted, and a client that connects waits until a
      // pass takes it or it gives up.
      if (!streaming_enabled(args.DEC_m_settings_dict)) return;
      runtime::debug_line("general stream", "General streaming ready to receive request.");
      const auto connection = listener.accept_within(args.accept_slice);
      if (connection) serve(*connection, streaming_count, args);
    });
    if (error) runtime::debug_line("general stream", runtime::shown_error(*error));
  }
}

}  // namespace quorvane::services
