/*
 * Runs the host binary in a child process from a parameters file in the module folder, sends its
 * standard output to console.txt and ends it by signal. While it runs, the info log is polled.
 */
#include "support/host_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "support/test_paths.h"
#include "support/text_files.h"

namespace quorvane::testing {

HostProcess::~HostProcess() {
  kill();
}

// Reaps the child so no zombie is left, then resets pid_ so a second call, such as the
// destructor's, does nothing.
void HostProcess::kill() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

void HostProcess::start(const std::string& params_json, const std::string& picam) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the fork.
  std::ofstream(folder_ / "params.json") << params_json;
  const std::vector<std::string> args = {host_file().string(),
                                         "--params",
                                         (folder_ / "params.json").string(),
                                         "--module-folder",
                                         folder_.string(),
                                         "--picam",
                                         picam,
                                         "--usbcam",
                                         "none",
                                         "--gpio",
                                         "simulated"};
  pid_ = fork();
  // In the child, exit code 126 means stdout could not be redirected and 127 means execv failed;
  // argv[0] is the host path itself.
  if (pid_ == 0) {
    if (!freopen((folder_ / "console.txt").c_str(), "w", stdout)) _exit(126);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
}

// Polls 300 times at 100 ms, about 30 seconds in all. A signal death maps to 128 plus the signal
// number, so SIGKILL (9) gives 137. On -1, pid_ stays set and the destructor kills the host.
int HostProcess::stop() {
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return -1;
}

bool HostProcess::wait_for_log(const std::string& text, std::chrono::milliseconds limit) const {
  const auto end = std::chrono::steady_clock::now() + limit;
  // Rereads the whole log on each pass, since the host may still be writing it.
  while (file_text(folder_ / "info_log.txt").find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// A trial bind and listen with SO_REUSEADDR; the socket is closed right after, so the port is not
// held.
bool port_is_free(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  const bool free =
      bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 1) == 0;
  close(fd);
  return free;
}

::testing::AssertionResult fixed_port_free(int port) {
  // Fails at once, naming the port, when another program holds it.
  if (port_is_free(port)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "port " << port << " is held by another program; this test needs it free";
}

}  // namespace quorvane::testing
