#include "state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

// The process ID the holder wrote into the lock file, or "" when it cannot be told (the holder
// has not written it yet, or the file holds something else).
std::string HolderPid(int fd) {
  char buf[24];
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return "";
  std::string text(buf, static_cast<size_t>(n));
  text = text.substr(0, text.find('\n'));
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return "";
  return text;
}

}  // namespace

StateLock::~StateLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string StateLock::Take(const std::string& dir) {
  const std::string path = dir + "/daemon.lock";
  // Not truncated at open: the holder's process ID stays readable for the message below.
  int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return "cannot open " + path + ": " + std::strerror(errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "cannot lock " + path + ": not a regular file";
  }
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const int why = errno;
    std::string err;
    if (why == EWOULDBLOCK) {
      err = "state folder " + dir + " is in use by another daemon";
      std::string pid = HolderPid(fd);
      if (!pid.empty()) err += " (PID " + pid + ")";
    } else {
      err = "cannot lock " + path + ": " + std::strerror(why);
    }
    ::close(fd);
    return err;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    std::string err = "cannot write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return err;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return "";
}

}  // namespace sim
