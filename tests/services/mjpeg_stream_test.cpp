/*
 * Checks the MJPEG stream service in three parts: how requested_code takes the code from a
 * request's first line, the exact bytes of the response head and of a frame part, and how
 * read_stream_request reads a request. The reading tests use a connected AF_UNIX socket pair. The
 * reader gets one end, a deadline and the mode cell. The test writes to the other end, or closes
 * it, and checks that the read ends by deadline, size limit, end of stream or shutdown.
 */
#include "services/mjpeg_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <thread>

#include "runtime/unique_fd.h"

namespace quorvane::services {
namespace {

using namespace std::chrono_literals;

// The path is the word after the first blank, up to a blank, '?' or the end. Leading slashes are
// dropped, while case and a trailing slash are kept. No first line at all, or a cut UTF-8
// sequence, gives no code.
TEST(StreamRequest, TheRequestedCodeIsThePathWithoutQueryOrLeadingSlashes) {
  const struct {
    std::string request;
    std::optional<std::string> code;
  } cases[] = {
      {"GET /video HTTP/1.1\r\nHost: cam\r\n\r\n", "video"},
      {"POST /video HTTP/1.0\r\n\r\n", "video"},
      {"GET /video?x=1 HTTP/1.1\r\n", "video"},
      {"GET //video HTTP/1.1\r\n", "video"},
      {"GET video HTTP/1.1\r\n", "video"},
      {"GET /video", "video"},
      {"GET /video/ HTTP/1.1\r\n", "video/"},
      {"GET /Video HTTP/1.1\r\n", "Video"},
      {"GET / HTTP/1.1\r\n", ""},
      {"GET  /video HTTP/1.1\r\n", ""},  // two blanks: an empty path
      {"GET /?video HTTP/1.1\r\n", ""},
      {"GET /abcd/efg HTTP/1.1\r\n", "abcd/efg"},
      {"", std::nullopt},
      {"GET\r\n", std::nullopt},
      {"GET /vid\xC3", std::nullopt},  // cut inside a UTF-8 character
      {"GET /caf\xC3\xA9 HTTP/1.1", "caf\xC3\xA9"},
  };
  // The request text is streamed into a failure message, so a failing case shows which input it
  // was.
  for (const auto& c : cases) EXPECT_EQ(requested_code(c.request), c.code) << c.request;
}

TEST(StreamFormat, HeadAndPartsByteForByte) {
  // The head is a fixed 76 bytes, so any change to its text changes this count.
  EXPECT_EQ(STREAM_RESPONSE_HEAD.size(), 76u);
  const pipeline::Bytes part = frame_part({0xFF, 0xD8, 0xFF, 0xD9});
  const std::string expected = "--frame\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8\xFF\xD9\r\n";
  EXPECT_EQ(std::string(part.begin(), part.end()), expected);
  // 37 bytes come before the JPEG: "--frame\r\n" is 9, the Content-Type line with its CRLF is 26,
  // and the blank line is 2. Then come the 4 data bytes and a closing CRLF of 2.
  EXPECT_EQ(part.size(), 37u + 4u + 2u);
}

class RequestReading : public ::testing::Test {
 protected:
  // Both ends are connected at once, so no listener or port is involved. server is the end the
  // reader reads, and client the end the test writes to.
  void SetUp() override {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    server.reset(pair[0]);
    client.reset(pair[1]);
  }
  std::string read(std::chrono::milliseconds within = 300ms) {
    // The deadline is absolute: now plus `within`. The mode cell goes along so that a shutdown can
    // end the wait early.
    return read_stream_request(server.get(), std::chrono::steady_clock::now() + within, mode);
  }
  void send(std::string_view text) { ::send(client.get(), text.data(), text.size(), 0); }

  runtime::UniqueFd server, client;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
};

// The first line arrives in two pieces 50 ms apart, so a reader that returned after the first recv
// would yield "vi".
TEST_F(RequestReading, WaitsForTheWholeFirstLine) {
  std::thread late([&] {
    send("GET /vi");
    std::this_thread::sleep_for(50ms);
    send("deo HTTP/1.1\r\nHost: x\r\n\r\n");
  });
  const std::string request = read(2s);
  late.join();
  EXPECT_EQ(requested_code(request), "video");
}

TEST_F(RequestReading, ASilentClientGivesNothingByTheDeadline) {
  const auto begun = std::chrono::steady_clock::now();
  // Nothing is sent, so only the 100 ms deadline ends the read. The second check keeps that from
  // taking anywhere near a second.
  EXPECT_EQ(read(100ms), "");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
}

TEST_F(RequestReading, AtMost1024BytesAreRead) {
  // 3000 bytes with no line end: the reader stops at its 1024-byte cap rather than waiting for
  // more.
  send(std::string(3000, 'a'));
  EXPECT_EQ(read().size(), 1024u);
}

TEST_F(RequestReading, AClosedClientGivesWhatItSent) {
  send("GET /video");
  // Once the client end is reset, the reader sees end of stream and returns the partial first line
  // as it is.
  client.reset();
  EXPECT_EQ(read(), "GET /video");
}

TEST_F(RequestReading, ShutdownEndsTheWait) {
  // Shutdown is set before the read starts, so the read must end long before its 5 s deadline and
  // give nothing.
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(read(5s), "");
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
}

}  // namespace
}  // namespace quorvane::services
