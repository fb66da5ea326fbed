// The verification server against real clients on loopback: each request
// gets its reply frame, the reference image reaches detection, and only the
// answer to the request itself is ever sent.

#include "services/verification_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "crypto/base64.h"
#include "loopback.h"
#include "net/json_text.h"
#include "tcp_client.h"

namespace quorvane::services {
namespace {

using namespace std::chrono_literals;
using runtime::Value;
using testing::Bytes;

// A 4-byte big-endian length before the body, so a 300-byte body begins with the bytes 00 00 01
// 2C.
std::string frame_text(std::string_view body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  // Each char takes the low 8 bits of the shifted count.
  std::string frame{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                    static_cast<char>(n >> 8), static_cast<char>(n)};
  return frame + std::string(body);
}

std::string jpeg_base64(int height, int width) {
  // A solid colour in OpenCV's channel order, so the encoded file is blue 200, green 100, red 30.
  cv::Mat image(height, width, CV_8UC3, cv::Scalar(200, 100, 30));  // B, G, R
  std::vector<std::uint8_t> file;
  cv::imencode(".jpg", image, file);
  return crypto::base64_encode(file);
}

// A JPEG of noise cut in half, as a copy broken off leaves it: it decodes,
// to the part that was read, with no more than a warning.
std::string half_jpeg_base64(int height, int width) {
  cv::Mat image(height, width, CV_8UC3);
  // Noise keeps the JPEG from compressing to almost nothing, so half the file leaves part of the
  // scan missing.
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(255));
  std::vector<std::uint8_t> file;
  cv::imencode(".jpg", image, file);
  file.resize(file.size() / 2);
  return crypto::base64_encode(file);
}

std::string request_text(const std::string& token, const std::string& image,
                         const Value& need_return_image = nullptr) {
  Value request = {{"token", token}, {"image", image}};
  // A null argument leaves the key out altogether, rather than sending it as null.
  if (!need_return_image.is_null()) request["need_return_image"] = need_return_image;
  return request.dump();
}

struct Reply {
  // The big-endian value of the first four reply bytes, as the server sent it.
  std::uint32_t length_field = 0;
  std::string text;  // the JSON text after it
};

class VerificationServer : public ::testing::Test {
 protected:
  // The tests below show the roles of these settings: wnsqw switches the server on, mtmvo is its
  // port, and coqen is the token requests must carry.
  void SetUp() override {
    settings.set("wnsqw", true);
    settings.set("mtmvo", port);
    settings.set("coqen", "s3cret");
  }
  void TearDown() override {
    // The server thread ends only through the mode. Without this, join would wait forever.
    mode = SYS_MODE_SHUTTING_DOWN_INT;
    if (server.joinable()) server.join();
  }
  void start() {
    // args refers to the fixture's queues, mode and settings. TearDown joins the thread before
    // these members are destroyed.
    server = std::thread([this] { p_verification_server(args); });
  }

  // Sends `bytes` on a new connection, shutting the sending side when asked,
  // and reads one reply frame; nothing when the server closed without one.
  std::optional<Reply> exchange(const std::string& bytes, bool shut_sending = false) {
    // Retries for up to five seconds, so a test need not wait for the server to start listening.
    const runtime::UniqueFd fd = testing::connect_when_listening(port);
    if (!fd.open()) return std::nullopt;
    testing::send_bytes(fd.get(), bytes);
    // Half-closing tells the server no more bytes come, which ends reads that would otherwise wait
    // for more.
    if (shut_sending) ::shutdown(fd.get(), SHUT_WR);
    // When the server closes before four bytes arrive, the result is nothing, and tests check for
    // that.
    const auto field = testing::receive_exactly(fd.get(), 4);
    if (!field) return std::nullopt;
    Reply reply;
    // For example, the bytes 00 00 00 59 give 89.
    reply.length_field = (std::uint32_t{(*field)[0]} << 24) | (std::uint32_t{(*field)[1]} << 16) |
                         (std::uint32_t{(*field)[2]} << 8) | (*field)[3];
    // Everything after the length field, until the server closes or five seconds pass.
    const testing::Received rest = testing::receive_until_closed(fd.get());
    EXPECT_TRUE(rest.closed) << "the server keeps the connection after its reply";
    reply.text = rest.bytes;
    return reply;
  }
  std::optional<Reply> ask(const std::string& body) { return exchange(frame_text(body)); }

  // The next information line, waiting a little.
  std::string next_line() { return info.take_for(2s).value_or("(no line)"); }

  // Answers the next verification image with `response` under its own
  // request number plus `offset`; returns that image.
  pipeline::VerificationImage answer_next(const Value& response, std::int64_t offset = 0) {
    // The image the server handed on for detection, or nothing after five seconds.
    auto image = images.take_for(5s);
    if (!image) {
      ADD_FAILURE() << "no verification image";
      return {};
    }
    // The offset goes through a signed value, so a negative offset can point at an earlier
    // request.
    answers.put({.response_dict = response,
                 .request_no = static_cast<std::uint64_t>(
                     static_cast<std::int64_t>(image->request_no) + offset),
                 .error = std::nullopt});
    return std::move(*image);
  }

  // The server puts reference images here, and the test takes them as detection would.
  runtime::Queue<pipeline::VerificationImage> images;
  // The test puts detection answers here for the server to match by request number.
  runtime::Queue<pipeline::VerificationAnswer> answers;
  runtime::Queue<std::string> info;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  runtime::SettingsStore settings;
  // Declared before port because members are initialised in declaration order, and port reads it.
  const testing::HeldPort held;
  int port = held.port();
  // g_time_out_s bounds the wait for an answer; 0.3 s lets the expiry tests end quickly, and the
  // tests that answer by hand raise it. The short idle, first-byte, request and send timeouts keep
  // silent or stalled clients from slowing the tests. 787432 is the largest length field accepted.
  VerificationServerArgs args{.q_imgType_RBGimage_tuple = images,
                              .q_verification_result_user_to_verification_server = answers,
                              .g_display_image_compression_percentage = 99,
                              .g_time_out_s = 0.3,
                              .g_min_ref_image_dim = 320,
                              .g_max_ref_image_dim = 512,
                              .g_max_received_packet_size = 787432,
                              .mode_value = mode,
                              .DEC_m_settings_dict = settings,
                              .q_info_msg = info,
                              .idle_pause = 20ms,
                              .first_byte_timeout = 200ms,
                              .request_timeout = 500ms,
                              .send_timeout = 500ms,
                              .accept_slice = 10ms};
  std::thread server;
};

// Only the framing failures, a zero length and an oversize length, put an information line.
// Refusals of a request's content put none.
TEST_F(VerificationServer, RefusalsGetTheirErrorReplyAndTheServerGoesOn) {
  start();
  const std::string image = jpeg_base64(400, 400);
  const struct {
    std::string bytes;
    std::string text;
    std::string line;  // "" when the refusal puts none
  } cases[] = {
      {frame_text(request_text("wrong", image)),
       R"({"isSuccessful": false, "errMessage": "Incorrect token."})", ""},
      {frame_text(R"({"image": ")" + image + R"("})"),
       R"({"isSuccessful": false, "errMessage": "Token and image cannot be empty."})", ""},
      {frame_text(R"({"token": "s3cret", "image": null})"),
       R"({"isSuccessful": false, "errMessage": "Token and image cannot be empty."})", ""},
      {frame_text(request_text("s3cret", crypto::base64_encode({'h', 'e', 'l', 'l', 'o'}))),
       R"({"isSuccessful": false, "errMessage": "Error during decode of reference image."})", ""},
      {frame_text(request_text("s3cret", half_jpeg_base64(400, 400))),
       R"({"isSuccessful": false, "errMessage": "Error during decode of reference image."})", ""},
      {frame_text(request_text("s3cret", jpeg_base64(300, 400))),
       R"({"isSuccessful": false, "errMessage": "Reference image height must be equal or larger than 320"})",
       ""},
      {std::string("\0\0\0\0", 4),
       R"({"isSuccessful": false, "errMessage": "Failed to read received packet."})",
       "Verification server:Failed to read received packet."},
      {std::string("\x00\x0C\x03\xE9", 4),  // 787433: one byte above the limit
       R"({"isSuccessful": false, "errMessage": "Receive packet size exceed maximum 787432 bytes."})",
       "Verification server:Receive packet size exceed maximum 787432 bytes."},
  };
  // Each case uses a connection of its own with the sending side shut. The length field must equal
  // the reply's byte count.
  for (const auto& c : cases) {
    const auto reply = exchange(c.bytes, true);
    ASSERT_TRUE(reply) << c.text;
    EXPECT_EQ(reply->text, c.text);
    EXPECT_EQ(reply->length_field, reply->text.size());
    if (!c.line.empty()) {
      EXPECT_EQ(next_line(), c.line);
    }
  }
  // Nothing past the expected lines, and no refused request reached detection.
  EXPECT_FALSE(info.try_take()) << "a refusal of the request processing put a line";
  EXPECT_TRUE(images.empty());
}

// The client sends only an oversized length field and keeps its sending side open. The reply still
// comes, and 89 is the byte count of that error text.
TEST_F(VerificationServer, TheSizeReplyOfTheLimitsRunPassesCarriesItsLength) {
  start();
  const auto reply = exchange(std::string("\x00\x0C\x03\xE9", 4));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->length_field, 89u);
}

// Input the request checks cannot handle ends in an "Exception:" reply and an information line,
// not a refusal. This includes broken JSON, a non-object, a non-string image, bad base64 and bytes
// that are not valid UTF-8. It also includes a length field cut off by the client shutting its
// side.
TEST_F(VerificationServer, FailuresTakeTheExceptionPath) {
  start();
  const struct {
    std::string bytes;
    bool shut_sending;
  } cases[] = {
      {frame_text("{not json"), false},
      {frame_text("[1, 2]"), false},
      {frame_text(R"({"token": "s3cret", "image": 5})"), false},
      {frame_text(R"({"token": "s3cret", "image": "QUJDRA"})"),
       false},  // two digits short of a pad
      {frame_text("\xff\xfe"), false},
      {std::string("\0\0", 2), true},  // half a length field, then the client stops sending
  };
  // Each case must still get a framed reply before the server closes.
  for (const auto& c : cases) {
    const auto reply = exchange(c.bytes, c.shut_sending);
    ASSERT_TRUE(reply);
    const Value parsed = Value::parse(reply->text);
    EXPECT_EQ(parsed["isSuccessful"], false);
    EXPECT_TRUE(parsed["errMessage"].get<std::string>().starts_with("Exception:")) << reply->text;
    EXPECT_TRUE(next_line().starts_with("Verification server:"));
  }
}

TEST_F(VerificationServer, AClientThatSaysNothingIsTimedOutAndTheNextIsServed) {
  start();
  const runtime::UniqueFd silent = testing::connect_when_listening(port);
  // The server closes this connection after its first-byte timeout without writing anything.
  const testing::Received nothing = testing::receive_until_closed(silent.get());
  EXPECT_TRUE(nothing.closed);
  EXPECT_EQ(nothing.bytes, "");
  EXPECT_EQ(next_line(), "Verification server: packet read time out error.");
  // The server took the next client, so a timed-out one does not stop it.
  const auto reply = ask(request_text("wrong", "x"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, R"({"isSuccessful": false, "errMessage": "Incorrect token."})");
}

// The response's own keys keep their order and are followed by isSuccessful and errMessage. Asking
// for the image back sets the image type the detection side receives.
TEST_F(VerificationServer, AFaceGetsTheAnswerWithItsKeysFirst) {
  start();
  const Value response = Value::parse(
      R"({"num_of_faces": 1, "image_width": 640, "image_height": 480,
          "faces": [{"conf_percentage": 93.25, "top": 40, "left": 60, "width": 100, "height": 120}]})");
  // The request runs on another thread because the reply waits for the answer this test gives
  // next.
  auto reply = std::async(std::launch::async,
                          [&] { return ask(request_text("s3cret", jpeg_base64(400, 360), true)); });
  const pipeline::VerificationImage image = answer_next(response);
  EXPECT_EQ(image.imgType, eImageType_VER_W_IMG_REQ);
  // The image travels as a camera frame does: RGB through a codec that takes
  // channel 0 as blue.
  const cv::Mat decoded = cv::imdecode(image.RBGimage_jpeg_bytes, cv::IMREAD_UNCHANGED);
  // cv::Size takes width first: the image is 360 wide and 400 high.
  ASSERT_EQ(decoded.size(), cv::Size(360, 400));
  const cv::Vec3b pixel = decoded.at<cv::Vec3b>(200, 180);
  // The centre pixel is checked, and the tolerance of 3 allows for JPEG loss.
  EXPECT_NEAR(pixel[0], 30, 3);
  EXPECT_NEAR(pixel[2], 200, 3);

  const auto got = reply.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text,
            R"({"num_of_faces": 1, "image_width": 640, "image_height": 480, "faces": )"
            R"([{"conf_percentage": 93.25, "top": 40, "left": 60, "width": 100, "height": 120}], )"
            R"("isSuccessful": true, "errMessage": ""})");
  EXPECT_EQ(got->length_field, got->text.size());
}

// An answer with an error (detection could not examine the reference) is
// the request's error reply, sent as soon as it comes; the server goes on.
TEST_F(VerificationServer, AnAnswerWithAnErrorIsTheErrorReply) {
  // A long wait for the answer, so the error answer arrives well before expiry.
  args.g_time_out_s = 30;
  start();
  auto reply = std::async(std::launch::async,
                          [&] { return ask(request_text("s3cret", jpeg_base64(320, 320))); });
  const auto image = images.take_for(5s);
  ASSERT_TRUE(image);
  // With an error set, the reply carries that error and the response dict is not sent.
  answers.put({.response_dict = {{"num_of_faces", 0}},
               .request_no = image->request_no,
               .error = "Error during face detection of reference image."});
  const auto got = reply.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(
      got->text,
      R"({"isSuccessful": false, "errMessage": "Error during face detection of reference image."})");
  EXPECT_EQ(got->length_field, got->text.size());
  // An error answer is not reported as an information line.
  EXPECT_FALSE(info.try_take());
  const auto next = ask(request_text("wrong", "x"));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, R"({"isSuccessful": false, "errMessage": "Incorrect token."})");
}

// No one answers, so after 0.3 s the reply is the expiry error. The image was still handed on,
// with the plain type because no image was asked back.
TEST_F(VerificationServer, NoAnswerInTimeIsProcessExpired) {
  start();
  // Blocks until the expiry reply comes.
  const auto reply = ask(request_text("s3cret", jpeg_base64(320, 320)));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text,
            R"({"isSuccessful": false, "errMessage": "Process expired before finish."})");
  const auto image = images.try_take();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->imgType, eImageType_VER);
}

TEST_F(VerificationServer, AnAnswerToAnotherRequestIsNeverSent) {
  start();
  // The first request expires; its answer comes late, while the second waits.
  ASSERT_TRUE(ask(request_text("s3cret", jpeg_base64(320, 320))));
  // The first request's image, whose answer will come too late.
  const auto expired = images.try_take();
  ASSERT_TRUE(expired);

  auto reply = std::async(std::launch::async,
                          [&] { return ask(request_text("s3cret", jpeg_base64(320, 320))); });
  const auto second = images.take_for(5s);
  ASSERT_TRUE(second);
  EXPECT_NE(second->request_no, expired->request_no);
  // A late answer for the expired request reaches the queue first while the second request waits.
  // It must be dropped, not sent as the second reply.
  answers.put({.response_dict = {{"num_of_faces", 0}, {"stale", true}},
               .request_no = expired->request_no,
               .error = std::nullopt});
  std::this_thread::sleep_for(50ms);  // several polls see only the stale answer
  // Only this answer carries the second request's number, and the reply must hold exactly its
  // keys.
  answers.put({.response_dict = {{"num_of_faces", 0}, {"image_width", 640}},
               .request_no = second->request_no,
               .error = std::nullopt});
  const auto got = reply.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text,
            R"({"num_of_faces": 0, "image_width": 640, "isSuccessful": true, "errMessage": ""})");
}

TEST_F(VerificationServer, AnAnswerWithAnotherRequestNumberIsNotTaken) {
  start();
  auto reply = std::async(std::launch::async,
                          [&] { return ask(request_text("s3cret", jpeg_base64(320, 320))); });
  const auto image = images.take_for(5s);
  ASSERT_TRUE(image);
  // An answer that claims the next request number is not taken for this one.
  answers.put({.response_dict = {{"stale", true}},
               .request_no = image->request_no + 1,
               .error = std::nullopt});
  // The wrong-numbered answer is never taken, so the request expires.
  const auto got = reply.get();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->text,
            R"({"isSuccessful": false, "errMessage": "Process expired before finish."})");
}

// The reply holds an 8 MiB string (8 << 20 bytes), far more than the socket buffers take from a
// client that never reads. Sending must give up after the send timeout, report it, and serve the
// next client.
TEST_F(VerificationServer, AReplyThatCannotBeSentIsReportedAndTheServerGoesOn) {
  args.g_time_out_s = 30;
  start();
  // A client that never reads, and an answer far larger than the socket buffers.
  const Value response = {{"num_of_faces", 0}, {"return_image", std::string(8 << 20, 'A')}};
  // A first exchange proves the server listens, since connect_loopback does not retry.
  ASSERT_TRUE(ask(request_text("wrong", "x")));  // it listens
  const runtime::UniqueFd stalled = testing::connect_loopback(port, 4096);
  testing::send_bytes(stalled.get(), frame_text(request_text("s3cret", jpeg_base64(320, 320))));
  answer_next(response);
  // 20 s is a bound on waiting for the report, not its expected delay.
  EXPECT_EQ(info.take_for(20s), "Verification server:the reply could not be sent.");
  const auto reply = ask(request_text("wrong", "x"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, R"({"isSuccessful": false, "errMessage": "Incorrect token."})");
}

TEST_F(VerificationServer, SwitchingOffOrChangingThePortTakesEffectAtOnce) {
  start();
  ASSERT_TRUE(ask(request_text("wrong", "x")));
  // Switching the server off closes its listener within the 100 ms that follow.
  settings.set("wnsqw", false);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(testing::connect_loopback(port).open());

  // A second free port to move to. The port is set before the server is switched back on.
  const testing::HeldPort moved;
  const int new_port = moved.port();
  settings.set("mtmvo", new_port);
  settings.set("wnsqw", true);
  // exchange connects to this member, so it must follow the move.
  port = new_port;
  const auto reply = ask(request_text("wrong", "x"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text, R"({"isSuccessful": false, "errMessage": "Incorrect token."})");
}

TEST_F(VerificationServer, APortInUseIsReportedAndTriedAgain) {
  // Holds the port first, so the server's listen fails at start.
  runtime::UniqueFd taken = testing::occupy(port);
  start();
  EXPECT_TRUE(next_line().starts_with("Error: Verification server cannot listen on port " +
                                      std::to_string(port)));
  // Once the port is released, the server's next try takes it and says so.
  taken.reset();
  EXPECT_EQ(next_line(), "Verification server listens on port " + std::to_string(port) + ".");
  EXPECT_TRUE(ask(request_text("wrong", "x")));
}

TEST_F(VerificationServer, AnEmptyTokenIsReportedOnceAndStillServes) {
  // An empty token matches the empty token in the request below, so that request gets past the
  // token check. Its empty image then fails to decode.
  settings.set("coqen", "");
  start();
  const auto reply = ask(request_text("", ""));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->text,
            R"({"isSuccessful": false, "errMessage": "Error during decode of reference image."})");
  EXPECT_EQ(next_line(),
            "Warning: Verification server mode is on with an empty verification token: anyone on "
            "the network can ask for verifications.");
  // The warning is put once, not once per request or pass.
  EXPECT_FALSE(info.try_take());
}

TEST_F(VerificationServer, ShutdownEndsItWhileItWaitsForAnAnswer) {
  // A wait far longer than the test, so only the shutdown can end it.
  args.g_time_out_s = 60;
  start();
  auto reply = std::async(std::launch::async,
                          [&] { return ask(request_text("s3cret", jpeg_base64(320, 320))); });
  ASSERT_TRUE(images.take_for(5s));
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  server.join();
  // Shutdown closed the connection without a reply frame.
  EXPECT_FALSE(reply.get());
}

TEST_F(VerificationServer, OffFromTheStartOpensNoSocket) {
  // Off from the start: no port is bound, and the shutdown still ends the thread within a second.
  settings.set("wnsqw", false);
  start();
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(testing::connect_loopback(port).open());
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  const auto begun = std::chrono::steady_clock::now();
  server.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
}

// A fake clock that also tells how often it was read: the server reads it
// twice in each pass that fails.
class WatchedClock : public runtime::FakeClock {
 public:
  // Counts each read under the mutex and notifies after releasing it, so waiters wake without
  // blocking on the lock.
  time_point now() override {
    {
      std::lock_guard lock(mutex_);
      ++reads_;
    }
    read_.notify_all();
    return FakeClock::now();
  }
  std::size_t reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  // Gives up after ten seconds, returning false when fewer reads came.
  bool wait_for_reads(std::size_t n) {
    std::unique_lock lock(mutex_);
    return read_.wait_for(lock, 10s, [&] { return reads_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable read_;
  std::size_t reads_ = 0;
};

// With verification mode missing from the settings, every pass fails. The first failure is told at
// once. Later ones within a minute are counted silently, and the next report after a minute of
// fake time carries the first text and the count.
TEST(VerificationServerFaults, AFailingPassIsToldAtOnceThenOnceAMinuteWithItsCount) {
  runtime::Queue<pipeline::VerificationImage> images;
  runtime::Queue<pipeline::VerificationAnswer> answers;
  runtime::Queue<std::string> info;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  // The settings are left empty, so the failure that reading verification mode gives repeats on
  // each pass.
  runtime::SettingsStore settings;  // without verification mode: every pass fails to read it
  WatchedClock clock;
  const VerificationServerArgs args{.q_imgType_RBGimage_tuple = images,
                                    .q_verification_result_user_to_verification_server = answers,
                                    .g_display_image_compression_percentage = 99,
                                    .g_time_out_s = 0.3,
                                    .g_min_ref_image_dim = 320,
                                    .g_max_ref_image_dim = 512,
                                    .g_max_received_packet_size = 787432,
                                    .mode_value = mode,
                                    .DEC_m_settings_dict = settings,
                                    .q_info_msg = info,
                                    .idle_pause = 1ms,
                                    .clock = clock};
  std::thread server([&] { p_verification_server(args); });
  const auto first = info.take_for(10s);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->starts_with("Verification server:")) << *first;
  // Two more failing passes, within the minute: counted, not told.
  ASSERT_TRUE(clock.wait_for_reads(clock.reads() + 4));
  EXPECT_TRUE(info.empty());
  // Moves only the fake clock, so the next failing pass sees a minute gone.
  clock.advance(std::chrono::minutes(1));
  const auto again = info.take_for(10s);
  // The thread is stopped and joined before the assertions. A failing ASSERT returns from the
  // test, and a std::thread still joinable at destruction calls std::terminate.
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  server.join();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->starts_with(*first + " (")) << *again;
  EXPECT_TRUE(again->ends_with(" times since the last report)")) << *again;
}

}  // namespace
}  // namespace quorvane::services
