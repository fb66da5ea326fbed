// The framing of the controller application's port: one frame (type, length,
// payload) read from a connected socket as the handler reads it, then sent
// back and read again, which must give the same frame.

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "crypto/packet.h"
#include "fuzz/fuzz_support.h"
#include "runtime/unique_fd.h"

using namespace quorvane;

namespace {

// What one write into a local socket takes without blocking; larger inputs
// add nothing the framing does not already see with these.
constexpr std::size_t max_input = 64 * 1024;

struct SocketPair {
  SocketPair() {
    int fds[2];
    fuzz::expect(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
    peer = runtime::UniqueFd(fds[0]);
    server = runtime::UniqueFd(fds[1]);
  }
  runtime::UniqueFd peer;
  runtime::UniqueFd server;
};

// The bytes the peer sends, then the peer's end of sending.
void send_and_close(int fd, const std::uint8_t* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    fuzz::expect(n > 0, "the local socket takes the input");
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
}

crypto::FramingLimits limits() {
  crypto::FramingLimits l;
  // Every byte is there before the read begins: no wait is ever needed.
  l.first_byte_timeout = std::chrono::milliseconds(200);
  l.frame_timeout = std::chrono::milliseconds(200);
  // Small enough that a length above it is within reach of the input.
  l.max_payload_size = 32 * 1024;
  return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > max_input) return -1;
  SocketPair in;
  send_and_close(in.peer.get(), data, size);
  const auto packet =
      crypto::get_comType_nullable_packetBytes_fromSocket(in.server.get(), limits());
  if (!packet) return 0;
  if (packet->packet_bytes) fuzz::expect(!packet->packet_bytes->empty(), "a payload is not empty");
  if (size >= crypto::FRAME_HEADER_SIZE && packet->com_type_int != COM_RETURN_ERR_READ_SOCKET &&
      packet->com_type_int != COM_RECEIVED_ZERO_BYTE) {
    const std::size_t payload = packet->packet_bytes ? packet->packet_bytes->size() : 0;
    fuzz::expect(payload + crypto::FRAME_HEADER_SIZE <= size, "a payload within the input");
  }

  // The reply goes out through the same framing; read back, it is the same frame.
  SocketPair out;
  fuzz::expect(crypto::send_comType_nullable_packetBytes_toSocket(
                   out.server.get(), packet->com_type_int, packet->packet_bytes, limits()),
               "the frame is sent");
  ::shutdown(out.server.get(), SHUT_WR);
  const auto again = crypto::get_comType_nullable_packetBytes_fromSocket(out.peer.get(), limits());
  fuzz::expect(again && again->com_type_int == packet->com_type_int &&
                   again->packet_bytes == packet->packet_bytes,
               "a frame sent and read back is the same");
  return 0;
}
