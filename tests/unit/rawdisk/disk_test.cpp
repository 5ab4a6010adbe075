// The drives of a host root: which /sys/block entries count, how an opened drive is sized, seeked
// and read, and that it is only ever opened for reading.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "rawdisk/rawdisk.h"
#include "support/host_root.h"

namespace rawdisk {
namespace {

using support::TempHost;

TEST(EnumPhysicalDrives, WholeDisksOfTheKnownKindsInNaturalOrder) {
  TempHost host;
  for (const char* name :
       {"nvme10n1", "nvme1n1", "nvme0n2", "nvme0n1", "sdaa", "sdz", "sda", "vdb", "xvda",
        // Not whole disks of a kind that can hold the product's drives:
        "nvme0c0n1", "nvme0n1p1", "nvme0", "nvmen1", "sda1", "sd", "sdA", "loop0", "ram0", "dm-0",
        "md127", "sr0", "zram0", "nbd0", "xvd", "vd1"}) {
    host.MakeDir(std::string("/sys/block/") + name);
  }
  auto drives = EnumPhysicalDrives();
  ASSERT_TRUE(drives.ok()) << drives.error->message();
  EXPECT_EQ(drives.value, (std::vector<std::string>{"/dev/nvme0n1", "/dev/nvme0n2", "/dev/nvme1n1",
                                                    "/dev/nvme10n1", "/dev/sda", "/dev/sdz",
                                                    "/dev/sdaa", "/dev/vdb", "/dev/xvda"}));
}

TEST(EnumPhysicalDrives, FailsOnlyWithoutSysBlock) {
  TempHost host;
  EXPECT_FALSE(EnumPhysicalDrives().ok());
  host.MakeDir("/sys/block");
  auto drives = EnumPhysicalDrives();
  ASSERT_TRUE(drives.ok());
  EXPECT_TRUE(drives.value.empty());
}

TEST(Drive, ImageSizeAndBlockLengthFromSysfs) {
  TempHost host;
  const uint64_t size = (100ull << 20) + 700;
  host.Sparse("/dev/nvme0n1", size);
  struct Case {
    const char* sysfs;  // nullptr: no logical_block_size file
    bool ok;
    uint32_t block_len;
    std::string error;
  };
  const Case cases[] = {
      {nullptr, true, 512, ""},
      {"4096\n", true, 4096, ""},
      {"520", true, 520, ""},
      {"0\n", true, 0, ""},
      {"abc\n", false, 0,
       "invalid logical block size \"abc\" in " + host.Path("/sys/block/nvme0n1/queue/") +
           "logical_block_size"},
      {"-512\n", false, 0, ""},
      {"99999999999\n", false, 0, ""},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(host.Path("/sys/block/nvme0n1"));
    if (c.sysfs) host.Write("/sys/block/nvme0n1/queue/logical_block_size", c.sysfs);
    auto drive = OpenDrive("/dev/nvme0n1");
    ASSERT_TRUE(drive.ok()) << drive.error->message();
    auto q = QueryDiskSizeByHandle(drive.value);
    ASSERT_EQ(q.ok(), c.ok) << (c.sysfs ? c.sysfs : "none");
    if (!c.ok) {
      if (!c.error.empty()) {
        EXPECT_EQ(q.error->message(), c.error);
      }
      continue;
    }
    EXPECT_EQ(q.value.block_len, c.block_len);
    EXPECT_EQ(q.value.blocks, c.block_len ? size / c.block_len : 0);
  }
}

TEST(Drive, OpenedReadOnlyAndCloseOnExec) {
  TempHost host;
  host.Sparse("/dev/sda", 1 << 20);
  auto drive = OpenDrive("/dev/sda");
  ASSERT_TRUE(drive.ok());
  const int flags = ::fcntl(drive.value.fd(), F_GETFL);
  EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
  EXPECT_EQ(flags & O_NONBLOCK, 0) << "only the open itself is non-blocking";
  EXPECT_NE(::fcntl(drive.value.fd(), F_GETFD) & FD_CLOEXEC, 0);
  // Moved, the drive keeps one descriptor, closed once.
  const int fd = drive.value.fd();
  Drive moved = std::move(drive.value);
  EXPECT_EQ(moved.fd(), fd);
  EXPECT_EQ(drive.value.fd(), -1);
}

TEST(Drive, WhatIsNoDriveIsRefusedWithoutHanging) {
  TempHost host;
  host.MakeDir("/dev/sdb");  // a folder
  ASSERT_EQ(::mkfifo(host.Path("/dev/sdc").c_str(), 0600), 0);
  host.Symlink("/dev/null", "/dev/sdd");  // resolves inside the host root, where it is missing
  struct Case {
    const char* name;
    bool opens;
    std::string error;
  };
  const Case cases[] = {
      {"/dev/sdb", true, "not a block device or disk image"},
      {"/dev/sdc", true, "not a block device or disk image"},
      {"/dev/sdd", false, "no such file or directory"},
      {"/dev/sde", false, "no such file or directory"},
  };
  for (const Case& c : cases) {
    auto drive = OpenDrive(c.name);
    ASSERT_EQ(drive.ok(), c.opens) << c.name;
    if (!c.opens) {
      EXPECT_EQ(drive.error->message(), c.error) << c.name;
      continue;
    }
    auto q = QueryDiskSizeByHandle(drive.value);
    ASSERT_FALSE(q.ok()) << c.name;
    EXPECT_EQ(q.error->message(), c.error) << c.name;
  }
}

TEST(Drive, SeekAndExactReads) {
  TempHost host;
  std::string content(3 * 4096 + 100, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  host.Write("/dev/vda", content);
  auto drive = OpenDrive("/dev/vda");
  ASSERT_TRUE(drive.ok());
  Drive& d = drive.value;

  auto e = SeekFile(d, 1ull << 63);
  ASSERT_TRUE(e.has_value()) << "a negative position is refused";
  EXPECT_EQ(e->message(), "invalid argument");
  e = SeekFile(d, 0 - 4096ull);
  ASSERT_TRUE(e.has_value());

  ASSERT_FALSE(SeekFile(d, 4096).has_value());
  auto r = ReadFile(d, 4096);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, content.substr(4096, 4096));
  // The next read starts where the last one ended.
  r = ReadFile(d, 4096);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, content.substr(8192, 4096));
  EXPECT_EQ(d.position(), 12288u);
  r = ReadFile(d, 0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, "");

  // Past the end: a short read fails and says how far it got.
  r = ReadFile(d, 4096);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message(), "end of drive after 100 of 4096 bytes");
  // A length far beyond the drive fails the same way, without holding that much memory.
  ASSERT_FALSE(SeekFile(d, 0).has_value());
  r = ReadFile(d, size_t{4} << 30);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message(), "end of drive after " + std::to_string(content.size()) + " of " +
                                    std::to_string(size_t{4} << 30) + " bytes");
  // Seeking past the end is allowed; the read there fails.
  ASSERT_FALSE(SeekFile(d, 1 << 20).has_value());
  EXPECT_FALSE(ReadFile(d, 4096).ok());
}

}  // namespace
}  // namespace rawdisk
