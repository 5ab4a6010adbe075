#include "mount/mount_dropin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "mount/fstab.h"
#include "mount/unit_name.h"

namespace mount {
namespace {

constexpr std::string_view kFolderSuffix = ".mount.d";
constexpr std::string_view kFileName = "override.conf";

std::string UnitDir() { return std::string(kSystemdUnitDir); }

std::string FolderPath(const std::string& unit) {
  return UnitDir() + "/" + unit + std::string(kFolderSuffix);
}

struct DropInState {
  bool own = false;       // exactly the product's content
  bool in_place = false;  // and a regular file of its own (no link) with permission bits 0644
};

// What `path` holds. Anything that cannot be read counts as other content; the file is opened
// without blocking and only a regular file of the drop-in's size is read.
DropInState StateOf(const os::RootedFs& fs, const std::string& path) {
  DropInState state;
  struct stat link {};
  int fd = fs.Open(path, O_PATH | O_NOFOLLOW);
  if (fd < 0) return state;
  bool is_link = ::fstat(fd, &link) == 0 && S_ISLNK(link.st_mode);
  ::close(fd);
  fd = fs.Open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return state;
  struct stat st {};
  std::string data(kMountDropIn.size() + 1, '\0');
  size_t got = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size == static_cast<off_t>(kMountDropIn.size())) {
    while (got < data.size()) {
      ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
  }
  ::close(fd);
  state.own = std::string_view(data.data(), got) == kMountDropIn;
  state.in_place = state.own && !is_link && (st.st_mode & 07777) == 0644;
  return state;
}

}  // namespace

base::Result<std::string> MountUnitOfFstabMountPoint(const std::string& mount_point) {
  const std::string path = UnescapeFstabField(mount_point);
  // No path holds a NUL byte. The message names the field as the table writes it, so that it
  // shows where the byte is.
  if (path.find('\0') != std::string::npos)
    return base::Error::Plain(mount_point + " is not a normalized path");
  return UnitNamePathEscape(path);
}

std::string MountDropInPath(const std::string& unit) {
  return FolderPath(unit) + "/" + std::string(kFileName);
}

std::string MountPointOfUnit(const std::string& unit) {
  auto exact = UnitNamePathUnescape(unit);
  if (exact.ok()) return exact.value;
  if (unit == "-") return "/";
  std::string path = "/";
  for (size_t i = 0; i < unit.size(); ++i) {
    auto hex = [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (unit[i] == '-') {
      path += '/';
    } else if (unit[i] == '\\' && i + 3 < unit.size() && unit[i + 1] == 'x' && hex(unit[i + 2]) &&
               hex(unit[i + 3]) && !(unit[i + 2] == '0' && unit[i + 3] == '0')) {
      path += static_cast<char>(std::stoi(unit.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      path += unit[i];
    }
  }
  return path;
}

std::vector<std::string> ListOwnMountDropIns(const os::RootedFs& fs) {
  std::vector<std::string> units;
  auto names = fs.ListDir(UnitDir());
  if (!names.ok()) return units;
  for (const std::string& name : names.value) {
    if (name.size() <= kFolderSuffix.size() ||
        name.compare(name.size() - kFolderSuffix.size(), kFolderSuffix.size(), kFolderSuffix) !=
            0) {
      continue;
    }
    std::string unit = name.substr(0, name.size() - kFolderSuffix.size());
    if (StateOf(fs, MountDropInPath(unit)).own) units.push_back(std::move(unit));
  }
  return units;
}

base::MaybeError RemoveMountDropIn(const os::RootedFs& fs, const std::string& unit) {
  const std::string path = MountDropInPath(unit);
  if (int err = fs.Remove(path); err != 0 && err != ENOENT) {
    return os::OsError("remove", fs.Real(path), err);
  }
  // The folder goes only when nothing else is left in it.
  fs.Remove(FolderPath(unit), true);
  return std::nullopt;
}

base::MaybeError WriteMountDropIn(const os::RootedFs& fs, const std::string& unit) {
  const std::string folder = FolderPath(unit);
  if (!os::IsPlainName(os::LastPathElement(folder))) {
    return base::Error::Plain("mkdir " + fs.Real(folder) + ": not a file name");
  }
  int err = 0;
  auto parent = fs.OpenDir(UnitDir(), false, &err);
  if (!parent.ok()) return parent.error;
  const std::string name = os::LastPathElement(folder);
  if (::mkdirat(parent.value, name.c_str(), 0755) == 0) {
    // The permission bits are the folder's own, whatever the umask of the caller.
    int fd = ::openat(parent.value, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      ::fchmod(fd, 0755);
      ::close(fd);
    }
  } else if (errno != EEXIST) {
    err = errno;
    ::close(parent.value);
    return os::OsError("mkdir", fs.Real(folder), err);
  }
  ::close(parent.value);
  const std::string path = MountDropInPath(unit);
  if (StateOf(fs, path).in_place) return std::nullopt;
  return fs.WriteFileAtomic(path, kMountDropIn, 0644, false);
}

}  // namespace mount
