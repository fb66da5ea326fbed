/*
 * Socket I/O with deadlines, built on poll(). wait_for sleeps in slices until the descriptor is
 * ready, the deadline passes or the mode cell reports shutdown. send_all repeats non-blocking
 * sends behind it until every byte is out. Listener opens an IPv4 TCP socket listening on all
 * interfaces and records when the next attempt may be made. accept_within waits a bounded time for
 * one peer and returns its connection together with the peer address as text.
 */
#include "net/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

namespace quorvane::net {

namespace {
// Longest single poll() when a mode cell must be watched.
constexpr std::chrono::milliseconds SHUTDOWN_POLL_SLICE{100};
}  // namespace

Wait wait_for(int fd, short events, Clock::time_point deadline, const runtime::ModeCell* mode) {
  while (true) {
    // Shutdown is checked before the deadline, so it wins even when the time is also up.
    if (mode && runtime::shutting_down(*mode)) return Wait::shutting_down;
    const auto now = Clock::now();
    if (now >= deadline) return Wait::timed_out;
    // Rounding up turns a 0.3 ms remainder into 1 ms, so poll is never handed 0 and the loop does
    // not spin while time is left.
    auto slice = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    // With a mode cell, slices of at most 100 ms bound how late a shutdown is noticed. The INT_MAX
    // cap keeps a far deadline inside poll's int timeout.
    if (mode) slice = std::min(slice, SHUTDOWN_POLL_SLICE);
    slice = std::min<std::chrono::milliseconds>(slice, std::chrono::milliseconds{INT_MAX});
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(slice.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    // An idle slice loops back to recheck shutdown and the deadline.
    if (ready == 0) continue;
    // Error and hang-up events count as ready, so the next call on the socket meets the error
    // itself.
    if (entry.revents & POLLNVAL) throw std::system_error(EBADF, std::generic_category(), "poll");
    return Wait::ready;
  }
}

bool send_all(int fd, const std::uint8_t* data, std::size_t size, Clock::time_point deadline,
              const runtime::ModeCell* mode) {
  std::size_t sent_so_far = 0;
  while (sent_so_far < size) {
    // Every chunk waits against the same overall deadline, not a fresh one.
    if (wait_for(fd, POLLOUT, deadline, mode) != Wait::ready) return false;
    // MSG_NOSIGNAL: a peer that has gone must give an error, not end the process.
    const ssize_t sent =
        ::send(fd, data + sent_so_far, size - sent_so_far, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      sent_so_far += static_cast<std::size_t>(sent);
    } else if (sent == 0) {
      return false;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return false;
    }
  }
  return true;
}

int Listener::try_open() {
  // The next retry time is set first, so it holds whether this attempt fails or succeeds.
  next_try_ = Clock::now() + retry_interval_;
  runtime::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // On any failure the local UniqueFd closes the half-made socket and errno is returned; socket_
  // is left as it was. A return of 0 means success.
  if (!socket.open()) return errno;
  const int yes = 1;
  // A restart finds the port free again at once, not after the old
  // connections' wait.
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<std::uint16_t>(port_));
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), backlog_) != 0)
    return errno;
  socket_ = std::move(socket);
  return 0;
}

std::optional<Connection> Listener::accept_within(std::chrono::milliseconds wait) {
  if (!socket_.open()) return std::nullopt;
  pollfd waiting{socket_.get(), POLLIN, 0};
  // A timeout, a poll error and an interrupted wait all give nothing.
  if (::poll(&waiting, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
  sockaddr_in peer{};
  socklen_t peer_length = sizeof peer;
  runtime::UniqueFd connection(
      ::accept4(socket_.get(), reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC));
  if (!connection.open()) return std::nullopt;
  // Zero-filled, so the address text stays empty if inet_ntop fails.
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return Connection{std::move(connection), text};
}

}  // namespace quorvane::net
