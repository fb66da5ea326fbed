#pragma once

// The remote-instruction protocol's wire pieces: the IV-prefixed cipher
// record, the typed frame on a connected TCP socket (4-byte big-endian type,
// 4-byte big-endian length, payload), and the return-code texts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/bytes.h"
#include "quorvane/constants.h"
#include "runtime/cells.h"

namespace quorvane::crypto {

// --- IV-prefixed cipher record -------------------------------------------

inline constexpr std::size_t IV_RECORD_LENGTH_FIELD_SIZE = 4;
inline constexpr std::size_t IV_RECORD_IV_SIZE = 16;

struct IvRecordParts {
  Bytes iv_bytes;
  Bytes cipher_bytes;  // may be empty; the cipher refuses that
};

// 16 as 4 bytes big-endian, then `iv_bytes`, then `cipher_bytes`.
Bytes join_iv_record(const Bytes& iv_bytes, const Bytes& cipher_bytes);

// Nothing for a record shorter than its length field, with an IV length other
// than 16, or with an IV that runs past its end.
std::optional<IvRecordParts> split_iv_record(const Bytes& combined_cipher_bytes);

// The byte values in order, each 0 to 255.
std::vector<int> convert_byteArray_to_intArray(const Bytes& byteArray);

// --- Typed frames ----------------------------------------------------------

inline constexpr std::size_t FRAME_HEADER_SIZE = 8;

// The largest payload frames of one type may announce.
struct PayloadCap {
  std::uint32_t com_type = 0;
  std::uint32_t max_size = 0;
};

// How long frame reads and sends may wait, and how large a payload may be.
struct FramingLimits {
  // Longest wait for the first byte of a frame.
  std::chrono::milliseconds first_byte_timeout{SOCKET_READ_TIMEOUT_IN_SECONDS * 1000};
  // Longest time for the rest of a frame once its first byte is readable, and
  // for a whole send, before what a large frame earns by its size.
  std::chrono::milliseconds frame_timeout{5 * 1000};
  // Each byte received or sent extends its frame's deadline by the time it
  // takes at this rate: a large frame must keep moving at least this fast, so
  // a client trickling bytes cannot hold the one-at-a-time server.
  std::uint32_t min_bytes_per_second = 256u * 1024u;
  // Announced payload lengths above this are refused before anything is
  // allocated for them, unless `payload_caps` names the frame's type.
  std::uint32_t max_payload_size = 64u * 1024u * 1024u;
  // Caps of single frame types, in place of `max_payload_size`.
  std::vector<PayloadCap> payload_caps = {};
  // Longest time for a whole received frame from its first byte, whatever its
  // size earns at the minimum rate; zero sets none. Sends have no such bound:
  // only a client that holds the key gets a large reply.
  std::chrono::milliseconds longest_frame{0};
  // When given, every wait ends early once the mode is SYS_MODE_SHUTTING_DOWN_INT.
  const runtime::ModeCell* mode = nullptr;
};

struct ComPacket {
  std::uint32_t com_type_int = 0;
  std::optional<Bytes> packet_bytes;  // nothing for a frame of length 0
};

using Clock = std::chrono::steady_clock;

// Exactly `n` bytes from `sock`, or nothing when the peer closes first. Waits
// with poll() until `deadline`, and ends early on shutdown when `mode` is
// given; a time-out, a shutdown or a connection error throws std::system_error.
// Memory grows with what arrives, not with `n`.
std::optional<Bytes> recvall(int sock, std::size_t n, Clock::time_point deadline,
                             const runtime::ModeCell* mode = nullptr);

// When a frame whose first byte became readable (or whose send began) at
// `begun` must be done, once `moved` of its bytes have been received or sent.
Clock::time_point frame_deadline(Clock::time_point begun, std::size_t moved,
                                 const FramingLimits& limits);

// The largest payload a frame of `com_type` may announce.
std::uint32_t payload_cap(const FramingLimits& limits, std::uint32_t com_type);

// Why a frame read gave no frame.
enum class FrameFailure {
  none,
  too_large,  // the announced length is above the type's cap; the payload is left unread
  late,       // the frame was not complete by its deadline
  other,      // a reset, a close within the length, shutdown
};

struct FrameReading {
  // As get_comType_nullable_packetBytes_fromSocket gives it.
  std::optional<ComPacket> packet;
  FrameFailure failure = FrameFailure::none;
  // The type and the announced length, once read.
  std::uint32_t com_type = 0;
  std::uint32_t announced_size = 0;
};

// One frame from `sock`, and why there is none when the read fails.
FrameReading read_frame(int sock, const FramingLimits& limits);

// One frame from `sock`: (type, payload), (type, nothing),
// (COM_RETURN_ERR_READ_SOCKET, nothing) when nothing became readable in time,
// (COM_RECEIVED_ZERO_BYTE, nothing) when the peer closed within the type
// bytes, or nothing on any other failure (reset, a frame past its deadline, a
// length above its type's cap). Never throws.
std::optional<ComPacket> get_comType_nullable_packetBytes_fromSocket(
    int sock, const FramingLimits& limits = {});

// Sends one whole frame; nothing and an empty payload both give length 0.
// False when any byte could not be sent (a closed or reset peer included,
// which never raises SIGPIPE). Never throws.
bool send_comType_nullable_packetBytes_toSocket(int sock, std::uint32_t comType_int,
                                                const std::optional<Bytes>& nullable_packetBytes,
                                                const FramingLimits& limits = {});

// --- Return codes ----------------------------------------------------------

// "No error", "Socket read error", ... or "Unknown code".
std::string convert_com_return_to_string(std::int64_t com_return);

}  // namespace quorvane::crypto
