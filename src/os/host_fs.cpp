#include "os/host_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace os {
namespace {

std::string NormalRoot(std::string root) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root == "/" ? "" : root;
}

// `path` relative to the root folder: no leading slashes, "." for the root itself.
std::string Relative(const std::string& path) {
  size_t start = path.find_first_not_of('/');
  return start == std::string::npos ? "." : path.substr(start);
}

bool HasMagic(const std::string& element) {
  return element.find_first_of("*?[") != std::string::npos;
}

// An element of a glob pattern without magic stands for itself once its escapes are removed.
std::string Unescape(const std::string& element) {
  std::string out;
  for (size_t i = 0; i < element.size(); ++i) {
    if (element[i] == '\\' && i + 1 < element.size()) ++i;
    out += element[i];
  }
  return out;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    if (slash > i) parts.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return parts;
}

std::string Join(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

base::Error OsError(const std::string& op, const std::string& shown, int err) {
  return base::Error::Plain(op + " " + shown + ": " + ErrnoText(err));
}

std::string LastPathElement(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

RootedFs::RootedFs(std::string root) : root_(NormalRoot(std::move(root))) {}

RootedFs RootedFs::Host() {
  const char* env = std::getenv("TOLVA_HOST_ROOT");
  return RootedFs(env ? env : "");
}

std::string RootedFs::Real(const std::string& path) const {
  if (root_.empty()) return path;
  if (path.empty() || path[0] != '/') return root_ + "/" + path;
  return root_ + path;
}

int RootedFs::Open(const std::string& path, int flags, mode_t mode) const {
  flags |= O_CLOEXEC;
  if (root_.empty()) return ::open(path.c_str(), flags, mode);
  int root_fd = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return -1;
  open_how how{};
  how.flags = static_cast<uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_IN_ROOT;
  long fd = ::syscall(SYS_openat2, root_fd, Relative(path).c_str(), &how, sizeof how);
  int saved = errno;
  ::close(root_fd);
  // Kernels before 5.6 lack openat2: the plain re-rooted path is the best they allow.
  if (fd < 0 && saved == ENOSYS) return ::open(Real(path).c_str(), flags, mode);
  errno = saved;
  return static_cast<int>(fd);
}

base::Result<int> RootedFs::OpenDir(const std::string& path, bool create, int* os_errno) const {
  if (create) {
    for (size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
      const std::string part = path.substr(0, pos);
      const size_t slash = part.rfind('/');
      const std::string name = part.substr(slash + 1);
      if (IsPlainName(name)) {
        int parent = Open(slash == 0 ? "/" : part.substr(0, slash), O_PATH | O_DIRECTORY);
        if (parent < 0 || (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)) {
          int err = errno;
          if (parent >= 0) ::close(parent);
          if (os_errno) *os_errno = err;
          return OsError("mkdir", Real(part), err);
        }
        ::close(parent);
      }
      if (pos == std::string::npos) break;
    }
  }
  int fd = Open(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) {
    if (os_errno) *os_errno = errno;
    return OsError(create ? "mkdir" : "open", Real(path), errno);
  }
  return fd;
}

base::Result<std::string> RootedFs::ReadFile(const std::string& path, int* os_errno,
                                             size_t max_bytes) const {
  int fd = Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (os_errno) *os_errno = errno;
    return OsError("open", Real(path), errno);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (os_errno) *os_errno = EINVAL;
    return base::Error::Plain("read " + Real(path) + ": not a regular file");
  }
  const auto too_large = [&] {
    ::close(fd);
    if (os_errno) *os_errno = EFBIG;
    const bool mib = max_bytes % (1u << 20) == 0;
    return base::Error::Plain("read " + Real(path) + ": file too large (more than " +
                              std::to_string(mib ? max_bytes >> 20 : max_bytes) +
                              (mib ? " MiB)" : " bytes)"));
  };
  if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large();
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      // The file may have grown since it was measured.
      if (static_cast<size_t>(n) > max_bytes - data.size()) return too_large();
      data.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int err = errno;
      ::close(fd);
      if (os_errno) *os_errno = err;
      return OsError("read", Real(path), err);
    }
  }
  ::close(fd);
  return data;
}

base::Result<std::string> RootedFs::ReadLink(const std::string& path) const {
  // The link itself is opened (O_PATH | O_NOFOLLOW) and read through its descriptor, so only the
  // folders leading to it are resolved.
  int fd = Open(path, O_PATH | O_NOFOLLOW);
  if (fd < 0) return OsError("readlink", Real(path), errno);
  std::string target(256, '\0');
  for (;;) {
    ssize_t n = ::readlinkat(fd, "", target.data(), target.size());
    if (n < 0) {
      int err = errno;
      ::close(fd);
      // readlinkat on a descriptor that is not a link says ENOENT; say what the caller meant.
      return OsError("readlink", Real(path), err == ENOENT ? EINVAL : err);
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

base::Result<std::vector<std::string>> RootedFs::ListDir(const std::string& path) const {
  int fd = Open(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return OsError("open", Real(path), errno);
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    int err = errno;
    ::close(fd);
    return OsError("open", Real(path), err);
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
  if (err != 0) return OsError("readdirent", Real(path), err);
  std::sort(names.begin(), names.end());
  return names;
}

bool RootedFs::Exists(const std::string& path) const {
  int fd = Open(path, O_PATH | O_NOFOLLOW);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

base::Result<std::string> RootedFs::Resolve(const std::string& path) const {
  int fd = Open(path, O_PATH);
  if (fd < 0) return OsError("stat", Real(path), errno);
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  std::string real(4096, '\0');
  ssize_t n = ::readlink(proc, real.data(), real.size());
  int err = errno;
  ::close(fd);
  if (n < 0) return OsError("readlink", Real(path), err);
  real.resize(static_cast<size_t>(n));
  if (root_.empty()) return real;
  // The kernel names the entry by its real path; the root folder's own real path is cut off.
  char* canon = ::realpath(root_.c_str(), nullptr);
  if (!canon) return OsError("realpath", root_, errno);
  std::string root = canon;
  std::free(canon);
  if (root == "/") return real;
  if (real == root) return std::string("/");
  if (real.compare(0, root.size(), root) != 0 || real[root.size()] != '/') {
    return base::Error::Plain("resolve " + Real(path) + ": leads outside " + root_);
  }
  return real.substr(root.size());
}

int RootedFs::CountGlobMatches(const std::string& pattern) const {
  const std::vector<std::string> elements = Split(pattern);
  for (const std::string& e : elements) {
    if (e == "..") return 0;
  }
  std::vector<std::string> found = {"/"};
  for (const std::string& element : elements) {
    std::vector<std::string> next;
    if (element == ".") continue;
    for (const std::string& dir : found) {
      if (!HasMagic(element)) {
        next.push_back(Join(dir, Unescape(element)));
        continue;
      }
      auto names = ListDir(dir);
      if (!names.ok()) continue;
      for (const std::string& name : names.value) {
        if (::fnmatch(element.c_str(), name.c_str(), FNM_PERIOD) == 0) {
          next.push_back(Join(dir, name));
        }
      }
    }
    found = std::move(next);
  }
  int n = 0;
  for (const std::string& path : found) n += Exists(path) ? 1 : 0;
  return n;
}

namespace {

constexpr size_t kTemporarySuffix = 8;  // hexadecimal digits after ".<name>."

// ".<name>.XXXXXXXX" with eight lower-case hexadecimal digits: a temporary of `name`.
bool IsTemporaryOf(const std::string& entry, const std::string& name) {
  if (entry.size() != name.size() + 2 + kTemporarySuffix || entry[0] != '.' ||
      entry.compare(1, name.size(), name) != 0 || entry[name.size() + 1] != '.') {
    return false;
  }
  return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(name.size() + 2), entry.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string TemporaryName(const std::string& name, std::random_device& random) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", random());
  return "." + name + "." + suffix;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes the exclusive flock of `fd`, waiting for it. A file system without flock gives no lock,
// which is harmless: the clean-up below then never takes one either.
void LockWaiting(int fd) {
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

// Removes what writers of `name` killed in the middle of a write left in the folder: temporaries
// whose lock nobody holds. A writer holds the exclusive flock of its temporary from before the
// temporary has a name until after the rename, and the lock dies with its process, so a temporary
// whose lock can be taken belongs to no live writer. Anything but a regular file is left alone.
void RemoveStaleTemporaries(int dir_fd, const std::string& name) {
  int fd = ::dup(dir_fd);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return;
  }
  ::rewinddir(dir);
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    if (IsTemporaryOf(entry->d_name, name)) stale.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string& tmp : stale) {
    int t =
        ::openat(dir_fd, tmp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (t < 0) continue;
    struct stat held {
    }, named{};
    if (::fstat(t, &held) == 0 && S_ISREG(held.st_mode) && ::flock(t, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, tmp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named)) {
      ::unlinkat(dir_fd, tmp.c_str(), 0);
    }
    ::close(t);
  }
}

// Gives the unnamed file `fd` (opened with O_TMPFILE) the name `tmp` in the folder. Returns 0 or
// the error number.
int LinkUnnamed(int fd, int dir_fd, const std::string& tmp) {
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, proc, dir_fd, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  if (errno != ENOENT) return errno;
  // Without /proc only a privileged process can link a descriptor.
  return ::linkat(fd, "", dir_fd, tmp.c_str(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}

}  // namespace

base::Result<AtomicFile> AtomicFile::Open(const RootedFs& fs, const std::string& path, mode_t mode,
                                          bool create_dirs, int* os_errno) {
  int unused = 0;
  int& err = os_errno ? *os_errno : unused;
  const std::string dir_path = DirName(path);
  const std::string name = LastPathElement(path);
  if (!IsPlainName(name)) {
    err = EINVAL;
    return base::Error::Plain("write " + fs.Real(path) + ": not a file name");
  }
  auto dir = fs.OpenDir(dir_path, create_dirs, &err);
  if (!dir.ok()) return *dir.error;
  return Start(dir.value, name, fs.Real(path), fs.Real(dir_path), mode, err);
}

base::Result<AtomicFile> AtomicFile::OpenIn(int dir_fd, const std::string& name,
                                            const std::string& shown, mode_t mode, int* os_errno) {
  int unused = 0;
  int& err = os_errno ? *os_errno : unused;
  if (!IsPlainName(name)) {
    err = EINVAL;
    return base::Error::Plain("write " + shown + ": not a file name");
  }
  const int dir = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dir < 0) {
    err = errno;
    return OsError("open", DirName(shown), err);
  }
  return Start(dir, name, shown, DirName(shown), mode, err);
}

base::Result<AtomicFile> AtomicFile::Start(int dir_fd, const std::string& name, std::string shown,
                                           std::string dir_shown, mode_t mode, int& err) {
  AtomicFile f;
  f.dir_fd_ = dir_fd;
  f.name_ = name;
  f.shown_ = std::move(shown);
  f.dir_shown_ = std::move(dir_shown);

  struct stat st {};
  if (::fstatat(f.dir_fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISLNK(st.st_mode)) {
    err = EINVAL;
    return base::Error::Plain("write " + f.shown_ + ": not a regular file");
  }
  RemoveStaleTemporaries(f.dir_fd_, name);

  // The new content is written to an unnamed file in the same folder, so that the rename stays
  // within one file system and a writer killed while writing leaves nothing behind. It is named
  // ".<name>.XXXXXXXX" only for the moment between its link and the rename, under its lock.
  // File systems without unnamed files get the named temporary from the start, locked before it
  // is used; a clean-up that took the lock first has removed it, and another name is tried.
  std::random_device random;
  f.tmp_ = TemporaryName(name, random);
  int fd = ::openat(f.dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    LockWaiting(fd);
  } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
      if (attempt > 0) f.tmp_ = TemporaryName(name, random);
      fd = ::openat(f.dir_fd_, f.tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    mode);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        break;
      }
      LockWaiting(fd);
      struct stat mine {
      }, named{};
      if (::fstat(fd, &mine) != 0 ||
          ::fstatat(f.dir_fd_, f.tmp_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          !SameFile(mine, named)) {
        ::close(fd);
        fd = -1;
        errno = EEXIST;
      }
    }
    f.linked_ = fd >= 0;
  }
  f.tmp_shown_ = Join(f.dir_shown_, f.tmp_);
  if (fd < 0) {
    err = errno;
    return OsError("open", f.tmp_shown_, err);
  }
  f.fd_ = fd;
  if (::fchmod(fd, mode) != 0) {
    err = errno;
    return OsError("chmod", f.tmp_shown_, err);
  }
  return f;
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      dir_fd_(std::exchange(other.dir_fd_, -1)),
      linked_(std::exchange(other.linked_, false)),
      name_(std::move(other.name_)),
      tmp_(std::move(other.tmp_)),
      shown_(std::move(other.shown_)),
      dir_shown_(std::move(other.dir_shown_)),
      tmp_shown_(std::move(other.tmp_shown_)) {}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (linked_) ::unlinkat(dir_fd_, tmp_.c_str(), 0);
  linked_ = false;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

base::MaybeError AtomicFile::Commit() {
  auto fail = [this](base::Error e) -> base::MaybeError {
    Discard();
    return e;
  };
  if (fd_ < 0) return base::Error::Plain("write " + shown_ + ": already ended");
  if (::fsync(fd_) != 0) return fail(OsError("sync", tmp_shown_, errno));
  std::random_device random;
  for (int attempt = 0; !linked_; ++attempt) {
    int err = LinkUnnamed(fd_, dir_fd_, tmp_);
    if (err == 0) {
      linked_ = true;
    } else if (err == EEXIST && attempt < 16) {
      tmp_ = TemporaryName(name_, random);
    } else {
      return fail(OsError("link", DirName(tmp_shown_) + "/" + tmp_, err));
    }
  }
  if (::renameat(dir_fd_, tmp_.c_str(), dir_fd_, name_.c_str()) != 0) {
    return fail(OsError("rename", shown_, errno));
  }
  linked_ = false;
  // Closed, and so unlocked, only once it holds the name.
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return fail(OsError("close", shown_, errno));
  // The rename is durable once the folder is on disk.
  rc = ::fsync(dir_fd_);
  int err = errno;
  ::close(dir_fd_);
  dir_fd_ = -1;
  if (rc != 0) return OsError("sync", dir_shown_, err);
  return std::nullopt;
}

base::MaybeError RootedFs::WriteFileAtomic(const std::string& path, std::string_view bytes,
                                           mode_t mode, bool create_dirs) const {
  auto file = AtomicFile::Open(*this, path, mode, create_dirs);
  if (!file.ok()) return file.error;
  if (int err = WriteAll(file.value.fd(), bytes)) {
    file.value.Discard();
    return OsError("write", file.value.temporary_shown(), err);
  }
  return file.value.Commit();
}

int RootedFs::Remove(const std::string& path, bool dir) const {
  const std::string name = LastPathElement(path);
  if (!IsPlainName(name)) return EINVAL;
  int err = 0;
  auto parent = OpenDir(DirName(path), false, &err);
  if (!parent.ok()) return err;
  int rc = ::unlinkat(parent.value, name.c_str(), dir ? AT_REMOVEDIR : 0);
  err = rc == 0 ? 0 : errno;
  ::close(parent.value);
  return err;
}

}  // namespace os
