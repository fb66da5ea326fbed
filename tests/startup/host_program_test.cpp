// quorvane-host as a host would run it: a parameters file, the stand-in
// cameras, and SIGTERM as the shutdown button.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quorvane/constants.h"
#include "quorvane/secrets.h"
#include "support/held_port.h"
#include "support/host_process.h"
#include "support/remote_client.h"
#include "support/test_paths.h"
#include "support/text_files.h"

namespace quorvane {
namespace {

using quorvane::testing::file_text;

using namespace std::chrono_literals;

using quorvane::testing::port_is_free;

class HostProgram : public ::testing::Test {
 protected:
  void start(const std::string& params_json) { host.start(params_json); }
  bool wait_for_log(const std::string& text) { return host.wait_for_log(text); }
  int stop() { return host.stop(); }

  // Waits (bounded) until the host has SIGTERM blocked for its waiter, the
  // earliest moment a SIGTERM becomes a press of the button. SIGHUP left open
  // tells the host's own mask from the all-blocking one a thread start sets
  // for a moment while the libraries load.
  bool wait_until_sigterm_is_caught() {
    const std::string path = "/proc/" + std::to_string(host.pid()) + "/status";
    // Bounded by time, not by tries: on a loaded machine a try takes far more than 1 ms.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream status(path);
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
        if ((blocked & (1ull << (SIGTERM - 1))) && !(blocked & (1ull << (SIGHUP - 1)))) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  testing::TempDir dir;
  testing::HostProcess host{dir.path()};
};

TEST_F(HostProgram, LogsRefusedParametersInOrderAndEndsCleanlyOnSigterm) {
  ASSERT_TRUE(testing::fixed_port_free(7070));
  start(R"({"status_pin_num": true, "usb_cam_zoom_ratio": 3.0, "device_id": "door"})");
  ASSERT_TRUE(wait_for_log("No USB camera found.")) << file_text(dir / "info_log.txt");
  // The controller application reaches the running service.
  const auto [type, reply] = testing::RemoteClient(7070).ping();
  EXPECT_EQ(type, static_cast<std::uint32_t>(COM_RETURN_NO_ERR)) << reply.dump();
  EXPECT_EQ(reply.value("device_id", ""), "door") << reply.dump();
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(port_is_free(7070));

  const std::string log = file_text(dir / "info_log.txt");
  const auto first = log.find("Error: Parameter status_pin_num must be of type int.");
  const auto second = log.find("Error: usb_cam_zoom_ratio must be between 0.5 and 2.0.");
  ASSERT_NE(first, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_LT(first, second);
  EXPECT_NE(log.find("Local shutting down."), std::string::npos) << log;
  // The host passed no secrets of its own: a line says so, without any value.
  EXPECT_NE(log.find("Warning: the built-in keyGen_salt_str, settings_download_token, "
                     "logs_download_token and new_faces_download_token are in use; a "
                     "deployment should pass its own secrets."),
            std::string::npos)
      << log;
  const Secrets builtin;
  for (const auto& value : {builtin.keyGen_salt_str, builtin.settings_download_token,
                            builtin.logs_download_token, builtin.new_faces_download_token})
    EXPECT_EQ(log.find(value), std::string::npos);
  // The board's devices the host chose, each named once.
  EXPECT_NE(log.find("GPIO: simulated (chosen by the host)."), std::string::npos) << log;
  EXPECT_NE(log.find("Board camera: none (chosen by the host)."), std::string::npos) << log;
}

// A connection to 127.0.0.1:`port`, tried for up to 10 seconds; -1 when refused.
int connect_loopback(int port) {
  for (int i = 0; i < 1000; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    close(fd);
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

// Sends `request` and reads until `size` bytes came or the server closed.
std::string exchange(int port, const std::string& request, std::size_t size) {
  const int fd = connect_loopback(port);
  if (fd < 0) return "(refused)";
  const timeval limit{.tv_sec = 20, .tv_usec = 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char chunk[4096];
  while (reply.size() < size) {
    const ssize_t n = recv(fd, chunk, std::min(sizeof chunk, size - reply.size()), 0);
    if (n <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return reply;
}

TEST_F(HostProgram, ServesTheStreamAndVerificationsOnTheirPorts) {
  ASSERT_TRUE(testing::fixed_port_free(9090));
  const quorvane::testing::HeldPort held;
  const int verification_port = held.port();
  start(R"({"callback_function": "example_callback_function", "in_verification_server_mode": true,
            "verification_server_token": "tok", "verification_server_port_no": )" +
        std::to_string(verification_port) + "}");
  ASSERT_TRUE(wait_for_log("No USB camera found.")) << file_text(dir / "info_log.txt");

  EXPECT_EQ(exchange(9090, "GET /video HTTP/1.1\r\nHost: cam\r\n\r\n", 76),
            "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n");

  const std::string body = R"({"token": "wrong", "image": ""})";
  const std::string request = std::string{0, 0, 0, static_cast<char>(body.size())} + body;
  const std::string expected = R"({"isSuccessful": false, "errMessage": "Incorrect token."})";
  const std::string frame = std::string{0, 0, 0, static_cast<char>(expected.size())} + expected;
  EXPECT_EQ(exchange(verification_port, request, frame.size()), frame);

  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(port_is_free(9090));
  EXPECT_TRUE(port_is_free(verification_port));
  const std::string log = file_text(dir / "info_log.txt");
  EXPECT_NE(log.find("Streaming video to 127.0.0.1."), std::string::npos) << log;
}

TEST(HostProgramOptions, AnUnknownGpioChoiceIsRefusedBeforeAnythingStarts) {
  const std::string command = testing::host_file().string() + " --gpio board 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string output;
  char chunk[512];
  while (fgets(chunk, sizeof chunk, pipe.get())) output += chunk;
  const int status = pclose(pipe.release());
  EXPECT_EQ(WEXITSTATUS(status), 2) << output;
  EXPECT_NE(output.find("--gpio takes auto, real or simulated, not 'board'"), std::string::npos)
      << output;
}

// A SIGTERM that came while the service was starting, before the controller
// had set up the button pin (or before `run` had even chosen its GPIO), was
// lost and the service ran on. Sent at the earliest moment the host turns it
// into a press; the later moments are the LED controller's own test.
TEST_F(HostProgram, ASigtermWhileTheServiceStartsEndsIt) {
  start(R"({"device_id": "door"})");
  ASSERT_TRUE(wait_until_sigterm_is_caught());
  EXPECT_EQ(stop(), 0) << file_text(dir / "info_log.txt") << file_text(dir / "console.txt");
  EXPECT_NE(file_text(dir / "info_log.txt").find("Local shutting down."), std::string::npos);
}

}  // namespace
}  // namespace quorvane
