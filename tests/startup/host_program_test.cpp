// quorvane-host as a host would run it: a parameters file, the stand-in
// cameras, and SIGTERM as the shutdown button.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "support/host_process.h"
#include "support/remote_client.h"
#include "support/test_paths.h"
#include "support/text_files.h"

namespace quorvane {
namespace {

using quorvane::testing::file_text;

using namespace std::chrono_literals;

// Whether a listener could take `port` on loopback now.
bool port_is_free(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool free =
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
  close(fd);
  return free;
}

class HostProgram : public ::testing::Test {
 protected:
  void start(const std::string& params_json) { host.start(params_json); }
  bool wait_for_log(const std::string& text) { return host.wait_for_log(text); }
  int stop() { return host.stop(); }

  // Waits (bounded) until the host has SIGTERM blocked for its waiter, the
  // earliest moment a SIGTERM becomes a press of the button.
  bool wait_until_sigterm_is_caught() {
    const std::string path = "/proc/" + std::to_string(host.pid()) + "/status";
    // Bounded by time, not by tries: on a loaded machine a try takes far more than 1 ms.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream status(path);
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
        if (blocked & (1ull << (SIGTERM - 1))) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  testing::TempDir dir;
  testing::HostProcess host{dir.path()};
};

TEST_F(HostProgram, LogsRefusedParametersInOrderAndEndsCleanlyOnSigterm) {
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
// had set up the button pin, was lost and the service ran on.
TEST_F(HostProgram, ASigtermWhileTheServiceStartsEndsIt) {
  start(R"({"device_id": "door"})");
  ASSERT_TRUE(wait_until_sigterm_is_caught());
  // The first lines logged: the service's GPIO is chosen, the controller
  // (started after the settings handler) has most likely not set up its button.
  for (int i = 0; i < 3000 && !std::filesystem::exists(dir / "info_log.txt"); ++i)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(stop(), 0) << file_text(dir / "info_log.txt") << file_text(dir / "console.txt");
  EXPECT_NE(file_text(dir / "info_log.txt").find("Local shutting down."), std::string::npos);
}

}  // namespace
}  // namespace quorvane
