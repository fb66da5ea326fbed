#pragma once

// Loopback peers for the sender tests: a listener on a free port, one that
// never answers, and a port where connecting is refused.

namespace quorvane::services::testing {

// A TCP socket bound to a free loopback port (stored in `port`), listening
// with `backlog` when it is not negative.
int loopback_socket(int backlog, int& port);

// A listener on loopback that accepts connections and never says a word.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port that was just free and is closed again: connecting is refused.
int closed_port();

}  // namespace quorvane::services::testing
