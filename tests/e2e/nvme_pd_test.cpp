// list nvme_drive and create physical_drive against the simulated daemon.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace e2e {
namespace {

// The daemon's three drives, and device files for them under the host root.

TEST(ListNVMeDrive, TableJsonAndFilters) {
  Sandbox sb;
  sb.StartWithDrives(3);
  RunResult r = sb.Tolvactl({"list", "nvme_drive"});
  EXPECT_EQ(r.out, Golden("list_nvme_drive.txt"));
  EXPECT_EQ(r.err, "List nvme drive successfully.\n");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"list", "nd", "--format", "json"});
  EXPECT_EQ(r.out, Golden("list_nvme_drive.json"));
  // -5 filters nothing; node 1 keeps only the drives on node 1.
  EXPECT_EQ(sb.Tolvactl({"list", "nd", "--numa-node", "-5"}).out, Golden("list_nvme_drive.txt"));
  r = sb.Tolvactl({"list", "nd", "-n", "1"});
  EXPECT_EQ(r.out.find("/dev/nvme0n1"), std::string::npos);
  // A node without drives is no error: the status line still reports success, stdout stays empty
  // and the reason goes to stderr.
  r = sb.Tolvactl({"list", "nd", "-n", "7"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List nvme drive successfully.\nNo NVMe drives can be listed\n");
  // JSON output keeps its whole document when nothing matches, with an empty list as Result and no
  // extra stderr check here.
  r = sb.Tolvactl({"list", "nd", "-n", "7", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": []\n}\n");
}

// The devices of one command succeed or fail apart: /dev/nvme0n1 becomes PD0 although the other
// name is unknown. The second run therefore needs a fresh device, /dev/nvme1n1, and expects PdId
// 1.
TEST(CreatePhysicalDrive, PartialFailureReportsEachDeviceAndExits1001) {
  Sandbox sb;
  sb.StartWithDrives(3);
  RunResult r = sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "nqn.no.such.drive", "-q"});
  EXPECT_EQ(r.out, "");
  std::string err = r.err;
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "Create physical drive failed: Failed to create some PD(s)\n");
  EXPECT_NE(err.find("Create physical drive PD0 (/dev/nvme0n1: nqn."), std::string::npos) << err;
  EXPECT_NE(err.find("Create physical drive nqn.no.such.drive failed: "), std::string::npos) << err;
  // A parent process sees only the low 8 bits of an exit status: 1001 is 3 * 256 + 233, so 233
  // arrives.
  EXPECT_EQ(r.status, 1001 & 0xff);

  r = sb.Tolvactl({"create", "pd", "/dev/nvme1n1", "nqn.no.such.drive", "-q", "--format", "json"});
  EXPECT_NE(r.out.find("\"ErrorCode\": 1001,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"RequestedDevice\": \"/dev/nvme1n1\",\n            \"ErrorCode\": 0,\n"
                       "            \"ErrorMessage\": \"\",\n            \"PdId\": 1\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Guid"), std::string::npos);
}

TEST(CreatePhysicalDrive, DotsWhileWaitingUnlessQuiet) {
  Sandbox sb;
  sb.StartWithDrives(3, {"--delay", "PhysicalDriveCreate=3500"});
  RunResult r = sb.Tolvactl({"create", "pd", "/dev/nvme0n1"});
  // The delay of 3500 gives exactly three dots on stdout, with no newline after them; the status
  // line goes to stderr.
  EXPECT_EQ(r.out, "...");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "Create physical drive successfully.\n");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"create", "pd", "/dev/nvme1n1", "--quiet"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
}

TEST(CreatePhysicalDrive, DeviceRangeExpandsUnderTheHostRoot) {
  Sandbox sb;
  std::filesystem::create_directories(sb.host_root() + "/dev");
  // Each temporary stream creates an empty file and closes it at once, so nvme0 to nvme2 exist
  // before the daemon starts.
  for (int i = 0; i < 3; ++i) std::ofstream(sb.host_root() + "/dev/nvme" + std::to_string(i));
  sb.StartDaemon({"--drives", "3"});
  RunResult r = sb.Tolvactl({"create", "pd", "/dev/nvme0-2", "-q"});
  // The daemon is handed /dev/nvme0, /dev/nvme1 and /dev/nvme2: one line per device, in order.
  size_t a = r.err.find("/dev/nvme0"), b = r.err.find("/dev/nvme1"), c = r.err.find("/dev/nvme2");
  // npos is the largest size_t, so a missing nvme1 already fails b < c. A missing nvme2 would pass
  // that comparison, hence the separate check of c.
  EXPECT_TRUE(a != std::string::npos && a < b && b < c && c != std::string::npos) << r.err;
}

}  // namespace
}  // namespace e2e
