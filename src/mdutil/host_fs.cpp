#include "mdutil/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/paths.h"

namespace mdutil {
namespace {

// The folder that stands for "/", or "" when the host root is the real root.
std::string RootDir() {
  const char* env = std::getenv("TOLVA_HOST_ROOT");
  if (!env || !*env) return "";
  std::string root = env;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root == "/" ? "" : root;
}

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

cli::Error OsError(const std::string& op, const std::string& path, int err) {
  return HostOsError(op, path, err);
}

// Opens host path `path` with `flags`; returns the descriptor, or -1 with errno set. Under a host
// root the lookup starts at the root folder and cannot leave it (RESOLVE_IN_ROOT). Kernels without
// openat2 get the plain re-rooted path.
int OpenHost(const std::string& path, int flags) {
  flags |= O_CLOEXEC;
  const std::string root = RootDir();
  if (root.empty()) return ::open(path.c_str(), flags);
  int root_fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return -1;
  size_t start = path.find_first_not_of('/');
  std::string rel = start == std::string::npos ? "." : path.substr(start);
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_IN_ROOT;
  long fd = ::syscall(SYS_openat2, root_fd, rel.c_str(), &how, sizeof how);
  int saved = errno;
  ::close(root_fd);
  if (fd < 0 && saved == ENOSYS) return ::open(common::HostPath(path).c_str(), flags);
  errno = saved;
  return static_cast<int>(fd);
}

}  // namespace

cli::Error HostOsError(const std::string& op, const std::string& path, int err) {
  return cli::Error::Plain(op + " " + common::HostPath(path) + ": " + ErrnoText(err));
}

std::string LastPathElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

common::Result<std::string> ReadHostFile(const std::string& path, int* os_errno) {
  int fd = OpenHost(path, O_RDONLY);
  if (fd < 0) {
    if (os_errno) *os_errno = errno;
    return OsError("open", path, errno);
  }
  std::string data;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;
      ::close(fd);
      if (os_errno) *os_errno = err;
      return OsError("read", path, err);
    }
  }
  ::close(fd);
  return data;
}

common::Result<std::string> ReadHostLink(const std::string& path) {
  // The link itself is opened (O_PATH | O_NOFOLLOW) and read through its descriptor, so only the
  // folders leading to it are resolved.
  int fd = OpenHost(path, O_PATH | O_NOFOLLOW);
  if (fd < 0) return OsError("readlink", path, errno);
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
    if (n < 0) {
      int err = errno;
      ::close(fd);
      // readlinkat on a descriptor that is not a link says ENOENT; say what the caller meant.
      return OsError("readlink", path, err == ENOENT ? EINVAL : err);
    }
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  ::close(fd);
  return target;
}

common::Result<int> OpenHostDir(const std::string& path, bool create, int* os_errno) {
  if (create) {
    // Each missing folder is made inside its parent, which is itself looked up inside the root.
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
      const std::string part = path.substr(0, pos);
      const size_t slash = part.rfind('/');
      const std::string name = part.substr(slash + 1);
      if (IsPlainName(name)) {
        int parent = OpenHost(slash == 0 ? "/" : part.substr(0, slash), O_PATH | O_DIRECTORY);
        if (parent < 0 || (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)) {
          int err = errno;
          if (parent >= 0) ::close(parent);
          if (os_errno) *os_errno = err;
          return OsError("mkdir", part, err);
        }
        ::close(parent);
      }
      if (pos == std::string::npos) break;
    }
  }
  int fd = OpenHost(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    if (os_errno) *os_errno = errno;
    return OsError(create ? "mkdir" : "open", path, errno);
  }
  return fd;
}

common::Result<std::vector<std::string>> ListHostDir(const std::string& path) {
  int fd = OpenHost(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return OsError("open", path, errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int err = errno;
    ::close(fd);
    return OsError("open", path, err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
    errno = 0;
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) return OsError("readdirent", path, err);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace mdutil
