// The state folder belongs to one daemon at a time. A daemon holds an exclusive lock on the file
// "daemon.lock" in it for as long as it runs, with its process ID written there, so that a second
// daemon started on the same folder is turned away before it reads or writes anything in it.
#pragma once

#include <string>

namespace sim {

class StateLock {
 public:
  StateLock() = default;
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  // Takes the lock of the folder `dir` without waiting. Returns "" or why it cannot be had, for
  // example "state folder /x/sim is in use by another daemon (PID 1234)".
  std::string Take(const std::string& dir);

 private:
  int fd_ = -1;
};

}  // namespace sim
