#include "crypto/packet.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <system_error>

#include "net/socket.h"
#include "runtime/debug.h"

namespace quorvane::crypto {

namespace {

// Reads are taken in pieces of this size, so a peer that announces a large
// length and sends little costs only what it sent.
constexpr std::size_t READ_CHUNK_SIZE = 64 * 1024;

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void append_be32(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

using net::Wait;
using net::wait_for;

void wait_or_throw(int sock, short events, Clock::time_point deadline,
                   const runtime::ModeCell* mode) {
  switch (wait_for(sock, events, deadline, mode)) {
    case Wait::ready: return;
    case Wait::timed_out:
      throw std::system_error(ETIMEDOUT, std::generic_category(), "frame not complete in time");
    case Wait::shutting_down:
      throw std::system_error(ECANCELED, std::generic_category(), "shutting down");
  }
}

}  // namespace

Bytes join_iv_record(const Bytes& iv_bytes, const Bytes& cipher_bytes) {
  Bytes combined_bytes;
  combined_bytes.reserve(IV_RECORD_LENGTH_FIELD_SIZE + iv_bytes.size() + cipher_bytes.size());
  append_be32(combined_bytes, static_cast<std::uint32_t>(iv_bytes.size()));
  combined_bytes.insert(combined_bytes.end(), iv_bytes.begin(), iv_bytes.end());
  combined_bytes.insert(combined_bytes.end(), cipher_bytes.begin(), cipher_bytes.end());
  return combined_bytes;
}

std::optional<IvRecordParts> split_iv_record(const Bytes& combined_cipher_bytes) {
  if (combined_cipher_bytes.size() < IV_RECORD_LENGTH_FIELD_SIZE) return std::nullopt;
  const std::uint32_t iv_blockSize = read_be32(combined_cipher_bytes.data());
  if (iv_blockSize != IV_RECORD_IV_SIZE ||
      combined_cipher_bytes.size() < IV_RECORD_LENGTH_FIELD_SIZE + IV_RECORD_IV_SIZE)
    return std::nullopt;
  const auto iv_begin = combined_cipher_bytes.begin() + IV_RECORD_LENGTH_FIELD_SIZE;
  const auto iv_end = iv_begin + IV_RECORD_IV_SIZE;
  return IvRecordParts{Bytes(iv_begin, iv_end), Bytes(iv_end, combined_cipher_bytes.end())};
}

std::vector<int> convert_byteArray_to_intArray(const Bytes& byteArray) {
  return std::vector<int>(byteArray.begin(), byteArray.end());
}

std::optional<Bytes> recvall(int sock, std::size_t n, Clock::time_point deadline,
                             const runtime::ModeCell* mode) {
  Bytes data;
  while (data.size() < n) {
    wait_or_throw(sock, POLLIN, deadline, mode);
    const std::size_t held = data.size();
    const std::size_t wanted = std::min(n - held, READ_CHUNK_SIZE);
    data.resize(held + wanted);
    // MSG_DONTWAIT: poll() may report readiness that a recv then does not find.
    const ssize_t packet = ::recv(sock, data.data() + held, wanted, MSG_DONTWAIT);
    if (packet > 0) {
      data.resize(held + static_cast<std::size_t>(packet));
    } else if (packet == 0) {
      return std::nullopt;
    } else {
      const int error = errno;
      data.resize(held);
      if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
      throw std::system_error(error, std::generic_category(), "recv");
    }
  }
  return data;
}

std::optional<ComPacket> get_comType_nullable_packetBytes_fromSocket(int sock,
                                                                     const FramingLimits& limits) {
  try {
    switch (wait_for(sock, POLLIN, Clock::now() + limits.first_byte_timeout, limits.mode)) {
      case Wait::ready: break;
      case Wait::timed_out: return ComPacket{COM_RETURN_ERR_READ_SOCKET, std::nullopt};
      case Wait::shutting_down: return std::nullopt;
    }
    // Once a frame has begun, all of it must arrive within one deadline, so a
    // peer that stalls mid-frame cannot hold the handler.
    const auto deadline = Clock::now() + limits.frame_timeout;
    const auto com_type_4bytes = recvall(sock, 4, deadline, limits.mode);
    if (!com_type_4bytes) return ComPacket{COM_RECEIVED_ZERO_BYTE, std::nullopt};
    const std::uint32_t com_type_int = read_be32(com_type_4bytes->data());
    const auto packet_size_4bytes = recvall(sock, 4, deadline, limits.mode);
    if (!packet_size_4bytes) {
      runtime::debug_line("crypto", "connection closed within the frame length");
      return std::nullopt;
    }
    const std::uint32_t packet_size_int = read_be32(packet_size_4bytes->data());
    if (packet_size_int > limits.max_payload_size) {
      runtime::debug_line("crypto", "frame length " + std::to_string(packet_size_int) +
                                        " above the limit; refused");
      return std::nullopt;
    }
    ComPacket result{com_type_int, std::nullopt};
    if (packet_size_int > 0)
      result.packet_bytes = recvall(sock, packet_size_int, deadline, limits.mode);
    return result;
  } catch (const std::exception& error) {
    runtime::debug_line("crypto", error.what());
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

bool send_comType_nullable_packetBytes_toSocket(int sock, std::uint32_t comType_int,
                                                const std::optional<Bytes>& nullable_packetBytes,
                                                const FramingLimits& limits) {
  try {
    const std::size_t len_of_packet = nullable_packetBytes ? nullable_packetBytes->size() : 0;
    if (len_of_packet > std::numeric_limits<std::uint32_t>::max()) return false;
    Bytes total_bytes;
    total_bytes.reserve(FRAME_HEADER_SIZE + len_of_packet);
    append_be32(total_bytes, comType_int);
    append_be32(total_bytes, static_cast<std::uint32_t>(len_of_packet));
    if (len_of_packet > 0)
      total_bytes.insert(total_bytes.end(), nullable_packetBytes->begin(),
                         nullable_packetBytes->end());

    return net::send_all(sock, total_bytes.data(), total_bytes.size(),
                         Clock::now() + limits.frame_timeout, limits.mode);
  } catch (...) {
    return false;
  }
}

std::string convert_com_return_to_string(std::int64_t com_return) {
  struct Entry {
    int code;
    const char* text;
  };
  static constexpr Entry texts[] = {
      {COM_RETURN_NO_ERR, "No error"},
      {COM_RETURN_ERR_READ_SOCKET, "Socket read error"},
      {COM_RETURN_ERR_WRITE_SOCKET, "Socket write error"},
      {COM_RETURN_ERR_INCORRECT_PASSKEY, "Incorrect passKey"},
      {COM_RETURN_ERR_INCORRECT_DATA_FORMAT, "Incorrect data format"},
      {COM_RETURN_ERR_INCORRECT_KEY_VALUE, "Incorrect key value"},
      {COM_RETURN_ERR_SAVING_FAILED, "Saving error"},
  };
  for (const Entry& entry : texts)
    if (com_return == entry.code) return entry.text;
  return "Unknown code";
}

}  // namespace quorvane::crypto
