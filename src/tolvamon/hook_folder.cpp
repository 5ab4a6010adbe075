#include "tolvamon/hook_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tolvamon/posix_acl.h"

namespace tolvamon {
namespace {

bool Trusted(uid_t uid) { return uid == 0 || uid == geteuid(); }

// Writable by others than the owner by the mode bits; root's group counts as the owner.
bool ModeLetsOthersWrite(const struct stat& st) {
  return (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != 0);
}

struct AclReading {
  AclWriters writers = AclWriters::kNone;
  std::string error;  // why the attribute could not be read
};

// The folder's access ACL; none where the file system keeps none.
AclReading ReadAcl(int fd) {
  AclReading r;
  std::string attr;
  for (int attempt = 0; attempt < 3; ++attempt) {
    ssize_t n = ::fgetxattr(fd, kAclAccessAttr, nullptr, 0);
    if (n >= 0) {
      attr.resize(static_cast<size_t>(n));
      n = ::fgetxattr(fd, kAclAccessAttr, attr.data(), attr.size());
    }
    if (n >= 0) {
      attr.resize(static_cast<size_t>(n));
      r.writers = AclWritersOf(attr, geteuid());
      return r;
    }
    if (errno == ENODATA || errno == ENOTSUP) return r;
    if (errno != ERANGE) break;  // ERANGE: the ACL grew between the two reads
  }
  r.writers = AclWriters::kUnreadable;
  r.error = std::strerror(errno);
  return r;
}

std::string AclUnreadable(const std::string& name, const AclReading& acl) {
  return name + ": its ACL cannot be read" + (acl.error.empty() ? "" : ": " + acl.error);
}

// Why the hook folder itself cannot be trusted, or "".
std::string FolderProblem(int fd, const struct stat& st, const std::string& name) {
  if (!S_ISDIR(st.st_mode)) return name + " is no folder";
  if (!Trusted(st.st_uid)) return name + " belongs to another user";
  if (ModeLetsOthersWrite(st)) return name + " is writable by others: anyone could add a hook";
  AclReading acl = ReadAcl(fd);
  if (acl.writers == AclWriters::kUnreadable) return AclUnreadable(name, acl);
  if (acl.writers == AclWriters::kOthers) return name + ": an ACL lets others write to it";
  return "";
}

// Why a folder above the hook folder lets someone else replace `next`, the folder below it on the
// way, or "".
std::string AncestorProblem(int fd, const struct stat& st, const std::string& name,
                            const struct stat& next) {
  const std::string why = ": anyone could replace the hook folder";
  if (!Trusted(st.st_uid))
    return name + " belongs to another user: it could replace the hook folder";
  AclReading acl = ReadAcl(fd);
  if (acl.writers == AclWriters::kUnreadable) return AclUnreadable(name, acl);
  const bool by_mode = ModeLetsOthersWrite(st);
  if (!by_mode && acl.writers == AclWriters::kNone) return "";
  // In a sticky folder (/tmp) only an entry's owner and the folder's may rename it.
  if ((st.st_mode & S_ISVTX) && Trusted(next.st_uid)) return "";
  if (by_mode) return name + " is writable by others" + why;
  return name + ": an ACL lets others write to it" + why;
}

}  // namespace

HookFolder OpenHookFolder(const std::string& path) {
  HookFolder out;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) {
    out.refusal = path + ": " + std::strerror(errno);
    return out;
  }
  const std::string real(resolved);
  std::free(resolved);

  std::string name = "/";
  Fd cur(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!cur || ::fstat(cur.get(), &st) != 0) {
    out.refusal = "/: " + std::string(std::strerror(errno));
    return out;
  }
  for (size_t pos = 1; pos < real.size();) {
    size_t end = std::min(real.find('/', pos), real.size());
    const std::string part = real.substr(pos, end - pos);
    const std::string next_name = (name == "/" ? "" : name) + "/" + part;
    Fd next(::openat(cur.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat next_st {};
    if (!next || ::fstat(next.get(), &next_st) != 0) {
      out.refusal = (errno == ENOTDIR && end == real.size())
                        ? path + " is no folder"
                        : next_name + ": " + std::strerror(errno);
      return out;
    }
    std::string problem = AncestorProblem(cur.get(), st, name, next_st);
    if (!problem.empty()) {
      out.refusal = problem;
      return out;
    }
    cur = std::move(next);
    st = next_st;
    name = next_name;
    pos = end + 1;
  }
  out.refusal = FolderProblem(cur.get(), st, path);
  if (out.refusal.empty()) out.fd = std::move(cur);
  return out;
}

std::vector<std::string> HookNames(const HookFolder& folder, std::string* error) {
  std::vector<std::string> names;
  // A descriptor of its own, so that reading the entries moves no shared offset.
  int fd = ::openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!d) {
    *error = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return names;
  }
  while (dirent* entry = ::readdir(d)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

Hook OpenHook(const HookFolder& folder, const std::string& name) {
  Hook hook;
  const int dir = folder.fd.get();
  struct stat st {};
  // Gone since the folder was read, a folder, or not executable: not a hook.
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) {
    hook.ignored = true;
    return hook;
  }
  if (S_ISLNK(st.st_mode)) {
    hook.refusal = "a symbolic link";
    return hook;
  }
  if (::faccessat(dir, name.c_str(), X_OK, AT_EACCESS) != 0) {
    hook.ignored = true;
    return hook;
  }
  // O_PATH: nothing is read and no device or pipe is opened; the descriptor can still be run.
  Fd fd(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    hook.refusal = std::strerror(errno);
    return hook;
  }
  if (S_ISLNK(st.st_mode)) {
    hook.refusal = "a symbolic link";
  } else if (!S_ISREG(st.st_mode)) {
    hook.refusal = "not a regular file";
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    hook.refusal = "writable by group or others";
  } else if (!Trusted(st.st_uid)) {
    hook.refusal = "owned by another user";
  } else if (!(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
    hook.ignored = true;
  } else {
    hook.fd = std::move(fd);
  }
  return hook;
}

}  // namespace tolvamon
