#pragma once

// A UDP socket on loopback that receives the frames' copies, and a wait for a
// condition that other threads make true.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <thread>

#include "pipeline/records.h"
#include "runtime/unique_fd.h"

namespace quorvane::identification::testing {

struct UdpListener {
  UdpListener() : socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    timeval wait{5, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }

  // One datagram, or nothing after 5 seconds (at once with MSG_DONTWAIT).
  std::optional<pipeline::Bytes> receive(int flags = 0) {
    pipeline::Bytes buffer(70000);
    const ssize_t got = ::recv(socket.get(), buffer.data(), buffer.size(), flags);
    if (got < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(got));
    return buffer;
  }

  runtime::UniqueFd socket;
  int port = 0;
};

template <class Predicate>
bool wait_for(Predicate done, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace quorvane::identification::testing
