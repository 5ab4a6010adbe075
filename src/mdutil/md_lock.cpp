#include "mdutil/md_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "os/host_fs.h"
#include "tvoutput/status_error.h"

namespace mdutil {
namespace {

// Whether this process holds the lock. flock locks belong to open file descriptions, so a second
// open and flock in the same process would wait on the first one forever.
std::atomic<bool> g_held{false};

base::Error LockError(const std::string& what) {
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

base::Result<MDLock> MDLock::Acquire(std::chrono::milliseconds wait) {
  const os::RootedFs host = os::RootedFs::Host();
  const std::string path = host.Real(kMDLockPath);
  if (g_held.exchange(true)) return LockError(path + " is already held by this process");

  int err = 0;
  auto dir = host.OpenDir(kMDLockDir, false, &err);
  if (!dir.ok()) {
    g_held.store(false);
    return LockError(os::OsError("open", path, err).message());
  }
  // Opened without blocking and without following a link; only a regular file serves.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::openat(dir.value, kMDLockName, O_RDWR | O_CREAT | kFlags, 0644);
  err = fd < 0 ? errno : 0;
  if (fd < 0 && (err == EACCES || err == EROFS)) {
    // flock needs no write access: a lock file made by another user still serves.
    fd = ::openat(dir.value, kMDLockName, O_RDONLY | kFlags);
  }
  ::close(dir.value);
  if (fd < 0) {
    g_held.store(false);
    return LockError(os::OsError("open", path, err).message());
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    g_held.store(false);
    return LockError("open " + path + ": not a regular file");
  }
  const auto until = std::chrono::steady_clock::now() + wait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno;
    if (err == EINTR) continue;
    if (err == EWOULDBLOCK && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    ::close(fd);
    g_held.store(false);
    if (err == EWOULDBLOCK) {
      char waited[32];
      std::snprintf(waited, sizeof waited, "%g s", std::chrono::duration<double>(wait).count());
      return LockError(path + " is held by another process: gave up after " + waited);
    }
    return LockError(os::OsError("flock", path, err).message());
  }
  return MDLock(fd);
}

}  // namespace mdutil
