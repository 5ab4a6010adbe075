/*
 * Tests whether a port can be had on loopback by binding throwaway TCP sockets to it, IPv4 first
 * and then IPv6, and turns the first errno that counts into text. Each probe socket is closed
 * again before the answer is given, so nothing is reserved and another process may still take the
 * port afterwards.
 */
#include "port_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

// 0 when `addr` can be bound, else the errno.
int TryBind(const sockaddr* addr, socklen_t len) {
  int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  // Without address reuse, old connections in TIME_WAIT could make a free port look taken.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // errno is kept here because the close below may overwrite it.
  int err = ::bind(fd, addr, len) == 0 ? 0 : errno;
  ::close(fd);
  return err;
}

}  // namespace

std::string PortBindError(int port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(static_cast<uint16_t>(port));
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (int err = TryBind(reinterpret_cast<const sockaddr*>(&v4), sizeof v4)) {
    return std::strerror(err);
  }
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(static_cast<uint16_t>(port));
  v6.sin6_addr = in6addr_loopback;
  int err = TryBind(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
  // A host without IPv6 is served on IPv4 alone.
  if (err != 0 && err != EAFNOSUPPORT && err != EADDRNOTAVAIL) return std::strerror(err);
  return "";
}

}  // namespace sim
