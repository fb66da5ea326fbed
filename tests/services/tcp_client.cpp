/*
 * Gives the server tests a blocking TCP client on 127.0.0.1. Every receive runs against one
 * absolute deadline, checked with poll before each recv, so a silent server ends a read instead of
 * hanging it.
 */
#include "tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <thread>

namespace quorvane::services::testing {

using Clock = std::chrono::steady_clock;

runtime::UniqueFd connect_loopback(int port) {
  runtime::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed socket call leaves -1, whose connect fails too, so both failures come back as a
  // not-open descriptor.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    fd.reset();
  return fd;
}

runtime::UniqueFd connect_when_listening(int port, std::chrono::milliseconds within) {
  const auto end = Clock::now() + within;
  while (true) {
    runtime::UniqueFd fd = connect_loopback(port);
    // At least one attempt is made. Past the deadline, the last refused, not-open descriptor is
    // returned.
    if (fd.open() || Clock::now() >= end) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void send_bytes(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE. An error or a zero-byte send
    // ends the loop silently with part of the data unsent.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

namespace {

// Waits until `fd` is readable; false when `end` passes first.
bool readable_by(int fd, Clock::time_point end) {
  // The cast truncates, so less than a millisecond left counts as passed.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  if (left.count() <= 0) return false;
  pollfd entry{fd, POLLIN, 0};
  // A poll error counts as not readable. A hang-up counts as readable, so the following recv sees
  // the end.
  return ::poll(&entry, 1, static_cast<int>(left.count())) > 0;
}

}  // namespace

std::optional<Bytes> receive_exactly(int fd, std::size_t n, std::chrono::milliseconds within) {
  // One deadline covers all the reads, not each recv.
  const auto end = Clock::now() + within;
  Bytes bytes(n);
  std::size_t got = 0;
  while (got < n) {
    if (!readable_by(fd, end)) return std::nullopt;
    const ssize_t r = ::recv(fd, bytes.data() + got, n - got, 0);
    // When the peer closes or recv fails before `n` bytes arrive, the bytes already read are
    // dropped.
    if (r <= 0) return std::nullopt;
    got += static_cast<std::size_t>(r);
  }
  return bytes;
}

Received receive_until_closed(int fd, std::chrono::milliseconds within) {
  const auto end = Clock::now() + within;
  Received received;
  char buffer[65536];
  while (readable_by(fd, end)) {
    const ssize_t r = ::recv(fd, buffer, sizeof buffer, 0);
    // An error is recorded as closed, just as an orderly close is. When the deadline passes
    // instead, `closed` stays false with the bytes so far.
    if (r <= 0) {
      received.closed = true;
      break;
    }
    received.bytes.append(buffer, static_cast<std::size_t>(r));
  }
  return received;
}

}  // namespace quorvane::services::testing
