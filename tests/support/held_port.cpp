/*
 * Binds TCP sockets with SO_REUSEADDR on every address. HeldPort binds port 0 and reads back the
 * port the kernel chose. occupy binds a given port and also listens on it.
 */
#include "support/held_port.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

namespace quorvane::testing {
namespace {

// Throws std::system_error carrying errno when the socket cannot be opened, configured or bound.
// The UniqueFd then closes any socket already opened. `address` is filled in for the caller.
runtime::UniqueFd reusable_socket(int port, in_addr_t host, sockaddr_in& address) {
  runtime::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int yes = 1;
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(host);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (!fd.open() || ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
      ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throw std::system_error(errno, std::generic_category(), "bind port " + std::to_string(port));
  return fd;
}

}  // namespace

HeldPort::HeldPort() {
  sockaddr_in address{};
  // On every address: held on 127.0.0.1 only, the port could still be bound on
  // 127.0.0.2 by a client of another test, which keeps the server off it.
  socket_ = reusable_socket(0, INADDR_ANY, address);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel pick, and getsockname reports which port it picked.
  if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::system_error(errno, std::generic_category(), "held port");
  // Converted from network byte order.
  port_ = ntohs(address.sin_port);
}

runtime::UniqueFd occupy(int port) {
  sockaddr_in address{};
  runtime::UniqueFd fd = reusable_socket(port, INADDR_ANY, address);
  // Listening is what makes the port busy for a server's bind; a backlog of 1 is enough for that.
  if (::listen(fd.get(), 1) != 0)
    throw std::system_error(errno, std::generic_category(), "listen " + std::to_string(port));
  return fd;
}

}  // namespace quorvane::testing
