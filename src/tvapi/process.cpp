#include "tvapi/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tvapi {
namespace {

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> ExeName(const char* pid) {
  std::string dir = std::string("/proc/") + pid;
  char target[4096];
  ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string path(target, static_cast<size_t>(n));
    // A replaced or removed executable keeps its old name with this mark.
    constexpr const char kDeleted[] = " (deleted)";
    if (path.size() > sizeof kDeleted - 1 &&
        path.compare(path.size() - (sizeof kDeleted - 1), sizeof kDeleted - 1, kDeleted) == 0) {
      path.resize(path.size() - (sizeof kDeleted - 1));
    }
    return BaseName(path);
  }
  // Kernel threads have no executable (ENOENT), and neither does a process that has just ended:
  // neither can be the daemon. Only a link this user may not read (another user's process) falls
  // back to the command line.
  if (errno != EACCES && errno != EPERM) return std::nullopt;
  int fd = ::open((dir + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[4096];
  ssize_t len = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (len <= 0) return std::nullopt;
  buf[len] = '\0';
  std::string first(buf);  // up to the first NUL
  size_t space = first.find(' ');
  if (space != std::string::npos) first.resize(space);
  return BaseName(first);
}

}  // namespace

std::optional<bool> IsProcessRunning(const std::string& name) {
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  bool found = false;
  while (dirent* e = ::readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    auto exe = ExeName(e->d_name);
    if (exe && *exe == name) {
      found = true;
      break;
    }
  }
  ::closedir(proc);
  return found;
}

}  // namespace tvapi
