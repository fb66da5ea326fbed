/*
 * Tests the framing layer that carries typed packets over a stream socket. Each frame is a
 * four-byte type, then a four-byte length, then that many payload bytes, as the hex headers below
 * show. Every test builds a real loopback TCP pair with connect_pair, writes raw or framed bytes
 * on one end and reads with get_comType_nullable_packetBytes_fromSocket on the other, so partial
 * sends, closes, resets and stalls are real kernel behaviour. FramingLimits carries the time-outs,
 * the rate floor, the payload cap and the mode cell, and quick_limits shortens the waits so
 * failure cases end fast. A read gives nothing, a received frame, or a frame whose type is a
 * return code such as COM_RETURN_ERR_READ_SOCKET.
 */
#include "crypto/packet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "runtime/unique_fd.h"
#include "support/hex.h"

namespace quorvane::crypto {
namespace {

using namespace std::chrono_literals;
using testing::from_hex;
using testing::to_hex;

using Fd = runtime::UniqueFd;

// A connected TCP pair on 127.0.0.1: `device` plays the handler's side,
// `peer` the controller application's.
struct LoopbackPair {
  Fd device;
  Fd peer;
};

// Binds the listener with port 0 so the kernel picks a free loopback port, then reads that port
// back into `address` through getsockname. It connects the peer and accepts the device side. The
// listener closes on return, which leaves the accepted pair connected. Any failed step throws, so
// a test stops instead of using a descriptor of -1.
LoopbackPair connect_pair() {
  Fd listener(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // In and out for getsockname: it holds the buffer size on entry and the written size on return.
  socklen_t length = sizeof address;
  if (listener.get() < 0 ||
      ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener.get(), 1) != 0 ||
      ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on loopback");
  // `device` stays empty until accept. The handshake already finishes into the backlog of 1 during
  // connect, so accept does not block.
  LoopbackPair pair{Fd(), Fd(::socket(AF_INET, SOCK_STREAM, 0))};
  if (::connect(pair.peer.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot connect on loopback");
  pair.device = Fd(::accept(listener.get(), nullptr, nullptr));
  if (pair.device.get() < 0) throw std::runtime_error("cannot accept on loopback");
  return pair;
}

// Sends the bytes as given, with no framing. MSG_NOSIGNAL makes a send to a closed peer fail
// instead of raising SIGPIPE. A failed ASSERT here returns only from this helper.
void send_raw(int fd, const Bytes& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

// Blocks until `n` bytes arrive or recv reports a close (0) or an error. The buffer is then cut to
// what arrived, so a short result shows an early close rather than zero filler.
Bytes receive_raw(int fd, std::size_t n) {
  Bytes bytes(n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, bytes.data() + got, n - got, 0);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes.resize(got);
  return bytes;
}

// Closes with a reset instead of an orderly end.
void reset_connection(Fd& fd) {
  // With linger on and a time of 0, the close that follows discards unsent data and sends RST
  // instead of FIN.
  const linger abort_on_close{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
  fd.reset();
}

// Default limits except the waits: 300 ms for a frame's first byte and 500 ms for the rest of it.
FramingLimits quick_limits() {
  FramingLimits limits;
  limits.first_byte_timeout = 300ms;
  limits.frame_timeout = 500ms;
  return limits;
}

TEST(FramingTest, PingFrameByteForByte) {
  auto pair = connect_pair();
  // Nothing and an empty payload put the same eight bytes on the wire.
  ASSERT_TRUE(send_comType_nullable_packetBytes_toSocket(pair.device.get(), COM_REQUEST_PING,
                                                         std::nullopt));
  ASSERT_TRUE(
      send_comType_nullable_packetBytes_toSocket(pair.device.get(), COM_REQUEST_PING, Bytes{}));
  // Sixteen bytes is two identical eight-byte headers with length 0, one for each send above.
  EXPECT_EQ(to_hex(receive_raw(pair.peer.get(), 16)), "00000bd70000000000000bd700000000");

  send_raw(pair.peer.get(), from_hex("00000bd700000000"));
  const auto frame = get_comType_nullable_packetBytes_fromSocket(pair.device.get());
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->com_type_int, 3031u);
  // Reading the same zero-length header back gives a frame whose payload is an empty optional.
  EXPECT_FALSE(frame->packet_bytes);  // length 0 is nothing, never empty bytes
}

TEST(FramingTest, FramesKeepTheirBoundaries) {
  auto pair = connect_pair();
  const Bytes payload = bytes_of("{\"dsttj\": 5}");
  // 0xfffffffe checks that the type travels as a full unsigned 32-bit value. Sending two frames
  // back to back checks that the first read takes only its own bytes and leaves the second header
  // intact.
  ASSERT_TRUE(send_comType_nullable_packetBytes_toSocket(pair.peer.get(), 0xfffffffeu, payload));
  ASSERT_TRUE(
      send_comType_nullable_packetBytes_toSocket(pair.peer.get(), COM_RETURN_NO_ERR, std::nullopt));
  const auto first = get_comType_nullable_packetBytes_fromSocket(pair.device.get());
  const auto second = get_comType_nullable_packetBytes_fromSocket(pair.device.get());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->com_type_int, 0xfffffffeu);
  EXPECT_EQ(first->packet_bytes, payload);
  EXPECT_EQ(second->com_type_int, static_cast<std::uint32_t>(COM_RETURN_NO_ERR));
  EXPECT_FALSE(second->packet_bytes);
}

TEST(FramingTest, FrameSplitAcrossManySmallSendsIsAssembled) {
  auto pair = connect_pair();
  Bytes payload(700);
  // i * 7 wraps modulo 256, so the payload bytes vary and any reordering or loss changes the
  // result.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
  Bytes frame = from_hex("00000bdb000002bc");  // type 3035, length 700
  frame.insert(frame.end(), payload.begin(), payload.end());
  // 708 bytes in three-byte pieces, about 200 µs apart, means even the eight-byte header arrives
  // over three recv calls. The reader has to keep gathering across partial reads.
  std::thread sender([&] {
    for (std::size_t i = 0; i < frame.size(); i += 3) {
      const std::size_t n = std::min<std::size_t>(3, frame.size() - i);
      ::send(pair.peer.get(), frame.data() + i, n, MSG_NOSIGNAL);
      std::this_thread::sleep_for(200us);
    }
  });
  const auto received = get_comType_nullable_packetBytes_fromSocket(pair.device.get());
  sender.join();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->com_type_int, 3035u);
  EXPECT_EQ(received->packet_bytes, payload);
}

TEST(FramingTest, LargePayloadCrossesWhileTheReaderReads) {
  auto pair = connect_pair();
  // Several megabytes do not fit in the socket buffers, so the send blocks until the reader drains
  // it. The sender runs on its own thread to avoid a deadlock.
  Bytes payload(3 * 1024 * 1024 + 5);
  // The pattern repeats every 251 bytes, which is not a power of two, so a shifted or dropped
  // chunk does not line up by chance.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i % 251);
  bool sent = false;
  // `sent` is written on the sender thread and read only after join, which orders the two.
  std::thread sender(
      [&] { sent = send_comType_nullable_packetBytes_toSocket(pair.peer.get(), 3042, payload); });
  const auto received = get_comType_nullable_packetBytes_fromSocket(pair.device.get());
  sender.join();
  EXPECT_TRUE(sent);
  ASSERT_TRUE(received);
  EXPECT_EQ(received->packet_bytes, payload);
}

TEST(FramingTest, SilentPeerGivesReadSocketErrorAndNothingIsConsumed) {
  auto pair = connect_pair();
  const auto start = Clock::now();
  const auto result =
      get_comType_nullable_packetBytes_fromSocket(pair.device.get(), quick_limits());
  // With nothing sent, the read waits out the whole 300 ms first-byte time. It then returns a
  // read-error frame rather than nothing.
  EXPECT_GE(Clock::now() - start, 300ms);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->com_type_int, static_cast<std::uint32_t>(COM_RETURN_ERR_READ_SOCKET));
  EXPECT_FALSE(result->packet_bytes);

  // The connection is still usable after that time-out: a ping sent now reads whole, so the failed
  // wait consumed no bytes.
  send_raw(pair.peer.get(), from_hex("00000bd700000000"));
  const auto later = get_comType_nullable_packetBytes_fromSocket(pair.device.get(), quick_limits());
  ASSERT_TRUE(later);
  EXPECT_EQ(later->com_type_int, 3031u);
}

// What the receiver makes of a peer that sends some bytes and then closes
// (or stops); nothing as `type` stands for the failure result.
TEST(FramingTest, PeerThatEndsEarly) {
  // The expected results, case by case. A close before a full type gives COM_RECEIVED_ZERO_BYTE. A
  // close after the type gives nothing. A close within the payload, announced as 10 bytes with 5
  // sent, gives type 3035 with no payload, as does a zero-length frame. Either stall gives nothing
  // once the frame time runs out.
  const struct {
    const char* name;
    const char* sent_hex;
    bool then_close;
    std::optional<std::uint32_t> type;
    bool has_payload;
  } cases[] = {
      {"closes at once", "", true, COM_RECEIVED_ZERO_BYTE, false},
      {"closes within the type", "0000", true, COM_RECEIVED_ZERO_BYTE, false},
      {"closes after the type", "00000bd7", true, std::nullopt, false},
      {"closes within the payload", "00000bdb0000000a0102030405", true, 3035u, false},
      {"sends a zero-length frame", "00000bdb00000000", true, 3035u, false},
      {"stalls within the frame", "00000bdb0000000a0102", false, std::nullopt, false},
      {"stalls after the type", "00000bdb", false, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pair = connect_pair();
    // An empty hex string sends nothing, so the first case closes a connection that never carried
    // a byte.
    if (*c.sent_hex) send_raw(pair.peer.get(), from_hex(c.sent_hex));
    if (c.then_close) pair.peer.reset();
    const auto start = Clock::now();
    const auto result =
        get_comType_nullable_packetBytes_fromSocket(pair.device.get(), quick_limits());
    // Even the stall cases must end through quick_limits, not through a default wait.
    EXPECT_LT(Clock::now() - start, 3s);
    ASSERT_EQ(result.has_value(), c.type.has_value());
    if (result) {
      EXPECT_EQ(result->com_type_int, *c.type);
      EXPECT_EQ(result->packet_bytes.has_value(), c.has_payload);
    }
  }
}

// A frame has a deadline of a few seconds plus what its bytes earn at the
// minimum rate: a large frame that keeps moving is read whole, a trickle is
// dropped. A single deadline of a minute once let one slow client hold the
// one-at-a-time server.
TEST(FramingTest, AFrameMustKeepTheMinimumRateAfterItsDeadline) {
  // The default bare deadline stays short. Big frames get more time only from the rate allowance
  // tested below.
  EXPECT_LE(FramingLimits{}.frame_timeout, 5s);
  struct Case {
    const char* name;
    std::size_t piece;              // bytes sent at a time
    std::chrono::milliseconds gap;  // between pieces
    std::chrono::milliseconds longest_frame;
    bool read;
  };
  // 8 pieces of 64 KiB, one each 100 ms: 640 KiB/s, twice the minimum.
  // 1 byte each 25 ms: 40 bytes/s.
  const Case cases[] = {
      {"a large frame above the minimum rate", 64 * 1024, 100ms, 0ms, true},
      {"a trickle", 1, 25ms, 0ms, false},
      // Above the rate, but taking longer than any frame may.
      {"a large frame past the longest frame time", 64 * 1024, 100ms, 400ms, false},
  };
  // Frame of 8 + 512 KiB bytes, minimum rate 320 KiB/s, so the bytes earn about 1.6 s on top of
  // the 300 ms deadline. At 640 KiB/s the sender needs about 0.8 s, which is inside about 1.9 s.
  // The trickle has earned almost nothing at 300 ms and is dropped soon after. A longest_frame of
  // 400 ms cuts the 0.8 s sender off. In the first case, 0 ms reads whole, so 0 puts no cap on it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FramingLimits limits;
    limits.frame_timeout = 300ms;
    limits.min_bytes_per_second = 320 * 1024;
    limits.longest_frame = c.longest_frame;
    auto pair = connect_pair();
    // The payload content does not matter here, only its size, so it stays all zeros.
    Bytes payload(8 * 64 * 1024);
    Bytes frame = from_hex("00000bdb00080000");  // type 3035, length 512 KiB
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Atomic because the sender thread reads it while this thread sets it.
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      for (std::size_t i = 0; i < frame.size() && !stop; i += c.piece) {
        const std::size_t n = std::min(c.piece, frame.size() - i);
        if (::send(pair.peer.get(), frame.data() + i, n, MSG_NOSIGNAL) <= 0) break;
        std::this_thread::sleep_for(c.gap);
      }
    });
    const auto start = Clock::now();
    const auto received = get_comType_nullable_packetBytes_fromSocket(pair.device.get(), limits);
    const auto took = Clock::now() - start;
    stop = true;
    // Closing the device end makes the sender's next send fail and breaks its loop. Without this,
    // join would wait for the trickle to push all 512 KiB one byte every 25 ms.
    pair.device.reset();
    sender.join();
    EXPECT_EQ(received.has_value(), c.read);
    if (c.read) {
      EXPECT_EQ(received->packet_bytes, payload);
      // A frame read whole after more than 300 ms shows that the rate allowance, not the bare
      // deadline, decided the outcome.
      EXPECT_GT(took, limits.frame_timeout);  // longer than the bare deadline
    } else {
      EXPECT_LT(took, 2s);
    }
  }
}

TEST(FramingTest, PeerThatResetsGivesNothing) {
  auto pair = connect_pair();
  // The header announces 16 bytes that never come. The sleep lets the RST arrive before the read,
  // so the read sees a connection error and gives nothing, not a return-code frame.
  send_raw(pair.peer.get(), from_hex("00000bdb00000010"));
  reset_connection(pair.peer);
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(get_comType_nullable_packetBytes_fromSocket(pair.device.get(), quick_limits()));
}

TEST(FramingTest, SendToAResetPeerFailsWithoutEndingTheProcess) {
  auto pair = connect_pair();
  // The first sends after a reset can still land in the local buffer before the kernel reports the
  // error. Up to 20 sends of 64 KiB are made until one fails, and a SIGPIPE at any point would end
  // the whole test binary.
  reset_connection(pair.peer);
  std::this_thread::sleep_for(50ms);
  bool sent = true;
  for (int attempt = 0; attempt < 20 && sent; ++attempt)
    sent = send_comType_nullable_packetBytes_toSocket(pair.device.get(), COM_RETURN_NO_ERR,
                                                      Bytes(64 * 1024, 1), quick_limits());
  EXPECT_FALSE(sent);
}

TEST(FramingTest, LengthAboveTheCapIsRefusedWithoutWaitingForIt) {
  {
    auto pair = connect_pair();
    // A length of 0xffffffff with two payload bytes. The cap refuses it from the header alone,
    // before the 500 ms frame time could expire.
    send_raw(pair.peer.get(), from_hex("00000bdbffffffff0102"));
    const auto start = Clock::now();
    // The default cap of 64 MiB refuses it at once, well before the time-out.
    EXPECT_FALSE(get_comType_nullable_packetBytes_fromSocket(pair.device.get(), quick_limits()));
    EXPECT_LT(Clock::now() - start, 400ms);
  }
  FramingLimits small = quick_limits();
  small.max_payload_size = 16;
  // With a cap of 16, a length of 16 reads and 17 is refused, so the cap includes its own value.
  // 34 hex digits give 17 bytes of 0xaa: enough for either length, and one byte is left over when
  // 16 are read.
  for (const auto& [length_hex, accepted] :
       {std::pair{"00000010", true}, std::pair{"00000011", false}}) {
    SCOPED_TRACE(length_hex);
    auto pair = connect_pair();
    send_raw(pair.peer.get(),
             from_hex(std::string("00000bdb") + length_hex + std::string(34, 'a')));
    const auto result = get_comType_nullable_packetBytes_fromSocket(pair.device.get(), small);
    EXPECT_EQ(result.has_value(), accepted);
    if (result) {
      EXPECT_EQ(result->packet_bytes, Bytes(16, 0xaa));
    }
  }
}

TEST(FramingTest, ShutdownEndsAWaitEarly) {
  auto pair = connect_pair();
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  FramingLimits limits;
  limits.mode = &mode;
  // The default limits would wait far longer than 2 s. The read returns nothing soon after the
  // mode switches, so it watches the mode cell while it waits.
  std::thread stopper([&] {
    std::this_thread::sleep_for(100ms);
    mode = SYS_MODE_SHUTTING_DOWN_INT;
  });
  const auto start = Clock::now();
  EXPECT_FALSE(get_comType_nullable_packetBytes_fromSocket(pair.device.get(), limits));
  stopper.join();
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(RecvallTest, ReadsExactlyTheAskedBytes) {
  auto pair = connect_pair();
  const auto soon = Clock::now() + 2s;
  // Asking for zero bytes gives empty bytes at once, without waiting on the socket.
  EXPECT_EQ(recvall(pair.device.get(), 0, soon), Bytes{});
  send_raw(pair.peer.get(), from_hex("0102030405"));
  // Exact counts: three bytes and then two take the five sent bytes in order and leave none
  // behind.
  EXPECT_EQ(recvall(pair.device.get(), 3, soon), from_hex("010203"));
  EXPECT_EQ(recvall(pair.device.get(), 2, soon), from_hex("0405"));
  // When nothing arrives before the deadline, recvall throws system_error rather than returning a
  // short or empty result.
  EXPECT_THROW(recvall(pair.device.get(), 1, Clock::now() + 100ms), std::system_error);
  send_raw(pair.peer.get(), from_hex("06"));
  pair.peer.reset();
  // One byte followed by a close, with two asked for, gives nothing instead of the partial byte.
  EXPECT_FALSE(recvall(pair.device.get(), 2, soon));
}

TEST(ReturnCodeTextTest, CodesAndTheirTexts) {
  // Only the listed return codes have text. Codes between them, the ping type 3031 and a negated
  // known code all give "Unknown code".
  const std::pair<std::int64_t, const char*> cases[] = {
      {3063, "No error"},          {3065, "Socket read error"},     {3067, "Socket write error"},
      {3069, "Incorrect passKey"}, {3071, "Incorrect data format"}, {3073, "Incorrect key value"},
      {3075, "Saving error"},      {3060, "Unknown code"},          {3061, "Unknown code"},
      {3030, "Unknown code"},      {3031, "Unknown code"},          {3064, "Unknown code"},
      {-3063, "Unknown code"},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(convert_com_return_to_string(code), text) << code;
}

TEST(ByteValuesTest, ListsByteValuesInOrder) {
  // Each byte is read as unsigned, so 0x80 gives 128, not -128.
  EXPECT_EQ(convert_byteArray_to_intArray(from_hex("007f80ff")),
            (std::vector<int>{0, 127, 128, 255}));
  EXPECT_TRUE(convert_byteArray_to_intArray({}).empty());
}

}  // namespace
}  // namespace quorvane::crypto
