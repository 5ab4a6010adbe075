/*
 * Finds the block device name behind an fstab field or behind a stripecache device. The two
 * lookups treat failure differently: GetFSTABDevName returns the error, while
 * GetStripecacheBackendDev falls back to the name it was given. The overloads without a RootedFs
 * work on RootedFs::Host().
 */
#include "common/dev_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/run.h"

namespace common {
namespace {

constexpr std::string_view kUUIDPrefix = "UUID=";
constexpr std::string_view kSpace = " \t\n\v\f\r";

// The file type of `path` itself (a final link is not followed), or the lstat error.
Result<mode_t> LinkType(const RootedFs& fs, const std::string& path) {
  // O_PATH together with O_NOFOLLOW opens a link itself, so fstat describes the link and not its
  // target.
  int fd = fs.Open(path, O_PATH | O_NOFOLLOW);
  if (fd < 0) return OsError("lstat", fs.Real(path), errno);
  struct stat st {};
  int rc = ::fstat(fd, &st);
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) return OsError("lstat", fs.Real(path), err);
  return st.st_mode & S_IFMT;
}

bool IsDecimal(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

Result<std::string> GetFSTABDevName(const std::string& field) {
  return GetFSTABDevName(RootedFs::Host(), field);
}

Result<std::string> GetFSTABDevName(const RootedFs& fs, const std::string& field) {
  std::string path = field;
  // "UUID=ab-12" becomes "/dev/disk/by-uuid/ab-12"; a field without the prefix is used as a path
  // unchanged.
  if (field.compare(0, kUUIDPrefix.size(), kUUIDPrefix) == 0) {
    path = "/dev/disk/by-uuid/" + field.substr(kUUIDPrefix.size());
  }
  // A C string ends at the first NUL, so a system call would look up a shorter path than the one
  // given.
  if (path.find('\0') != std::string::npos) {
    return cli::Error::Plain("lstat " + fs.Real(path) + ": invalid argument");
  }
  auto type = LinkType(fs, path);
  if (!type.ok()) return *type.error;
  // Only a link is resolved; another existing entry is named from the path as it stands.
  if (type.value == S_IFLNK) {
    auto resolved = fs.Resolve(path);
    if (!resolved.ok()) return *resolved.error;
    path = resolved.value;
  }
  return LastPathElement(path);
}

std::string GetStripecacheBackendDev(const std::string& name) {
  return GetStripecacheBackendDev(RootedFs::Host(), name);
}

std::string GetStripecacheBackendDev(const RootedFs& fs, const std::string& name) {
  // Only the table matters: the exit status and the messages of dmsetup are not.
  ProgramOutput output;
  (void)RunProgram({"dmsetup", "table", "/dev/" + name}, false, &output);
  // If dmsetup fails and prints no table, there is no number and the given name is returned.
  std::optional<std::string> number = StripecacheBackendNumber(output.out);
  if (!number) return name;
  return BlockDevNameOfNumber(fs, *number).value_or(name);
}

std::optional<std::string> StripecacheBackendNumber(const std::string& table) {
  if (table.find("stripecache") == std::string::npos) return std::nullopt;
  size_t pos = 0;
  std::string_view field;
  // Walks to the fifth blank-separated field: "0 1000 stripecache 8:16 8:32" gives "8:32". A table
  // with fewer fields gives nullopt.
  for (int i = 0; i < 5; ++i) {
    pos = table.find_first_not_of(kSpace, pos);
    if (pos == std::string::npos) return std::nullopt;
    size_t end = table.find_first_of(kSpace, pos);
    if (end == std::string::npos) end = table.size();
    field = std::string_view(table).substr(pos, end - pos);
    pos = end;
  }
  // Only a device number may name an entry of /sys/dev/block.
  size_t colon = field.find(':');
  if (colon == std::string_view::npos || !IsDecimal(field.substr(0, colon)) ||
      !IsDecimal(field.substr(colon + 1))) {
    return std::nullopt;
  }
  return std::string(field);
}

std::optional<std::string> BlockDevNameOfNumber(const RootedFs& fs, const std::string& number) {
  const std::string path = "/sys/dev/block/" + number;
  // An entry that is missing or is not a link yields no name, which leaves the caller with its
  // own.
  if (!fs.ReadLink(path).ok()) return std::nullopt;
  auto resolved = fs.Resolve(path);
  if (!resolved.ok()) return std::nullopt;
  return LastPathElement(resolved.value);
}

}  // namespace common
