/*
 * Builds and parses the protocol's byte layouts: the IV record with its 4-byte length prefix, and
 * the type-length-payload frame on a socket. recvall polls before each non-blocking recv and takes
 * at most 64 KiB per call. read_frame reads the type, then the length, then the payload, each
 * under a deadline from frame_deadline capped by longest_frame. Sends cut the frame into pieces
 * under the same per-byte deadlines. Inside read_frame, failures become a FrameFailure instead of
 * an exception.
 */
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
#include "runtime/shown_text.h"

namespace quorvane::crypto {

namespace {

// Reads are taken in pieces of this size, so a peer that announces a large
// length and sends little costs only what it sent.
constexpr std::size_t READ_CHUNK_SIZE = 64 * 1024;

std::uint32_t read_be32(const std::uint8_t* p) {
  // Most significant byte first: the bytes 00 00 00 10 give 16.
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
  // Time-outs and shutdown become exceptions with errno codes; read_frame maps ETIMEDOUT to
  // FrameFailure::late and ECANCELED to other.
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
  // The prefix holds the IV's actual size, and split_iv_record accepts only 16.
  append_be32(combined_bytes, static_cast<std::uint32_t>(iv_bytes.size()));
  combined_bytes.insert(combined_bytes.end(), iv_bytes.begin(), iv_bytes.end());
  combined_bytes.insert(combined_bytes.end(), cipher_bytes.begin(), cipher_bytes.end());
  return combined_bytes;
}

std::optional<IvRecordParts> split_iv_record(const Bytes& combined_cipher_bytes) {
  if (combined_cipher_bytes.size() < IV_RECORD_LENGTH_FIELD_SIZE) return std::nullopt;
  const std::uint32_t iv_blockSize = read_be32(combined_cipher_bytes.data());
  // A 20-byte record with prefix 16 splits into the IV at bytes 4 to 19 and an empty cipher part;
  // a prefix of 8 gives nothing.
  if (iv_blockSize != IV_RECORD_IV_SIZE ||
      combined_cipher_bytes.size() < IV_RECORD_LENGTH_FIELD_SIZE + IV_RECORD_IV_SIZE)
    return std::nullopt;
  const auto iv_begin = combined_cipher_bytes.begin() + IV_RECORD_LENGTH_FIELD_SIZE;
  const auto iv_end = iv_begin + IV_RECORD_IV_SIZE;
  return IvRecordParts{Bytes(iv_begin, iv_end), Bytes(iv_end, combined_cipher_bytes.end())};
}

std::vector<int> convert_byteArray_to_intArray(const Bytes& byteArray) {
  // Each byte widens to an int, so the values stay 0 to 255.
  return std::vector<int>(byteArray.begin(), byteArray.end());
}

std::optional<Bytes> recvall(int sock, std::size_t n, Clock::time_point deadline,
                             const runtime::ModeCell* mode) {
  Bytes data;
  while (data.size() < n) {
    wait_or_throw(sock, POLLIN, deadline, mode);
    const std::size_t held = data.size();
    const std::size_t wanted = std::min(n - held, READ_CHUNK_SIZE);
    // The buffer grows only by the piece asked for, then shrinks back to what recv delivered.
    data.resize(held + wanted);
    // MSG_DONTWAIT: poll() may report readiness that a recv then does not find.
    const ssize_t packet = ::recv(sock, data.data() + held, wanted, MSG_DONTWAIT);
    if (packet > 0) {
      data.resize(held + static_cast<std::size_t>(packet));
    } else if (packet == 0) {
      // A close before `n` bytes drops whatever partial data was held.
      return std::nullopt;
    } else {
      const int error = errno;
      data.resize(held);
      // Interrupted calls and wake-ups that find nothing wait again under the same deadline.
      if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK) continue;
      throw std::system_error(error, std::generic_category(), "recv");
    }
  }
  return data;
}

Clock::time_point frame_deadline(Clock::time_point begun, std::size_t moved,
                                 const FramingLimits& limits) {
  // Example: 1 MiB moved at 256 KiB/s earns 4 s, so with a 5 s frame_timeout the deadline is 9 s
  // after `begun`. A rate of 0 earns nothing.
  const double earned = limits.min_bytes_per_second > 0
                            ? static_cast<double>(moved) / limits.min_bytes_per_second
                            : 0.0;
  return begun + limits.frame_timeout +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(earned));
}

std::uint32_t payload_cap(const FramingLimits& limits, std::uint32_t com_type) {
  // The first matching entry wins; later entries for the same type are ignored.
  for (const PayloadCap& cap : limits.payload_caps)
    if (cap.com_type == com_type) return cap.max_size;
  return limits.max_payload_size;
}

FrameReading read_frame(int sock, const FramingLimits& limits) {
  FrameReading reading;
  // Starts as other, so each return that does not set it reports other.
  reading.failure = FrameFailure::other;
  try {
    switch (wait_for(sock, POLLIN, Clock::now() + limits.first_byte_timeout, limits.mode)) {
      case Wait::ready: break;
      case Wait::timed_out:
        // An idle connection is a normal outcome: a packet with the read-error code and no
        // failure.
        reading.failure = FrameFailure::none;
        reading.packet = ComPacket{COM_RETURN_ERR_READ_SOCKET, std::nullopt};
        return reading;
      case Wait::shutting_down: return reading;
    }
    // Once a frame has begun, it must arrive by its deadline, so a peer that
    // stalls or trickles mid-frame cannot hold the handler.
    const auto begun = Clock::now();
    // Without a bound of its own, a large frame kept just above the minimum
    // rate held the one-at-a-time server for minutes.
    const auto cut_off = limits.longest_frame > std::chrono::milliseconds::zero()
                             ? begun + limits.longest_frame
                             : Clock::time_point::max();
    // The deadline for the next read once `received` bytes have arrived, never later than the
    // overall cut-off.
    const auto deadline = [&](std::size_t received) {
      return std::min(frame_deadline(begun, received, limits), cut_off);
    };
    const auto com_type_4bytes = recvall(sock, 4, deadline(0), limits.mode);
    if (!com_type_4bytes) {
      reading.failure = FrameFailure::none;
      reading.packet = ComPacket{COM_RECEIVED_ZERO_BYTE, std::nullopt};
      return reading;
    }
    const std::uint32_t com_type_int = read_be32(com_type_4bytes->data());
    reading.com_type = com_type_int;
    // The earned time already counts the 4 type bytes.
    const auto packet_size_4bytes = recvall(sock, 4, deadline(4), limits.mode);
    if (!packet_size_4bytes) {
      runtime::debug_line("crypto", "connection closed within the frame length");
      return reading;
    }
    const std::uint32_t packet_size_int = read_be32(packet_size_4bytes->data());
    reading.announced_size = packet_size_int;
    // Checked before any payload is allocated; the payload bytes stay unread in the socket.
    if (packet_size_int > payload_cap(limits, com_type_int)) {
      runtime::debug_line("crypto", "frame length " + std::to_string(packet_size_int) +
                                        " above the limit; refused");
      reading.failure = FrameFailure::too_large;
      return reading;
    }
    ComPacket result{com_type_int, std::nullopt};
    // Piece by piece, each with the deadline the bytes so far have earned.
    Bytes payload;
    while (payload.size() < packet_size_int) {
      // At most 64 KiB per recvall call, so each piece gets a deadline extended by everything
      // received so far, header included.
      const std::size_t wanted =
          std::min<std::size_t>(packet_size_int - payload.size(), READ_CHUNK_SIZE);
      const auto piece =
          recvall(sock, wanted, deadline(FRAME_HEADER_SIZE + payload.size()), limits.mode);
      if (!piece) break;  // closed within the payload: a frame without one
      payload.insert(payload.end(), piece->begin(), piece->end());
    }
    // A zero length, or a payload cut short by a close, leaves packet_bytes empty while the type
    // is still returned.
    if (packet_size_int > 0 && payload.size() == packet_size_int)
      result.packet_bytes = std::move(payload);
    reading.failure = FrameFailure::none;
    reading.packet = std::move(result);
    return reading;
  } catch (const std::system_error& error) {
    runtime::debug_line("crypto", runtime::shown_error(error.what()));
    // Only time-outs count as late; ECANCELED from shutdown and connection errors stay other.
    if (error.code() == std::errc::timed_out) reading.failure = FrameFailure::late;
    return reading;
  } catch (const std::exception& error) {
    runtime::debug_line("crypto", runtime::shown_error(error.what()));
    return reading;
  } catch (...) {
    return reading;
  }
}

std::optional<ComPacket> get_comType_nullable_packetBytes_fromSocket(int sock,
                                                                     const FramingLimits& limits) {
  // Drops the failure reason, the type and the announced length.
  return read_frame(sock, limits).packet;
}

bool send_comType_nullable_packetBytes_toSocket(int sock, std::uint32_t comType_int,
                                                const std::optional<Bytes>& nullable_packetBytes,
                                                const FramingLimits& limits) {
  try {
    const std::size_t len_of_packet = nullable_packetBytes ? nullable_packetBytes->size() : 0;
    // The length field has 32 bits, so anything larger is refused before any byte is sent.
    if (len_of_packet > std::numeric_limits<std::uint32_t>::max()) return false;
    Bytes total_bytes;
    total_bytes.reserve(FRAME_HEADER_SIZE + len_of_packet);
    append_be32(total_bytes, comType_int);
    append_be32(total_bytes, static_cast<std::uint32_t>(len_of_packet));
    if (len_of_packet > 0)
      total_bytes.insert(total_bytes.end(), nullable_packetBytes->begin(),
                         nullable_packetBytes->end());

    // Piece by piece, each with the deadline the bytes sent so far have earned.
    const auto begun = Clock::now();
    for (std::size_t sent = 0; sent < total_bytes.size();) {
      // Each piece's deadline counts the bytes sent before it; there is no longest_frame cut-off
      // here.
      const std::size_t piece = std::min(total_bytes.size() - sent, READ_CHUNK_SIZE);
      if (!net::send_all(sock, total_bytes.data() + sent, piece,
                         frame_deadline(begun, sent, limits), limits.mode))
        return false;
      sent += piece;
    }
    return true;
  } catch (...) {
    // Any exception, allocation failure included, becomes false.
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
