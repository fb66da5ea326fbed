// The general video streamer against real HTTP clients: a raw socket that
// checks the bytes, curl, and a headless Chromium that shows the stream.

#include "services/general_video_streamer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <thread>

#include "loopback.h"
#include "support/test_paths.h"
#include "support/text_files.h"
#include "tcp_client.h"

namespace quorvane::services {
namespace {

using namespace std::chrono_literals;

// Each multipart part starts with the frame boundary, its content type and a blank line; part_of
// appends the JPEG and a closing CRLF.
const std::string part_head = "--frame\r\nContent-Type: image/jpeg\r\n\r\n";

// cv::Scalar is in BGR order, so {0, 0, 255} gives a solid red image; imencode turns it into a
// JPEG file in memory.
pipeline::Bytes solid_jpeg(const cv::Scalar& bgr, int height = 240, int width = 320) {
  const cv::Mat image(height, width, CV_8UC3, bgr);
  std::vector<std::uint8_t> file;
  cv::imencode(".jpg", image, file);
  return file;
}

// The exact bytes the streamer must send for one frame.
std::string part_of(const pipeline::Bytes& jpeg) {
  return part_head + std::string(jpeg.begin(), jpeg.end()) + "\r\n";
}

// `command -v` exits with 0 only when the shell finds the program, so tests that need an outside
// program skip instead of failing.
bool have_program(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

class GeneralStreamer : public ::testing::Test {
 protected:
  // The tests show qcviq switching streaming: it is on here, and set false elsewhere to stop a
  // stream or hold one back.
  void SetUp() override { settings.set("qcviq", true); }
  // The feeder stops first so no frame is put after the test ends; the joinable check lets a test
  // that already joined the streamer pass through.
  void TearDown() override {
    stop_feeding();
    mode = SYS_MODE_SHUTTING_DOWN_INT;
    if (streamer.joinable()) streamer.join();
  }
  void start() {
    streamer = std::thread([this] { p_http_video_streaming_for_general(args); });
  }
  // Puts a new frame of `bgr` every 20 ms, as the identification worker does;
  // the queue takes it while fewer than two wait.
  void feed(const cv::Scalar& bgr) {
    // The JPEG is encoded once and captured; the same frame is put again every 20 ms until
    // stop_feeding clears the flag.
    feeder = std::thread([this, jpeg = solid_jpeg(bgr)] {
      while (feeding) {
        frames.put({jpeg});
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  void stop_feeding() {
    feeding = false;
    if (feeder.joinable()) feeder.join();
  }
  // Connects once the streamer listens, sends the raw request text and hands back the connected
  // descriptor.
  runtime::UniqueFd request(const std::string& text) {
    runtime::UniqueFd fd = testing::connect_when_listening(port);
    testing::send_bytes(fd.get(), text);
    return fd;
  }
  // "(nothing)" stands in for a failed read, so it shows up as a readable mismatch in the EXPECT
  // output.
  std::string received(int fd, std::size_t n) {
    const auto bytes = testing::receive_exactly(fd, n);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "(nothing)";
  }

  // As the service declares it: two frames, a newer one finds no room.
  runtime::Queue<pipeline::StreamFrame> frames{runtime::Bound{2, runtime::Overflow::drop_new}};
  runtime::Queue<std::string> info;
  runtime::ModeCell mode{SYS_MODE_OPERATION_INT};
  runtime::SettingsStore settings;
  // Members initialise in declaration order: held reserves the port, port copies it, and args,
  // declared after both, reads it.
  const testing::HeldPort held;
  const int port = held.port();
  // Short timeouts and intervals keep the waits in these tests brief; bind_retry_interval is what
  // lets the busy-port test see the retry within two seconds.
  HttpVideoStreamingForGeneralArgs args{.streaming_port_no = port,
                                        .q_http_stream_image_jpeg_bytes_for_general = frames,
                                        .mode_value = mode,
                                        .DEC_m_settings_dict = settings,
                                        .q_info_msg = info,
                                        .request_timeout = 200ms,
                                        .pacing = {.send_timeout = 300ms},
                                        .accept_slice = 10ms,
                                        .bind_retry_interval = 20ms};
  std::thread streamer;
  std::thread feeder;
  std::atomic<bool> feeding{true};
};

TEST_F(GeneralStreamer, SendsTheHeadThenTheNewestFrameOfEachPass) {
  const pipeline::Bytes old = solid_jpeg({0, 0, 255}), newest = solid_jpeg({255, 0, 0});
  // Both frames wait before the streamer starts, and the first part must carry the newer one, so
  // the older is passed over.
  for (const auto* jpeg : {&old, &newest}) frames.put({*jpeg});
  start();
  const runtime::UniqueFd fd = request("GET /video HTTP/1.1\r\nHost: cam\r\nAccept: */*\r\n\r\n");
  // 76 bytes is the length of STREAM_RESPONSE_HEAD, which must come in full before any part.
  EXPECT_EQ(received(fd.get(), 76), std::string(STREAM_RESPONSE_HEAD));
  EXPECT_EQ(info.take_for(2s), "Streaming video to 127.0.0.1.");
  EXPECT_EQ(received(fd.get(), part_of(newest).size()), part_of(newest));

  const pipeline::Bytes next = solid_jpeg({9, 9, 9});
  // A frame put after streaming began becomes the next part.
  frames.put({next});
  EXPECT_EQ(received(fd.get(), part_of(next).size()), part_of(next));
}

TEST_F(GeneralStreamer, SwitchedOffDuringAStreamItStopsAndCloses) {
  start();
  const runtime::UniqueFd fd = request("GET /video HTTP/1.1\r\n\r\n");
  EXPECT_EQ(received(fd.get(), 76), std::string(STREAM_RESPONSE_HEAD));
  // Switching off mid-stream must close the connection and report the start and the stop, and
  // nothing else.
  settings.set("qcviq", false);
  const testing::Received rest = testing::receive_until_closed(fd.get());
  EXPECT_TRUE(rest.closed);
  EXPECT_EQ(info.take_for(2s), "Streaming video to 127.0.0.1.");
  EXPECT_EQ(info.take_for(2s), "Stop streaming video.");
  EXPECT_FALSE(info.try_take());
}

TEST_F(GeneralStreamer, RefusedRequestsAreClosedWithoutAWord) {
  frames.put({solid_jpeg({1, 2, 3})});
  start();
  // Each request differs from an accepted GET of /video in case, trailing slash, path, a doubled
  // space, a missing path, bytes outside ASCII, or by being empty; each must be closed with no
  // byte sent and no info line.
  for (const std::string text :
       {"GET /Video HTTP/1.1\r\n\r\n", "GET /video/ HTTP/1.1\r\n\r\n", "GET / HTTP/1.1\r\n\r\n",
        "GET  /video HTTP/1.1\r\n\r\n", "GET\r\n\r\n", "GET /vid\xC3\xA9o HTTP/1.1\r\n", ""}) {
    const runtime::UniqueFd fd = request(text);
    const testing::Received answer = testing::receive_until_closed(fd.get());
    EXPECT_TRUE(answer.closed) << text;
    EXPECT_EQ(answer.bytes, "") << text;
  }
  EXPECT_FALSE(info.try_take());
  // And the next client is served.
  const runtime::UniqueFd fd = request("GET /video?x=1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(received(fd.get(), 76), std::string(STREAM_RESPONSE_HEAD));
}

TEST_F(GeneralStreamer, AClientThatGoesAwayMakesRoomForTheNext) {
  feed({0, 0, 255});
  start();
  {
    const runtime::UniqueFd first = request("GET /video HTTP/1.1\r\n\r\n");
    EXPECT_EQ(received(first.get(), 76), std::string(STREAM_RESPONSE_HEAD));
    // Waiting in the backlog while the first is streamed to.
    const runtime::UniqueFd second = request("GET //video HTTP/1.1\r\n\r\n");
    // The second connection waits in the listen backlog; the 100 ms sleep and the 50 ms read
    // confirm it gets nothing while the first is served.
    std::this_thread::sleep_for(100ms);
    testing::Received early = testing::receive_until_closed(second.get(), 50ms);
    EXPECT_EQ(early.bytes, "");
    ::shutdown(first.get(), SHUT_RDWR);
    EXPECT_EQ(received(second.get(), 76), std::string(STREAM_RESPONSE_HEAD));
    EXPECT_EQ(received(second.get(), part_head.size()), part_head);
  }
}

TEST_F(GeneralStreamer, WhileDisabledClientsWaitUntilItIsEnabled) {
  settings.set("qcviq", false);
  start();
  const runtime::UniqueFd fd = request("GET /video HTTP/1.1\r\n\r\n");
  // While disabled the client gets no bytes within 100 ms; enabling starts the stream on the same
  // socket.
  EXPECT_EQ(testing::receive_until_closed(fd.get(), 100ms).bytes, "");
  settings.set("qcviq", true);
  EXPECT_EQ(received(fd.get(), 76), std::string(STREAM_RESPONSE_HEAD));
}

TEST_F(GeneralStreamer, ShutdownEndsItWhileAClientStaysConnected) {
  start();
  const runtime::UniqueFd fd = request("GET /video HTTP/1.1\r\n\r\n");
  EXPECT_EQ(received(fd.get(), 76), std::string(STREAM_RESPONSE_HEAD));
  // A shutdown while the client still reads must end the streamer thread within a second.
  mode = SYS_MODE_SHUTTING_DOWN_INT;
  const auto begun = std::chrono::steady_clock::now();
  streamer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 1s);
}

TEST_F(GeneralStreamer, APortInUseIsReportedAndTriedAgain) {
  // occupy holds the port so the streamer's listen fails; releasing it lets the next retry
  // succeed.
  runtime::UniqueFd taken = testing::occupy(port);
  start();
  EXPECT_TRUE(info.take_for(2s).value_or("").starts_with(
      "Error: The general video streamer cannot listen on port " + std::to_string(port)));
  taken.reset();
  EXPECT_EQ(info.take_for(2s),
            "The general video streamer listens on port " + std::to_string(port) + ".");
  const runtime::UniqueFd fd = request("GET /video HTTP/1.1\r\n\r\n");
  EXPECT_EQ(received(fd.get(), 76), std::string(STREAM_RESPONSE_HEAD));
}

// Splits a multipart body into its JPEG files.
std::vector<std::string> jpeg_parts(const std::string& body) {
  std::vector<std::string> parts;
  std::size_t at = body.find(part_head);
  while (at != std::string::npos) {
    const std::size_t begin = at + part_head.size();
    const std::size_t next = body.find(part_head, begin);
    if (next == std::string::npos) break;  // the last part may be cut off
    parts.push_back(body.substr(begin, next - begin - 2));
    at = next;
  }
  return parts;
}

TEST_F(GeneralStreamer, CurlReadsJpegParts) {
  if (!have_program("curl")) GTEST_SKIP() << "curl is not installed";
  feed({0, 0, 255});
  start();
  // Waits until the streamer listens so curl does not race it; the probe sends no request and is
  // refused and closed.
  testing::connect_when_listening(port);  // listening; the probe is refused and closed
  const quorvane::testing::TempDir dir;
  const std::string command = "curl -s -N --max-time 1 -D " + (dir / "head.txt").string() + " -o " +
                              (dir / "body.bin").string() +
                              " http://127.0.0.1:" + std::to_string(port) + "/video";
  // -N turns off curl's buffering, -D writes the response head to a file, and --max-time 1 ends
  // the endless stream, so at least two whole parts must arrive within that second.
  std::system(command.c_str());  // ends by its time limit: the stream has no end
  const std::string head = quorvane::testing::file_text(dir / "head.txt");
  EXPECT_NE(head.find("HTTP/1.1 200 OK"), std::string::npos) << head;
  EXPECT_NE(head.find("Content-Type: multipart/x-mixed-replace; boundary=frame"),
            std::string::npos);
  const auto parts = jpeg_parts(quorvane::testing::file_text(dir / "body.bin"));
  ASSERT_GE(parts.size(), 2u);
  for (const auto& part : parts) {
    const cv::Mat frame =
        cv::imdecode(std::vector<std::uint8_t>(part.begin(), part.end()), cv::IMREAD_COLOR);
    ASSERT_EQ(frame.size(), cv::Size(320, 240));
    // Index 2 is red in OpenCV's BGR order; after JPEG compression the centre stays close to full
    // red.
    EXPECT_GT(frame.at<cv::Vec3b>(120, 160)[2], 240);
  }
}

TEST_F(GeneralStreamer, HeadlessChromiumShowsTheStream) {
  if (!have_program("chromium")) GTEST_SKIP() << "chromium is not installed";
  feed({0, 0, 255});  // red
  start();
  const quorvane::testing::TempDir dir;
  std::ofstream(dir / "page.html")
      << "<html><body style=\"margin:0;background:#ffffff\"><img src=\"http://127.0.0.1:" << port
      << "/video\" width=\"320\" height=\"240\"></body></html>";
  // timeout 60 bounds the whole run, and --timeout=3000 gives the page three seconds before the
  // screenshot.
  const std::string command =
      "timeout 60 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
      "--no-first-run --user-data-dir=" +
      (dir / "profile").string() +
      " --window-size=400,300 --timeout=3000 --screenshot=" + (dir / "shot.png").string() +
      " file://" + (dir / "page.html").string() + " >" + (dir / "chromium.log").string() + " 2>&1";
  std::system(command.c_str());
  const cv::Mat shot = cv::imread((dir / "shot.png").string(), cv::IMREAD_COLOR);
  ASSERT_FALSE(shot.empty()) << quorvane::testing::file_text(dir / "chromium.log");
  // Inside the image: the frame's red; outside it: the page's white.
  const cv::Vec3b inside = shot.at<cv::Vec3b>(120, 160);
  EXPECT_LT(inside[0], 40);
  EXPECT_LT(inside[1], 40);
  EXPECT_GT(inside[2], 200);
  // Row 280, column 380 lies outside the 320 by 240 image but inside the 400 by 300 window, so it
  // shows the page's white.
  const cv::Vec3b outside = shot.at<cv::Vec3b>(280, 380);
  EXPECT_GT(outside[0], 200);
  EXPECT_GT(outside[1], 200);
}

}  // namespace
}  // namespace quorvane::services
