// The controller-application streamer serves only the announced client and
// path, and ends a stream when a newer request announces another path.

#include "services/controller_app_video_streamer.h"

#include <gtest/gtest.h>

#include <thread>

#include "loopback.h"
#include "tcp_client.h"

namespace quorvane::services {
namespace {

using namespace std::chrono_literals;

// Every accepted stream begins with exactly these bytes, so the tests read this many to know a
// stream has started.
const std::string head(STREAM_RESPONSE_HEAD);

class ControllerAppStreamer : public ::testing::Test {
 protected:
  // Writes the client address and request code the streamer checks into the shared request store;
  // each call replaces the earlier values.
  void announce(const std::string& address = "127.0.0.1", const std::string& code = "abcd") {
    requests.set("boagr", address);
    requests.set("wdolf", code);
  }
  void TearDown() override {
    mode = SYS_MODE_SHUTTING_DOWN_INT;
    if (streamer.joinable()) streamer.join();
  }
  void start() {
    streamer = std::thread([this] { p_http_video_streaming_for_controller_app(args); });
  }
  runtime::UniqueFd request(const std::string& path) {
    // Connects once the streamer listens, sends a bare GET for the path and keeps the socket open
    // for the answer.
    runtime::UniqueFd fd = testing::connect_when_listening(port);
    testing::send_bytes(fd.get(), "GET " + path + " HTTP/1.1\r\nHost: cam\r\n\r\n");
    return fd;
  }
  std::vector<std::string> lines() {
    std::vector<std::string> taken;
    while (auto line = info.take_for(100ms)) taken.push_back(*line);
    return taken;
  }

  runtime::Queue<pipeline::StreamFrame> frames;
  runtime::Queue<std::string> info;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  runtime::FlagCell ready{false};
  runtime::SettingsStore requests;
  const testing::HeldPort held;
  const int port = held.port();
  // The short request timeout, send timeout, accept slice and bind retry keep every wait in these
  // tests well under a second.
  HttpVideoStreamingForControllerAppArgs args{.streaming_port_no = port,
                                              .q_http_stream_image_jpeg_bytes = frames,
                                              .mode_value = mode,
                                              .m_videoStream_ready_value = ready,
                                              .DEC_m_video_streaming_request_dict = requests,
                                              .q_info_msg = info,
                                              .request_timeout = 200ms,
                                              .pacing = {.send_timeout = 300ms},
                                              .accept_slice = 10ms,
                                              .bind_retry_interval = 20ms};
  std::thread streamer;
};

TEST_F(ControllerAppStreamer, TheAnnouncedClientGetsTheStream) {
  announce();
  start();
  // A doubled leading slash and a query still match code abcd, so this request is served.
  const runtime::UniqueFd fd = request("//abcd?t=1");
  const auto got = testing::receive_exactly(fd.get(), head.size());
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(got->begin(), got->end()), head);
  // ready is set by the time the stream head has been sent.
  EXPECT_TRUE(ready);
  frames.put({{0xFF, 0xD8, 0xFF, 0xD9}});
  // Each frame goes out as a multipart part: the boundary line, the JPEG content type, a blank
  // line, the bytes and a line break.
  const std::string part = "--frame\r\nContent-Type: image/jpeg\r\n\r\n\xFF\xD8\xFF\xD9\r\n";
  const auto sent = testing::receive_exactly(fd.get(), part.size());
  ASSERT_TRUE(sent);
  EXPECT_EQ(std::string(sent->begin(), sent->end()), part);
  EXPECT_TRUE(lines().empty());
}

TEST_F(ControllerAppStreamer, OthersAreRefusedWithTheirLines) {
  const std::string code_line = "Http video stream request with wrong request code.";
  const std::string address_line = "Http video stream request with wrong request ipaddress.";
  const struct {
    std::string address;
    std::string path;
    std::vector<std::string> lines;
  } cases[] = {
      {"10.1.2.3", "/abcd", {address_line}},
      {"127.0.0.1", "/abcd/", {code_line}},
      {"10.1.2.3", "/wxyz", {code_line, address_line}},
      {"127.0.0.1", "/favicon.ico", {}},
      {"10.1.2.3", "/favicon.ico", {address_line}},
  };
  announce();
  start();
  // Each case announces its own address before the request; a wrong code and a wrong address each
  // add their own line, the code line first, and favicon from the announced address is closed with
  // no line.
  for (const auto& c : cases) {
    announce(c.address);
    const runtime::UniqueFd fd = request(c.path);
    const testing::Received answer = testing::receive_until_closed(fd.get());
    // A refused request gets no reply bytes, only a closed connection.
    EXPECT_TRUE(answer.closed) << c.path;
    EXPECT_EQ(answer.bytes, "") << c.path;
    EXPECT_EQ(lines(), c.lines) << c.address << " " << c.path;
  }
}

TEST_F(ControllerAppStreamer, ANewCodeEndsTheRunningStream) {
  announce();
  start();
  const runtime::UniqueFd fd = request("/abcd");
  ASSERT_TRUE(testing::receive_exactly(fd.get(), head.size()));
  // Changing the announced code while a stream runs makes the streamer close that stream.
  announce("127.0.0.1", "efgh");
  const testing::Received rest = testing::receive_until_closed(fd.get());
  EXPECT_TRUE(rest.closed);
  // The next connection must present the new code.
  const runtime::UniqueFd next = request("/efgh");
  EXPECT_TRUE(testing::receive_exactly(next.get(), head.size()));
}

TEST_F(ControllerAppStreamer, AMissingRequestEntryIsAnErrorOfThatConnectionOnly) {
  // Nothing is announced yet, so the first request finds no entry: it is closed with no line, and
  // the streamer still serves the next connection.
  start();
  const runtime::UniqueFd refused = request("/abcd");
  const testing::Received answer = testing::receive_until_closed(refused.get());
  EXPECT_TRUE(answer.closed);
  EXPECT_EQ(answer.bytes, "");
  EXPECT_TRUE(lines().empty());
  announce();
  const runtime::UniqueFd fd = request("/abcd");
  EXPECT_TRUE(testing::receive_exactly(fd.get(), head.size()));
}

TEST_F(ControllerAppStreamer, ShutdownEndsItWhileNoClientComes) {
  start();
  // Waits up to one second for ready, which is set while no client has come.
  for (int i = 0; i < 200 && !ready; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(ready);
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  const auto begun = std::chrono::steady_clock::now();
  streamer.join();
  // With no client, the 10 ms accept slice lets the loop see the mode change quickly.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
}

}  // namespace
}  // namespace quorvane::services
