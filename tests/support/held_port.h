#pragma once

// Ports that stay the test's own for as long as it needs them. A port bound
// and closed again goes back to the kernel, and a socket of any test running
// beside this one (a listener on port 0, a client's source port) can take it
// before the server under test binds it or the client connects to it.

#include "runtime/unique_fd.h"

namespace quorvane::testing {

// A free TCP port, held until the object goes by a socket bound on every
// address with SO_REUSEADDR that never listens. Meanwhile connecting to the
// port is refused (no one listens), the kernel gives it to no other socket,
// and a server that binds with SO_REUSEADDR, as the service's listeners do,
// can still listen on it: the service under test is handed the held port.
class HeldPort {
 public:
  HeldPort();
  int port() const { return port_; }

 private:
  runtime::UniqueFd socket_;
  int port_ = 0;
};

// A listener on every address at `port` (held by a HeldPort) that keeps a
// server from binding it (EADDRINUSE) until it is closed, while the HeldPort
// still keeps the port from everyone else.
runtime::UniqueFd occupy(int port);

}  // namespace quorvane::testing
