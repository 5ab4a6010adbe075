/*
 * Turns fstab device fields and device-mapper names into kernel block device names. An fstab field
 * becomes a path, a final link is resolved, and the last element is the answer. For a stripe
 * cache, the text printed by dmsetup gives a device number, and the link of that number in sysfs
 * gives the name. The first way reports its failures as errors, the second falls back to the name
 * it was given.
 */
#include "mount/dev_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "os/run.h"

namespace mount {
namespace {

constexpr std::string_view kUUIDPrefix = "UUID=";
constexpr std::string_view kSpace = " \t\n\v\f\r";

// The file type of `path` itself (a final link is not followed), or the lstat error.
base::Result<mode_t> LinkType(const os::RootedFs& fs, const std::string& path) {
  // With O_PATH and O_NOFOLLOW the descriptor stands for the link itself, and a device node is not
  // really opened, so its driver is not touched.
  int fd = fs.Open(path, O_PATH | O_NOFOLLOW);
  if (fd < 0) return os::OsError("lstat", fs.Real(path), errno);
  struct stat st {};
  int rc = ::fstat(fd, &st);
  // Saved before close, which may overwrite errno.
  int err = errno;
  ::close(fd);
  if (rc != 0) return os::OsError("lstat", fs.Real(path), err);
  return st.st_mode & S_IFMT;
}

bool IsDecimal(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

base::Result<std::string> GetFSTABDevName(const std::string& field) {
  return GetFSTABDevName(os::RootedFs::Host(), field);
}

base::Result<std::string> GetFSTABDevName(const os::RootedFs& fs, const std::string& field) {
  std::string path = field;
  if (field.compare(0, kUUIDPrefix.size(), kUUIDPrefix) == 0) {
    path = "/dev/disk/by-uuid/" + field.substr(kUUIDPrefix.size());
  }
  // A C string ends at its first NUL, so the lookup would otherwise be made for a shorter path
  // than the field holds.
  if (path.find('\0') != std::string::npos) {
    return base::Error::Plain("lstat " + fs.Real(path) + ": invalid argument");
  }
  auto type = LinkType(fs, path);
  if (!type.ok()) return *type.error;
  if (type.value == S_IFLNK) {
    auto resolved = fs.Resolve(path);
    if (!resolved.ok()) return *resolved.error;
    path = resolved.value;
  }
  return os::LastPathElement(path);
}

std::string GetStripecacheBackendDev(const std::string& name) {
  return GetStripecacheBackendDev(os::RootedFs::Host(), name);
}

std::string GetStripecacheBackendDev(const os::RootedFs& fs, const std::string& name) {
  // Only the table matters: the exit status and the messages of dmsetup are not.
  os::ProgramOutput output;
  (void)os::RunProgram({"dmsetup", "table", "/dev/" + name}, false, &output);
  std::optional<std::string> number = StripecacheBackendNumber(output.out);
  if (!number) return name;
  return BlockDevNameOfNumber(fs, *number).value_or(name);
}

std::optional<std::string> StripecacheBackendNumber(const std::string& table) {
  if (table.find("stripecache") == std::string::npos) return std::nullopt;
  size_t pos = 0;
  std::string_view field;
  // Each pass leaves pos just behind the field it found, so after five passes "0 8 stripecache x
  // 259:3" leaves "259:3" in field; a text with four fields gives nothing.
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
  // The split is at the first colon: "259:3:1" fails because "3:1" is not decimal, and "259:"
  // because its minor part is empty.
  if (colon == std::string_view::npos || !IsDecimal(field.substr(0, colon)) ||
      !IsDecimal(field.substr(colon + 1))) {
    return std::nullopt;
  }
  return std::string(field);
}

std::optional<std::string> BlockDevNameOfNumber(const os::RootedFs& fs, const std::string& number) {
  const std::string path = "/sys/dev/block/" + number;
  if (!fs.ReadLink(path).ok()) return std::nullopt;
  auto resolved = fs.Resolve(path);
  if (!resolved.ok()) return std::nullopt;
  return os::LastPathElement(resolved.value);
}

}  // namespace mount
