/*
 * Closes the held descriptor when its owner dies or takes another.
 */
#include "os/fd.h"

#include <unistd.h>

namespace os {

Fd& Fd::operator=(Fd&& other) noexcept {
  // Without this, a self-move would keep a closed descriptor.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace os
