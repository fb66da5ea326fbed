/*
 * Implements the test client's side of the framed protocol: each request opens its own loopback
 * TCP connection, writes one frame (a 4-byte big-endian type, a 4-byte big-endian payload length,
 * then the payload) and reads one frame back within the reply wait. raw_request keeps the reply
 * bytes, tries to decrypt them under the caller's key and then to parse the plaintext as JSON.
 * encrypted_request and json_request encrypt first and then go through raw_request, and upload
 * builds its plaintext with upload_plaintext.
 */
#include "support/remote_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "crypto/cipher.h"

namespace quorvane::testing {
namespace {

// Most significant byte first: 258 becomes 00 00 01 02.
void append_u32(crypto::Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Inverse of append_u32; `p` must point at four readable bytes.
std::uint32_t read_u32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

}  // namespace

RemoteConnection::RemoteConnection(int port, const std::string& source_address) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  if (!source_address.empty()) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (::inet_pton(AF_INET, source_address.c_str(), &source.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
      // errno is saved first because close() can overwrite it; the socket is closed here since a
      // throwing constructor never runs the destructor.
      const int error = errno;
      close();
      throw std::system_error(error, std::generic_category(), "bind " + source_address);
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close();
    throw std::system_error(error, std::generic_category(), "connect");
  }
}

RemoteConnection::~RemoteConnection() {
  close();
}

// Resetting to -1 makes a second close, such as the destructor's after an explicit close, do
// nothing.
void RemoteConnection::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RemoteConnection::send_bytes(const crypto::Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may write only part of the buffer, hence the loop; MSG_NOSIGNAL turns a closed peer
    // into an error instead of SIGPIPE.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(errno, std::generic_category(), "send");
    sent += static_cast<std::size_t>(n);
  }
}

void RemoteConnection::send_frame(std::uint32_t type, const std::optional<crypto::Bytes>& payload) {
  crypto::Bytes frame;
  append_u32(frame, type);
  // An absent payload and an empty one put the same bytes on the wire: length 0 and no body.
  append_u32(frame, payload ? static_cast<std::uint32_t>(payload->size()) : 0);
  if (payload) frame.insert(frame.end(), payload->begin(), payload->end());
  send_bytes(frame);
}

// Reads until the 8-byte header is in, then until 8 + length bytes; each poll gets only the time
// left before the deadline.
std::optional<RemoteConnection::Frame> RemoteConnection::receive_frame(
    std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  crypto::Bytes data;
  std::size_t wanted = 8;
  while (data.size() < wanted) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The remainder is truncated to whole milliseconds, so under 1 ms left counts as timed out.
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    std::uint8_t buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means the device closed the connection; a partial frame is dropped.
    if (n <= 0) return std::nullopt;
    data.insert(data.end(), buffer, buffer + n);
    // A header declaring length 5 makes `wanted` 13; a length of 0 leaves it at 8 and the loop
    // ends.
    if (wanted == 8 && data.size() >= 8) wanted = 8 + read_u32(data.data() + 4);
  }
  Frame frame;
  frame.type = read_u32(data.data());
  // Bytes received beyond the frame are discarded.
  frame.payload.assign(data.begin() + 8, data.begin() + static_cast<std::ptrdiff_t>(wanted));
  return frame;
}

bool RemoteConnection::closed_by_device(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  // A timeout or poll error means false; readable data makes recv consume one byte and also gives
  // false.
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  std::uint8_t byte;
  const ssize_t n = ::recv(fd_, &byte, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

std::pair<std::uint32_t, Json> RemoteClient::ping(const crypto::Bytes& payload) const {
  RemoteConnection connection(port_, source_address_);
  connection.send_frame(3031, payload);
  const auto frame = connection.receive_frame(reply_wait_);
  if (!frame) throw std::runtime_error("no ping reply");
  // The ping reply is parsed with exceptions on, so a reply that is not JSON throws.
  return {frame->type, Json::parse(frame->payload.begin(), frame->payload.end())};
}

EncryptedReply RemoteClient::raw_request(std::uint32_t type,
                                         const std::optional<crypto::Bytes>& payload,
                                         const crypto::Bytes& key) const {
  RemoteConnection connection(port_, source_address_);
  connection.send_frame(type, payload);
  EncryptedReply reply;
  const auto frame = connection.receive_frame(reply_wait_);
  // No frame leaves `received` false and every other field at its default.
  if (!frame) return reply;
  reply.received = true;
  reply.type = frame->type;
  reply.payload = frame->payload;
  reply.plain = crypto::cAES_CBC_PKCS7().decode_for_Quorvane(frame->payload, key);
  if (reply.plain) {
    // Parsing without exceptions yields a discarded value instead of throwing, so `json` stays
    // empty for non-JSON plaintext.
    const Json parsed = Json::parse(reply.plain->begin(), reply.plain->end(), nullptr, false);
    if (!parsed.is_discarded()) reply.json = parsed;
  }
  return reply;
}

EncryptedReply RemoteClient::encrypted_request(std::uint32_t type, const crypto::Bytes& plain,
                                               const crypto::Bytes& key) const {
  const auto record = crypto::cAES_CBC_PKCS7().encode_for_Quorvane(plain, key);
  // encode_for_Quorvane gives nothing for this key, and the request is refused before any
  // connection.
  if (!record) throw std::runtime_error("cannot encrypt a request under this key");
  return raw_request(type, record, key);
}

EncryptedReply RemoteClient::json_request(std::uint32_t type, const Json& request,
                                          const crypto::Bytes& key) const {
  return encrypted_request(type, crypto::bytes_of(request.dump()), key);
}

EncryptedReply RemoteClient::upload(const std::vector<std::vector<float>>& faces,
                                    const Json& settings, const crypto::Bytes& key) const {
  return encrypted_request(3042, upload_plaintext(faces, settings.dump()), key);
}

// Layout: the face count, each value's IEEE bit pattern big-endian, then the settings text with no
// length or terminator; two faces give 4 + 2 × 128 × 4 = 2052 bytes before the settings.
crypto::Bytes upload_plaintext(const std::vector<std::vector<float>>& faces,
                               const std::string& settings_json_text) {
  crypto::Bytes plain;
  append_u32(plain, static_cast<std::uint32_t>(faces.size()));
  for (const auto& face : faces) {
    if (face.size() != 128) throw std::invalid_argument("an embedding has 128 values");
    for (float value : face) append_u32(plain, std::bit_cast<std::uint32_t>(value));
  }
  plain.insert(plain.end(), settings_json_text.begin(), settings_json_text.end());
  return plain;
}

}  // namespace quorvane::testing
