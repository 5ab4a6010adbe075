// Raw access to the host's drives and to the controllers of the product's driver, for reading the
// daemon's configuration record while the daemon is stopped. Operations keep the names of their
// Windows counterparts, so that a Windows backend can sit beside the Linux one:
//   EnumPhysicalDrives, OpenDrive (CreateFile), QueryDiskSizeByHandle, SeekFile, ReadFile,
//   FindAndUnbindDriver.
//
// On Linux the drives are the whole-disk block devices listed in /sys/block (NVMe namespaces,
// SCSI disks, virtio and Xen disks), named /dev/<name>; every host path is looked up inside the
// host root. A regular file in a device's place is a disk image. Drives are only ever read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "base/error.h"

namespace rawdisk {

// The Linux driver of the product's NVMe controllers, and the standard driver that takes them
// over so that their namespaces appear as block devices.
inline constexpr char kProductDriverName[] = "tolva_nvme";
inline constexpr char kStandardNvmeDriver[] = "nvme";

// The drive names ("/dev/nvme0n1", "/dev/sda"), in a stable order: NVMe namespaces by controller
// and namespace number, then SCSI, virtio and Xen disks in the kernel's naming order. Fails only
// when /sys/block cannot be listed.
base::Result<std::vector<std::string>> EnumPhysicalDrives();

// An opened drive, read-only; closed with the object.
class Drive {
 public:
  Drive() = default;
  ~Drive();
  Drive(Drive&& other) noexcept;
  Drive& operator=(Drive&& other) noexcept;
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  const std::string& name() const { return name_; }
  int fd() const { return fd_; }
  uint64_t position() const { return position_; }

 private:
  friend base::Result<Drive> OpenDrive(const std::string& name);
  friend base::MaybeError SeekFile(Drive& drive, uint64_t offset);
  friend base::Result<std::string> ReadFile(Drive& drive, size_t length);

  std::string name_;
  int fd_ = -1;
  uint64_t position_ = 0;
};

// Opens the drive `name` (a host path) for reading. The open does not block, so a FIFO in a
// device's place cannot hang the scan. Errors carry the system's text ("no such file or
// directory").
base::Result<Drive> OpenDrive(const std::string& name);

struct DiskSize {
  uint64_t blocks = 0;
  uint32_t block_len = 0;  // bytes; 0 when the device reports none
};

// Capacity and logical block length: from the block-device ioctls, or for a disk image its file
// size and the logical_block_size of its /sys/block entry (512 when the entry has none). Anything
// but a block device or a regular file is refused.
base::Result<DiskSize> QueryDiskSizeByHandle(const Drive& drive);

// Moves the drive's position to `offset`. An offset with its top bit set is a negative position
// and is refused ("invalid argument").
base::MaybeError SeekFile(Drive& drive, uint64_t offset);

// Reads exactly `length` bytes at the drive's position and advances it. Memory grows with the
// bytes actually read, so a length beyond the end of the drive fails without a large allocation.
base::Result<std::string> ReadFile(Drive& drive, size_t length);

// Moves every PCI device bound to driver `driver` (letter case ignored) to the standard NVMe
// driver through driver_override, unbind and drivers_probe, then waits up to `settle_ms` for the
// moved controllers' namespaces to appear. Failures are written to `out` and otherwise ignored;
// with no such device nothing is changed or written. A device stays where it is when the
// standard driver is not present.
void FindAndUnbindDriver(const std::string& driver, std::ostream& out, int settle_ms = 10000);

}  // namespace rawdisk
