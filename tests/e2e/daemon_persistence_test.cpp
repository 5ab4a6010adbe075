// The simulated daemon's files in a hostile state: a change it cannot save, an empty or misplaced
// configuration file, and host-root trees whose links point elsewhere.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "harness.h"
#include "restore_drives.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// The bytes of a drive image where its configuration record lies (within its last 64 MiB).
std::string RecordArea(const std::string& image) {
  std::ifstream in(image, std::ios::binary);
  uint64_t size = fs::file_size(image);
  in.seekg(static_cast<std::streamoff>((size & ~4095ull) - (64ull << 20)));
  std::string bytes(8192, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The daemon's start failure text, or "" when it started.
std::string StartFailure(Sandbox& sb, const std::vector<std::string>& extra) {
  try {
    sb.StartDaemon(extra);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(DaemonPersistence, ChangeThatCannotBeSavedFailsAndIsNotServed) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "2"});
  const std::string conf = sb.product_root() + "/conf/tolva.conf";
  ASSERT_TRUE(fs::is_regular_file(conf));
  // A folder in the file's place: the configuration cannot be replaced.
  fs::remove(conf);
  fs::create_directory(conf);

  RunResult r = sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "-q"});
  EXPECT_EQ(r.status, 13) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Create physical drive failed: cannot save the configuration: "));
  r = sb.Tolvactl({"list", "pd"});
  EXPECT_EQ(r.err, "List physical drive successfully.\nNo PDs can be listed\n");

  // Once the file can be written again, the same change goes through, and survives a restart.
  fs::remove(conf);
  r = sb.Tolvactl({"create", "pd", "/dev/nvme1n1", "-q"});
  EXPECT_EQ(r.status, 0) << r.err;
  sb.StopDaemon();
  sb.StartDaemon({"--drives", "2"});
  r = sb.Tolvactl({"list", "pd", "--format", "json"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("\"Devpath\": \"/dev/nvme1n1\""));
  EXPECT_THAT(r.out, Not(HasSubstr("/dev/nvme0n1")));
}

// An empty configuration file is an empty configuration, as `restore config` writes it from a
// drive record of size 0: the daemon starts on it instead of sending the operator back to the
// same restore. It writes over no drive's record, so what the drives keep can still be restored.
TEST(DaemonPersistence, EmptyConfigurationFileStartsAnEmptyArrayAndKeepsTheDrivesRecords) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "2"});
  ASSERT_EQ(sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "-q"}).status, 0);
  sb.StopDaemon();
  const std::string conf = sb.product_root() + "/conf/tolva.conf";
  const std::string image = sb.host_root() + "/dev/nvme0n1";
  const std::string drive_before = RecordArea(image);
  ASSERT_EQ(drive_before.compare(0, 15, "TolvaTech Magic"), 0);
  { std::ofstream truncate(conf, std::ios::trunc); }

  ASSERT_EQ(StartFailure(sb, {"--drives", "2"}), "");
  RunResult r = sb.Tolvactl({"list", "pd"});
  EXPECT_EQ(r.err, "List physical drive successfully.\nNo PDs can be listed\n");
  sb.StopDaemon();
  EXPECT_TRUE(RecordArea(image) == drive_before) << "the drive's record was rewritten";

  // The drive's copy brings the PD back.
  r = sb.Tolvactl({"restore", "config", "-a"});
  EXPECT_THAT(r.err, HasSubstr("Restore config tolva.conf successfully.\n"));
  ASSERT_EQ(StartFailure(sb, {"--drives", "2"}), "");
  r = sb.Tolvactl({"list", "pd", "--format", "json"});
  EXPECT_THAT(r.out, HasSubstr("\"Devpath\": \"/dev/nvme0n1\""));
}

TEST(DaemonPersistence, RestoredRecordOfSizeZeroStartsTheDaemon) {
  Sandbox sb;
  MakeConfFolder(sb);
  AddImageDrive(sb, "vda", 80 * kMiB, EncodeRecord(RecordFields{}));
  RunResult r = sb.Tolvactl({"restore", "config", "-a"});
  ASSERT_EQ(r.err, "Restore config tolva.conf successfully.\n");
  ASSERT_TRUE(fs::exists(ConfPath(sb)));
  EXPECT_EQ(fs::file_size(ConfPath(sb)), 0u);
  ASSERT_EQ(StartFailure(sb, {"--drives", "2"}), "");
  r = sb.Tolvactl({"list", "dg"});
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(DaemonPersistence, FolderWhereAFileBelongsIsAClearError) {
  for (std::string name : {"conf/tolva.conf", "sim/events.pb"}) {
    Sandbox sb;
    fs::create_directories(sb.product_root() + "/" + name);
    std::string failure = StartFailure(sb, {"--drives", "1"});
    EXPECT_THAT(failure, HasSubstr("tolva_server: cannot read " + sb.product_root() + "/" + name +
                                   ": not a regular file"))
        << name << ": " << failure;
    EXPECT_THAT(failure, Not(HasSubstr("terminate called")));
  }
}

TEST(DaemonPersistence, PublishesDrivesOnlyInsideTheHostRoot) {
  {
    // The MD fixture's sys/block/nvme3n1 is an absolute link into its own sys/devices.
    Sandbox sb;
    sb.InstallMDFixtures();
    ASSERT_EQ(StartFailure(sb, {"--drives", "4"}), "");
    EXPECT_EQ(ReadFile(sb.host_root() +
                       "/sys/devices/pci0000:00/0000:00:03.0/nvme/nvme3/nvme3n1/device/subsysnqn")
                  .rfind("nqn.", 0),
              0u);
  }
  {
    // dev/ links to a folder outside the host root: nothing may be made or removed there.
    Sandbox sb;
    const std::string outside = sb.dir() + "/outside";
    fs::create_directories(outside);
    { std::ofstream(outside + "/nvme0n1") << "keep"; }
    fs::create_directory_symlink(outside, sb.host_root() + "/dev");
    std::string failure = StartFailure(sb, {"--drives", "1"});
    EXPECT_THAT(failure, HasSubstr("tolva_server: mkdir " + sb.host_root() + "/dev: "));
    EXPECT_EQ(ReadFile(outside + "/nvme0n1"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  }
}

}  // namespace
}  // namespace e2e
