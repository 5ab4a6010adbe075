#include "mdutil/md_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "common/paths.h"
#include "tvoutput/status_error.h"

namespace mdutil {
namespace {

// Whether this process holds the lock. flock locks belong to open file descriptions, so a second
// open and flock in the same process would wait on the first one forever.
std::atomic<bool> g_held{false};

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

cli::Error LockError(const std::string& what) {
  return tvoutput::GeneralError("Failed to lock MD config: %s", what);
}

}  // namespace

MDLock::~MDLock() { Release(); }

MDLock::MDLock(MDLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

MDLock& MDLock::operator=(MDLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void MDLock::Release() {
  if (fd_ < 0) return;
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
  fd_ = -1;
  g_held.store(false);
}

common::Result<MDLock> MDLock::Acquire() {
  const std::string path = common::HostPath(kMDLockPath);
  if (g_held.exchange(true)) return LockError(path + " is already held by this process");

  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  int err = fd < 0 ? errno : 0;
  if (fd < 0 && (err == EACCES || err == EROFS)) {
    // flock needs no write access: a lock file made by another user still serves.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) {
    g_held.store(false);
    return LockError("open " + path + ": " + ErrnoText(err));
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    err = errno;
    ::close(fd);
    g_held.store(false);
    return LockError("flock " + path + ": " + ErrnoText(err));
  }
  return MDLock(fd);
}

}  // namespace mdutil
