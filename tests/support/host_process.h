#pragma once

// quorvane-host run as a host would run it, in a module folder of the test's
// own: a parameters file, no cameras (or a file as the board camera), simulated GPIO, SIGTERM as
// the shutdown button. Its standard output goes to console.txt in the folder.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace quorvane::testing {

class HostProcess {
 public:
  explicit HostProcess(std::filesystem::path module_folder) : folder_(std::move(module_folder)) {}
  ~HostProcess();  // kills a host still running
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Writes params.json with `params_json` and starts the host; the board
  // camera plays `picam` (a file) when one is given.
  void start(const std::string& params_json, const std::string& picam = "none");
  // Sends SIGTERM and returns the exit status (-1 when it did not end in time).
  int stop();
  // Ends the host at once (SIGKILL), for a test that needs no clean shutdown.
  void kill();
  // Waits (bounded by `limit`) until info_log.txt holds `text`.
  bool wait_for_log(const std::string& text,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path folder_;
  pid_t pid_ = -1;
};

// Whether a listener could take `port` on every address now.
bool port_is_free(int port);

// For a test that needs one of the service's fixed ports: a port another
// program holds (a service running on this machine) fails it at once, in one
// line that names the port, rather than later through a missing log line.
::testing::AssertionResult fixed_port_free(int port);

}  // namespace quorvane::testing
