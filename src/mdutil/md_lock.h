// The MD lock: an exclusive advisory lock (flock) on /var/lock/tolva_md.lock under the host root,
// which serialises every process that reads or rewrites the MD configuration file.
#pragma once

#include <chrono>

#include "base/error.h"

namespace mdutil {

// The lock file, as a host path, and its folder and name.
inline constexpr char kMDLockPath[] = "/var/lock/tolva_md.lock";
inline constexpr char kMDLockDir[] = "/var/lock";
inline constexpr char kMDLockName[] = "tolva_md.lock";
// How long Acquire waits while another process holds the lock. Every user can open the lock file
// (flock needs no write access), so a wait without end would let anyone hang every command that
// reads the MD configuration, root's included; the tool's own holders keep it for a command's run.
inline constexpr std::chrono::milliseconds kMDLockWait{30000};

// A held MD lock. It is released when the object is destroyed or Release() is called, so every way
// out of the scope that holds it lets it go. The lock is taken at most once per process at a
// time: a second Acquire() while this process holds it fails instead of waiting for itself.
class MDLock {
 public:
  // An object that holds nothing.
  MDLock() = default;
  ~MDLock();
  MDLock(MDLock&& other) noexcept;
  MDLock& operator=(MDLock&& other) noexcept;
  MDLock(const MDLock&) = delete;
  MDLock& operator=(const MDLock&) = delete;

  // Takes the lock, creating the lock file when it is missing and waiting at most `wait` while
  // another process holds it. Failures are status errors with the general-error code (9) whose
  // message names the lock file: "Failed to lock MD config: open /var/lock/tolva_md.lock: no such
  // file or directory" when the lock folder is missing or not writable, "... is already held by
  // this process" when this process holds it, "... is held by another process: gave up after
  // 30 s" when the wait ran out.
  static base::Result<MDLock> Acquire(std::chrono::milliseconds wait = kMDLockWait);

  bool held() const { return fd_ >= 0; }
  // Lets the lock go now; nothing happens when nothing is held.
  void Release();

 private:
  explicit MDLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace mdutil
