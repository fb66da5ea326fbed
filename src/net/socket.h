#pragma once

// TCP sockets as the workers that serve peers use them: a listening socket
// bound with SO_REUSEADDR and tried again while it cannot be bound, an accept
// that waits only a slice so the caller keeps watching the mode, and waits,
// reads and sends held to a deadline that end early on shutdown.

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/cells.h"
#include "runtime/unique_fd.h"

namespace quorvane::net {

using Clock = std::chrono::steady_clock;

enum class Wait { ready, timed_out, shutting_down };

// Waits until `fd` reports one of `events` (or an error or hang-up, which the
// following recv/send then reports), until `deadline`; ends early on shutdown
// when `mode` is given. Throws std::system_error when poll fails.
Wait wait_for(int fd, short events, Clock::time_point deadline, const runtime::ModeCell* mode);

// Sends every byte by `deadline`; false on a connection error, the deadline
// or shutdown. Never raises SIGPIPE.
bool send_all(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline,
              const runtime::ModeCell* mode);

struct Connection {
  runtime::UniqueFd socket;
  std::string peer_address;  // dotted IPv4 text
};

// A listening TCP socket on every IPv4 address of the board.
class Listener {
 public:
  Listener(int port, int backlog, std::chrono::milliseconds retry_interval)
      : port_(port), backlog_(backlog), retry_interval_(retry_interval) {}

  // Binds and listens; 0 on success, else the errno of the failure. The next
  // try is due one retry interval later.
  int try_open();
  // Whether the socket is closed and a try is due.
  bool retry_due() const { return !socket_.open() && Clock::now() >= next_try_; }
  bool is_open() const { return socket_.open(); }
  int port() const { return port_; }

  // The next connection that arrives within `wait`, or nothing.
  std::optional<Connection> accept_within(std::chrono::milliseconds wait);

 private:
  int port_;
  int backlog_;
  std::chrono::milliseconds retry_interval_;
  Clock::time_point next_try_{};
  runtime::UniqueFd socket_;
};

}  // namespace quorvane::net
