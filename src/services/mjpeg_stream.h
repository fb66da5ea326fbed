#pragma once

// Motion JPEG over HTTP as both video streamers speak it: the request's path,
// one response head of type multipart/x-mixed-replace, then one part per
// frame, without lengths and without a closing boundary.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pipeline/records.h"
#include "runtime/cells.h"
#include "runtime/queue.h"

namespace quorvane::services {

// The longest request text examined; the rest is never read.
inline constexpr std::size_t MAX_STREAM_REQUEST_SIZE = 1024;

// "HTTP/1.1 200 OK", the content type and the empty line: 76 bytes.
inline constexpr std::string_view STREAM_RESPONSE_HEAD =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: multipart/x-mixed-replace; boundary=frame\r\n"
    "\r\n";

// The requested code of a request text: its second blank-separated word, cut
// at the first "?", without leading "/". Nothing when the text is not UTF-8 or
// holds no blank.
std::optional<std::string> requested_code(std::string_view request);

// One frame part: the boundary line and content type, the JPEG, "\r\n".
pipeline::Bytes frame_part(const pipeline::Bytes& jpeg);

// Reads a request from `fd` until its first line has ended, the client has
// stopped sending, MAX_STREAM_REQUEST_SIZE bytes have come or `deadline` has
// passed; returns what came (empty when nothing did, or on shutdown).
std::string read_stream_request(int fd, std::chrono::steady_clock::time_point deadline,
                                const runtime::ModeCell& mode);

// The requested code of the request read from `fd` by `deadline`; throws
// std::runtime_error when the request is not UTF-8 or holds no path.
std::string receive_requested_code(int fd, std::chrono::steady_clock::time_point deadline,
                                   const runtime::ModeCell& mode);

// The settings of a stream are read every CHECK_INTERVAL passes of its loop.
inline constexpr int CHECK_INTERVAL = 5;

enum class StreamEnd { shutting_down, stopped, send_failed };

struct StreamPacing {
  // Longest time to hand one head or part to the network: a client that stops
  // reading loses its stream.
  std::chrono::milliseconds send_timeout{5000};
  // Longest wait for a frame in one pass: a shutdown is seen within it, and a
  // stop within CHECK_INTERVAL of them.
  std::chrono::milliseconds frame_wait{runtime::mode_check_interval};
};

// Sends the response head on `fd`, then at each pass the newest frame
// waiting in `frames` (older ones are dropped), until the mode shuts down,
// `keep_streaming` (asked at every CHECK_INTERVAL-th pass, counted in
// `streaming_count` across streams) says no, or a send fails.
StreamEnd stream_frames(int fd, runtime::Queue<pipeline::StreamFrame>& frames,
                        const runtime::ModeCell& mode, int& streaming_count,
                        const std::function<bool()>& keep_streaming, const StreamPacing& pacing);

}  // namespace quorvane::services
