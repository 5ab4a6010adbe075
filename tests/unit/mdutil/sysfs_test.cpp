/*
 * Checks how an NVMe NQN is turned into a device path, along with helpers for path names and small
 * text files, against a fake host tree. Paths are passed as the host itself would see them, such
 * as /sys/x/a, while the expected error messages carry the real path that host_.Path gives. The
 * drives that the NQN cases look for are not written here, so they have to come with the
 * MDHostTest fixture. The trimming and path name tests work on plain strings and need no host.
 */
#include "mdutil/sysfs.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "os/host_fs.h"

namespace mdutil_test {
namespace {

using mdutil::GetNvmeDevicePath;
using mdutil::readfile;
using mdutil::trimPartitionSuffix;

// The p and the number after it are cut when the name starts with nvme: /dev/nvme0n1p2 loses its
// p2, while /dev/loop0p1 and nvm0n1p1 stay whole.
TEST(TrimPartitionSuffix, CutsNvmePartitionsOnly) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"/dev/nvme0n1p2", "/dev/nvme0n1"},
      {"/dev/nvme2n1p3", "/dev/nvme2n1"},
      {"nvme0n1p2", "nvme0n1"},
      {"/dev/nvme1n1", "/dev/nvme1n1"},
      {"nvme1n1", "nvme1n1"},
      {"/nvme0n1p1", "/nvme0n1"},
      {"/dev/sda1", "/dev/sda1"},
      {"sda1", "sda1"},
      {"nvme", "nvme"},
      {"nvm0n1p1", "nvm0n1p1"},
      {"/dev/loop0p1", "/dev/loop0p1"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trimPartitionSuffix(c.in), c.want) << c.in;
}

class SysfsTest : public MDHostTest {};

TEST_F(SysfsTest, ReadfileTrimsWhiteSpace) {
  // Blanks go from both ends, but the two spaces inside the value must survive.
  host_.Write("/sys/x/a", " \t value with inner  space \n\n");
  auto text = readfile("/sys/x/a");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text.value, "value with inner  space");

  auto missing = readfile("/sys/x/none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error->message(),
            "open " + host_.Path("/sys/x/none") + ": no such file or directory");
}

TEST_F(SysfsTest, GetNvmeDevicePath) {
  struct Case {
    std::string nqn;
    std::string want;  // "" for not found
  } cases[] = {
      {DriveNQN(0), "/dev/nvme0n1"},
      {DriveNQN(7), "/dev/nvme7n1"},
      // An absolute /sys/block link is followed inside the host root.
      {DriveNQN(3), "/dev/nvme3n1"},
      // The NQN file's blanks are trimmed; the NQN asked for is compared as given.
      {DriveNQN(8), "/dev/nvme8n1"},
      {" " + DriveNQN(8), ""},
      // Two namespaces with one NQN: the first in name order.
      {"nqn.2024-01.test.drive:shared", "/dev/nvme10n1"},
      // Controllers, partitions and other disks are not namespaces.
      {"nqn.2024-01.test.drive:not-a-namespace", ""},
      {"nqn.2024-01.test.drive:sn-99", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto path = GetNvmeDevicePath(c.nqn);
    // An empty NQN takes this branch too, and its message then has two spaces in a row.
    if (c.want.empty()) {
      ASSERT_FALSE(path.ok()) << c.nqn;
      EXPECT_EQ(path.error->message(), "subnqn " + c.nqn + " not found");
      EXPECT_FALSE(path.error->has_code());
    } else {
      ASSERT_TRUE(path.ok()) << c.nqn << ": " << path.error->message();
      EXPECT_EQ(path.value, c.want) << c.nqn;
    }
  }
}

TEST_F(SysfsTest, GetNvmeDevicePathWithoutSysBlock) {
  // With the folder gone the error is that of the failed open, so it can be told apart from an NQN
  // that no drive has.
  host_.Remove("/sys/block");
  auto path = GetNvmeDevicePath(DriveNQN(0));
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error->message(),
            "open " + host_.Path("/sys/block") + ": no such file or directory");
}

// Absolute link targets and ".." stay inside the host root, whatever the link says.
TEST_F(SysfsTest, LookupsStayInsideTheHostRoot) {
  host_.Write("/etc/hostname", "inside\n");
  struct Case {
    const char* link_target;
  } cases[] = {
      {"/etc/hostname"}, {"../../../../../../../../etc/hostname"}, {"/../../../etc/hostname"}};
  for (const auto& c : cases) {
    host_.Symlink(c.link_target, "/sys/x/link");
    auto text = readfile("/sys/x/link");
    ASSERT_TRUE(text.ok()) << c.link_target;
    EXPECT_EQ(text.value, "inside") << c.link_target;
  }
  auto up = readfile("/../../../../etc/hostname");
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up.value, "inside");
}

TEST(PathNames, LastElementAndPlainNames) {
  EXPECT_EQ(os::LastPathElement("../../md127"), "md127");
  EXPECT_EQ(os::LastPathElement("md127"), "md127");
  // A trailing slash leaves an empty last element, which IsPlainName refuses below.
  EXPECT_EQ(os::LastPathElement("/dev/"), "");
  for (const char* bad : {"", ".", "..", "a/b", "/"}) EXPECT_FALSE(os::IsPlainName(bad)) << bad;
  for (const char* good : {"md127", "...", "md-uuid-x:y"}) EXPECT_TRUE(os::IsPlainName(good));
}

}  // namespace
}  // namespace mdutil_test
