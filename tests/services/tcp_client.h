#pragma once

// A plain TCP client on loopback for the server tests: connect, send, and
// reads held to a deadline so a server that stays silent fails the test
// instead of hanging it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/unique_fd.h"

namespace quorvane::services::testing {

using Bytes = std::vector<std::uint8_t>;

// A connection to 127.0.0.1:`port`; not open when it was refused.
runtime::UniqueFd connect_loopback(int port);

// Connects, retrying for up to `within` while the server is not listening yet.
runtime::UniqueFd connect_when_listening(
    int port, std::chrono::milliseconds within = std::chrono::seconds(5));

void send_bytes(int fd, std::string_view bytes);

// Exactly `n` bytes, or nothing when the connection ends or `within` passes first.
std::optional<Bytes> receive_exactly(int fd, std::size_t n,
                                     std::chrono::milliseconds within = std::chrono::seconds(5));

// What arrives until the server closes the connection; `closed` tells whether
// it did within `within`.
struct Received {
  std::string bytes;
  bool closed = false;
};
Received receive_until_closed(int fd, std::chrono::milliseconds within = std::chrono::seconds(5));

}  // namespace quorvane::services::testing
