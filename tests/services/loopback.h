#pragma once

// Loopback peers for the sender tests: a listener on a free port and one
// that never answers. A port where connecting is refused, or that a server
// under test binds, is a HeldPort.

#include "support/held_port.h"

namespace quorvane::services::testing {

using quorvane::testing::HeldPort;
using quorvane::testing::occupy;

// A TCP socket listening with `backlog` on a free loopback port (stored in
// `port`).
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

}  // namespace quorvane::services::testing
