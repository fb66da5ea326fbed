// The request line of both video streams: read from the socket as the
// streamers read it, then the requested code taken from it.

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "runtime/unique_fd.h"
#include "services/mjpeg_stream.h"

using namespace quorvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // What one write into a local socket takes without blocking.
  if (size > 64 * 1024) return -1;
  int fds[2];
  fuzz::expect(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
  const runtime::UniqueFd client(fds[0]);
  const runtime::UniqueFd server(fds[1]);
  if (size > 0)
    fuzz::expect(::send(client.get(), data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size),
                 "the local socket takes the input");
  ::shutdown(client.get(), SHUT_WR);

  static const runtime::ModeCell mode{0};
  const std::string request = services::read_stream_request(
      server.get(), std::chrono::steady_clock::now() + std::chrono::milliseconds(200), mode);
  fuzz::expect(request.size() <= services::MAX_STREAM_REQUEST_SIZE, "the request is capped");
  const auto code = services::requested_code(request);
  if (code) fuzz::expect(request.find(' ') != std::string::npos, "a code needs a blank");
  return 0;
}
