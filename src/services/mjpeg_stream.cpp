/*
 * Implements the stream side of the video streamers. read_stream_request gathers the request and
 * requested_code parses it. stream_frames then writes the response head and one frame_part for
 * each frame taken from the queue. Every socket wait has a deadline and receives the mode cell, so
 * a shutdown interrupts both reads and sends.
 */
#include "services/mjpeg_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

#include "net/socket.h"
#include "pipeline/settings_registry.h"

namespace quorvane::services {

namespace {
constexpr std::string_view part_head = "--frame\r\nContent-Type: image/jpeg\r\n\r\n";
}  // namespace

std::optional<std::string> requested_code(std::string_view request) {
  // Text that is not UTF-8 yields nothing, which receive_requested_code turns into an exception.
  if (!pipeline::utf8_length(request)) return std::nullopt;
  const std::size_t first_blank = request.find(' ');
  if (first_blank == std::string_view::npos) return std::nullopt;
  // Example: "GET //video?x=1 HTTP/1.1" gives "//video?x=1 HTTP/1.1", then "//video?x=1", then
  // "//video", and finally "video". A path of only slashes gives an empty code.
  std::string_view requesting_file = request.substr(first_blank + 1);
  requesting_file = requesting_file.substr(0, requesting_file.find(' '));
  requesting_file = requesting_file.substr(0, requesting_file.find('?'));
  const std::size_t first_kept = requesting_file.find_first_not_of('/');
  if (first_kept == std::string_view::npos) return std::string();
  return std::string(requesting_file.substr(first_kept));
}

pipeline::Bytes frame_part(const pipeline::Bytes& jpeg) {
  // Sized exactly for the head, the JPEG and the two closing bytes, so the copies fill it without
  // growing it.
  pipeline::Bytes part(part_head.size() + jpeg.size() + 2);
  auto end = std::copy(part_head.begin(), part_head.end(), part.begin());
  end = std::copy(jpeg.begin(), jpeg.end(), end);
  end[0] = '\r';
  end[1] = '\n';
  return part;
}

std::string read_stream_request(int fd, std::chrono::steady_clock::time_point deadline,
                                const runtime::ModeCell& mode) {
  std::string request;
  char buffer[MAX_STREAM_REQUEST_SIZE];
  // Each recv asks only for the room left, so the request never exceeds MAX_STREAM_REQUEST_SIZE.
  // The newline test looks at what has already arrived, so bytes after the first line in the same
  // read are kept.
  while (request.size() < MAX_STREAM_REQUEST_SIZE && request.find('\n') == std::string::npos) {
    if (net::wait_for(fd, POLLIN, deadline, &mode) != net::Wait::ready) break;
    const ssize_t got = ::recv(fd, buffer, MAX_STREAM_REQUEST_SIZE - request.size(), MSG_DONTWAIT);
    if (got > 0) {
      request.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      break;
    }
  }
  return request;
}

std::string receive_requested_code(int fd, std::chrono::steady_clock::time_point deadline,
                                   const runtime::ModeCell& mode) {
  auto code = requested_code(read_stream_request(fd, deadline, mode));
  if (!code) throw std::runtime_error("the request is not UTF-8 text with a path");
  return std::move(*code);
}

StreamEnd stream_frames(int fd, runtime::Queue<pipeline::StreamFrame>& frames,
                        const runtime::ModeCell& mode, int& streaming_count,
                        const std::function<bool()>& keep_streaming, const StreamPacing& pacing) {
  const auto send = [&](const std::uint8_t* data, std::size_t size) {
    return net::send_all(fd, data, size, net::Clock::now() + pacing.send_timeout, &mode);
  };
  if (!send(reinterpret_cast<const std::uint8_t*>(STREAM_RESPONSE_HEAD.data()),
            STREAM_RESPONSE_HEAD.size()))
    return runtime::shutting_down(mode) ? StreamEnd::shutting_down : StreamEnd::send_failed;
  while (true) {
    // Counted before the checks, so with CHECK_INTERVAL 5 the setting is asked on every fifth
    // pass, whether or not frames were sent.
    ++streaming_count;
    if (runtime::shutting_down(mode)) return StreamEnd::shutting_down;
    frames.wait_for(pacing.frame_wait);
    if (runtime::shutting_down(mode)) return StreamEnd::shutting_down;
    if (streaming_count == CHECK_INTERVAL) {
      streaming_count = 0;
      if (!keep_streaming()) return StreamEnd::stopped;
    }
    auto newest = frames.take_newest();
    // After a frame wait that timed out, nothing is waiting and the pass ends without sending.
    if (!newest) continue;
    const pipeline::Bytes part = frame_part(newest->http_stream_image_jpeg_bytes);
    // A send cut short by shutdown is reported as shutting_down rather than send_failed, so the
    // caller does not log it as a client failure.
    if (!send(part.data(), part.size()))
      return runtime::shutting_down(mode) ? StreamEnd::shutting_down : StreamEnd::send_failed;
  }
}

}  // namespace quorvane::services
