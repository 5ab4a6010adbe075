// The drives of a Linux host: whole-disk entries of /sys/block under the host root, opened as
// /dev/<name> through the same root.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <optional>
#include <tuple>

#include "os/host_fs.h"
#include "rawdisk/rawdisk.h"

namespace rawdisk {
namespace {

// Where a /sys/block name sorts, or nothing for names that are not whole disks of the kinds that
// can hold the product's drives (partitions, loop, RAM, device-mapper, MD, optical, multipath
// controller paths and the like are left out).
struct DiskKey {
  int family = 0;  // 0 NVMe, 1 SCSI, 2 virtio, 3 Xen
  uint64_t a = 0;  // NVMe controller number, or the length of the disk letters
  uint64_t b = 0;  // NVMe namespace number
  std::string letters;

  bool operator<(const DiskKey& o) const {
    return std::tie(family, a, b, letters) < std::tie(o.family, o.a, o.b, o.letters);
  }
};

// Reads a decimal number of at most 9 digits at `s[*at]`; false when there is none.
bool TakeNumber(const std::string& s, size_t* at, uint64_t* value) {
  size_t start = *at;
  while (*at < s.size() && std::isdigit(static_cast<unsigned char>(s[*at]))) ++*at;
  size_t len = *at - start;
  if (len == 0 || len > 9) return false;
  *value = std::stoull(s.substr(start, len));
  return true;
}

std::optional<DiskKey> WholeDiskKey(const std::string& name) {
  DiskKey key;
  // nvme<controller>n<namespace>
  if (name.rfind("nvme", 0) == 0) {
    size_t at = 4;
    if (!TakeNumber(name, &at, &key.a) || at >= name.size() || name[at] != 'n') return std::nullopt;
    ++at;
    if (!TakeNumber(name, &at, &key.b) || at != name.size()) return std::nullopt;
    return key;
  }
  // sd<letters>, vd<letters>, xvd<letters>
  static const std::pair<const char*, int> kLettered[] = {{"sd", 1}, {"vd", 2}, {"xvd", 3}};
  for (const auto& [prefix, family] : kLettered) {
    const std::string p = prefix;
    if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0) continue;
    const std::string letters = name.substr(p.size());
    if (!std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
      return std::nullopt;
    key.family = family;
    key.a = letters.size();  // sdz comes before sdaa
    key.letters = letters;
    return key;
  }
  return std::nullopt;
}

base::Error SystemError(int err) { return base::Error::Plain(os::ErrnoText(err)); }

// The logical block length of the /sys/block entry of an image in a device's place.
base::Result<uint32_t> SysfsBlockLength(const std::string& dev_name) {
  const std::string name = os::LastPathElement(dev_name);
  const std::string path = "/sys/block/" + name + "/queue/logical_block_size";
  const os::RootedFs host = os::RootedFs::Host();
  int err = 0;
  auto text = host.ReadFile(path, &err);
  if (!text.ok()) {
    if (err == ENOENT || err == ENOTDIR) return 512u;
    return *text.error;
  }
  std::string s = text.value;
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) {
    return base::Error::Plain("invalid logical block size \"" + s + "\" in " + host.Real(path));
  }
  return value;
}

}  // namespace

base::Result<std::vector<std::string>> EnumPhysicalDrives() {
  auto names = os::RootedFs::Host().ListDir("/sys/block");
  if (!names.ok()) return *names.error;
  std::vector<std::pair<DiskKey, std::string>> disks;
  for (const std::string& name : names.value) {
    if (auto key = WholeDiskKey(name)) disks.emplace_back(*key, name);
  }
  std::stable_sort(disks.begin(), disks.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> drives;
  for (const auto& [key, name] : disks) drives.push_back("/dev/" + name);
  return drives;
}

Drive::~Drive() {
  if (fd_ >= 0) ::close(fd_);
}

Drive::Drive(Drive&& other) noexcept
    : name_(std::move(other.name_)), fd_(other.fd_), position_(other.position_) {
  other.fd_ = -1;
}

Drive& Drive::operator=(Drive&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    name_ = std::move(other.name_);
    fd_ = other.fd_;
    position_ = other.position_;
    other.fd_ = -1;
  }
  return *this;
}

base::Result<Drive> OpenDrive(const std::string& name) {
  int fd = os::RootedFs::Host().Open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return SystemError(errno);
  // Reads block as usual once the drive is open.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    int err = errno;
    ::close(fd);
    return SystemError(err);
  }
  Drive d;
  d.name_ = name;
  d.fd_ = fd;
  return d;
}

base::Result<DiskSize> QueryDiskSizeByHandle(const Drive& drive) {
  struct stat st {};
  if (::fstat(drive.fd(), &st) != 0) return SystemError(errno);
  DiskSize size;
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    int sector = 0;
    if (::ioctl(drive.fd(), BLKGETSIZE64, &bytes) != 0) return SystemError(errno);
    if (::ioctl(drive.fd(), BLKSSZGET, &sector) != 0) return SystemError(errno);
    if (sector > 0) {
      size.block_len = static_cast<uint32_t>(sector);
      size.blocks = bytes / size.block_len;
    }
    return size;
  }
  if (S_ISREG(st.st_mode)) {
    auto len = SysfsBlockLength(drive.name());
    if (!len.ok()) return *len.error;
    size.block_len = len.value;
    if (size.block_len > 0) size.blocks = static_cast<uint64_t>(st.st_size) / size.block_len;
    return size;
  }
  return base::Error::Plain("not a block device or disk image");
}

base::MaybeError SeekFile(Drive& drive, uint64_t offset) {
  if (offset > static_cast<uint64_t>(INT64_MAX)) return SystemError(EINVAL);
  off_t at = ::lseek(drive.fd_, static_cast<off_t>(offset), SEEK_SET);
  if (at < 0) return SystemError(errno);
  drive.position_ = static_cast<uint64_t>(at);
  return std::nullopt;
}

base::Result<std::string> ReadFile(Drive& drive, size_t length) {
  constexpr size_t kChunk = 1u << 20;
  std::string bytes;
  bytes.reserve(std::min(length, kChunk));
  while (bytes.size() < length) {
    const size_t want = std::min(length - bytes.size(), kChunk);
    const size_t have = bytes.size();
    const uint64_t at = drive.position_ + have;
    if (at > static_cast<uint64_t>(INT64_MAX)) return SystemError(EINVAL);
    bytes.resize(have + want);
    ssize_t n = ::pread(drive.fd_, bytes.data() + have, want, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) {
        bytes.resize(have);
        continue;
      }
      return SystemError(errno);
    }
    bytes.resize(have + static_cast<size_t>(n));
    if (n == 0) {
      return base::Error::Plain("end of drive after " + std::to_string(have) + " of " +
                                std::to_string(length) + " bytes");
    }
  }
  drive.position_ += length;
  return bytes;
}

}  // namespace rawdisk
