/*
 * Provides path, folder and whole-file helpers. Most report failure as a text that is empty on
 * success, while ReadFile returns a bool. ReadRegularFile is the guarded reader, which checks what
 * it has opened before reading any of it.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "os/host_fs.h"

namespace sim {

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result is never empty.
std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates each prefix in turn, for "/opt/a" first "/opt" and then "/opt/a"; the empty prefix
// before the leading slash is skipped. A prefix that already exists is not an error, so repeated
// calls are fine.
std::string MakeDirs(const std::string& dir) {
  if (dir.empty()) return "";
  std::string cur;
  size_t i = 0;
  while (i <= dir.size()) {
    size_t next = dir.find('/', i);
    if (next == std::string::npos) next = dir.size();
    cur = dir.substr(0, next);
    if (!cur.empty() && ::mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
      return "cannot create folder " + cur + ": " + std::strerror(errno);
    }
    i = next + 1;
  }
  return "";
}

std::string WriteFileAtomic(const std::string& path, const std::string& bytes, int mode) {
  // The tool's own atomic replacement: a daemon killed in the middle of a save leaves no temporary
  // behind for good, since the next save of the same file removes what a dead writer left.
  auto err = os::RootedFs("").WriteFileAtomic(path, bytes, static_cast<mode_t>(mode), false);
  return err ? err->message() : "";
}

std::string ReadRegularFile(const std::string& path, std::string* bytes, bool* missing) {
  *missing = false;
  bytes->clear();
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; O_NOCTTY keeps a terminal from
  // becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return "cannot read " + path + ": " + std::strerror(errno);
  }
  struct stat st {};
  // The check is made on the open descriptor, so it applies to the very file that is read
  // afterwards.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "cannot read " + path + ": not a regular file";
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes->append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // The text is built before close, which may change errno. An interrupted read (EINTR) does
      // not get here and is simply tried again.
      std::string err = "cannot read " + path + ": " + std::strerror(errno);
      ::close(fd);
      return err;
    }
  }
  ::close(fd);
  return "";
}

bool ReadFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace sim
