// restore config brings the simulated daemon's array back from its drives alone, and reads
// real block devices (loop devices over images) the same way, never writing to any drive.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <google/protobuf/util/message_differencer.h>

#include "harness.h"
#include "restore_drives.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using google::protobuf::util::MessageDifferencer;

// The record header fields of a drive image: time stamp, UUID halves.
struct RecordStamp {
  int64_t timestamp = 0;
  uint64_t uuid_low = 0, uuid_high = 0;
};

// Finds the record from the image's size with a 512-byte sector and decodes only its first 64
// bytes. The image is opened for reading only.
RecordStamp ReadStamp(const std::string& image) {
  std::ifstream in(image, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(RecordPosition(fs::file_size(image), 512)));
  // Filled with zeros first, so bytes a short read does not deliver decode as 0.
  std::string h(64, '\0');
  in.read(h.data(), 64);
  auto get = [&](size_t at) {
    uint64_t v = 0;
    // Little-endian: the loop starts at the highest byte, so the byte at `at` ends up lowest.
    // Bytes 02 01 followed by six zeros give 0x0102. The unsigned cast keeps bytes of 0x80 and
    // above from sign-extending over the rest.
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(h[at + i]);
    return v;
  };
  return {static_cast<int64_t>(get(32)), get(40), get(48)};
}

// What the daemon shows of its array.
std::vector<std::string> Listings(const Sandbox& sb) {
  std::vector<std::string> out;
  for (const char* noun : {"pd", "dg", "vd"}) {
    RunResult r = sb.Tolvactl({"list", noun, "--format", "json"});
    // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value.
    // After a failure the output is still stored, so the result keeps three entries in a fixed
    // order.
    EXPECT_EQ(r.status, 0) << noun << ": " << r.err;
    out.push_back(r.out);
  }
  return out;
}

TEST(RestoreConfigRoundTrip, TheArrayComesBackFromTheDrivesAlone) {
  Sandbox sb;
  // Four drives, of which only 0 to 2 become physical drives below; the fourth stays without a
  // config. The same arguments serve the second start, so the listings can be compared.
  const std::vector<std::string> daemon_args = {"--drives",     "4",      "--capacity", "2GB",
                                                "--time-speed", "1000000"};
  sb.StartDaemon(daemon_args);
  for (int i = 0; i < 3; ++i) {
    RunResult r = sb.Tolvactl({"create", "pd", "/dev/nvme" + std::to_string(i) + "n1", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID5", "0-2", "-q"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"create", "vd", "0", "1GB"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"create", "vd", "0"}).status, 0);
  const std::vector<std::string> before = Listings(sb);
  sb.StopDaemon();

  const std::string conf = ConfPath(sb);
  tvapi::TolvaConfig had;
  ASSERT_TRUE(had.ParseFromString(ReadFile(conf)));
  ASSERT_EQ(had.dg_map_size(), 1);
  // The parsed copy in `had` must be taken before this; from here on the drives are the only
  // source of the configuration.
  fs::remove(conf);

  std::vector<std::string> sums;
  for (int i = 0; i < 4; ++i)
    sums.push_back(ImageChecksum(sb.host_root() + "/dev/nvme" + std::to_string(i) + "n1"));
  // The stamp of the first drive is expected on all three, so the listing check below also demands
  // that their time and UUID agree.
  const RecordStamp stamp = ReadStamp(sb.host_root() + "/dev/nvme0n1");
  // Set up after the checksums and the stamp are read, because those open the images too and would
  // be counted as opens by the restore.
  FolderWatch watch(sb.host_root() + "/dev");

  RunResult r = sb.Tolvactl({"restore", "config", "--auto"});
  const std::string info = ", UUID " + UuidTextOf(stamp.uuid_low, stamp.uuid_high) + ", Epoch " +
                           std::to_string(had.config_epoch()) + ", Time " +
                           UtcTimeText(stamp.timestamp);
  // All three configs carry the same epoch and time, and the tie goes to the first, index 0.
  EXPECT_EQ(r.out,
            "Found the following configs:\n"
            "0: Device /dev/nvme0n1" +
                info +
                "\n"
                "1: Device /dev/nvme1n1" +
                info +
                "\n"
                "2: Device /dev/nvme2n1" +
                info +
                "\n"
                "Automatically selected 0: Device /dev/nvme0n1" +
                info +
                "\n"
                "Restore to " +
                conf + "\n");
  EXPECT_EQ(r.err, "Skip /dev/nvme3n1: no config found\nRestore config tolva.conf successfully.\n");
  EXPECT_EQ(r.status, 0);

  // The file holds the configuration the daemon had.
  tvapi::TolvaConfig restored;
  ASSERT_TRUE(restored.ParseFromString(ReadFile(conf)));
  // Compared field by field, since protobuf does not promise the same bytes for equal messages.
  EXPECT_TRUE(MessageDifferencer::Equals(restored, had));

  // Every drive was opened, none for writing, and none changed.
  std::set<std::string> opened;
  for (const auto& [name, mask] : watch.Take()) {
    // IN_CLOSE_WRITE also catches a drive opened for writing but never written, which a checksum
    // would miss. Plain opens and read-only closes pass.
    EXPECT_EQ(mask & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE), 0u)
        << name << " mask " << mask;
    // A set, so a drive opened several times counts once.
    if (mask & IN_OPEN) opened.insert(name);
  }
  EXPECT_EQ(opened, (std::set<std::string>{"nvme0n1", "nvme1n1", "nvme2n1", "nvme3n1"}));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(ImageChecksum(sb.host_root() + "/dev/nvme" + std::to_string(i) + "n1"), sums[i]);

  // The daemon starts on the restored file with the same array.
  sb.StartDaemon(daemon_args);
  EXPECT_EQ(Listings(sb), before);
}

// A loop device bound to an image for the length of a test.
class LoopDevice {
 public:
  // Attaches `image`; empty path() when loop devices cannot be used here (the reason in why()).
  LoopDevice(const std::string& image, const std::vector<std::string>& extra) {
    std::map<std::string, std::string> env = {{"PATH", "/usr/sbin:/sbin:/usr/bin:/bin"}};
    // --find takes a free loop device and --show prints its path, which becomes path_.
    std::vector<std::string> argv = {"/usr/sbin/losetup", "--find", "--show"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(image);
    if (!fs::exists(argv[0])) {
      why_ = "losetup is not installed";
      return;
    }
    RunResult r = RunProcess(argv, env);
    if (r.status != 0) {
      why_ = "losetup: " + r.err;
      return;
    }
    path_ = r.out.substr(0, r.out.find('\n'));
  }
  ~LoopDevice() {
    // Runs only after a successful attach, so a skipped test detaches nothing it did not bind.
    if (!path_.empty()) RunProcess({"/usr/sbin/losetup", "--detach", path_}, {});
  }
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }

 private:
  std::string path_, why_;
};

// Two images with different configs are attached as loop devices, one with 4096-byte sectors, and
// shown under the host root as nvme0n1 and nvme1n1. No daemon runs.
TEST(RestoreConfigRoundTrip, LoopDevicesAreReadAsBlockDevices) {
  if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root; skipped";
  Sandbox sb;
  MakeConfFolder(sb);
  // Images outside the host root, seen there only as device nodes of their loop devices.
  const std::string images = sb.dir() + "/images";
  fs::create_directories(images);
  std::vector<RecordFields> records(2);
  std::vector<std::string> paths;
  for (int i = 0; i < 2; ++i) {
    records[i].config = SampleConfig(i + 1).SerializeAsString();
    records[i].timestamp = 1700000000 + i;
    const std::string image = images + "/disk" + std::to_string(i) + ".img";
    // Creates the empty file that resize_file then extends to 80 MiB; resizing needs an existing
    // file.
    std::ofstream(image).close();
    fs::resize_file(image, 80 * kMiB);
    const std::string record = EncodeRecord(records[i]);
    // Opening with both in and out keeps the 80 MiB; out alone would truncate the image.
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    // Both records are placed with a 512-byte sector, yet the second image is later attached with
    // 4096, and its record must be found there too.
    f.seekp(static_cast<std::streamoff>(RecordPosition(80 * kMiB, 512)));
    f.write(record.data(), static_cast<std::streamsize>(record.size()));
    paths.push_back(image);
  }
  // Declared after the sandbox that holds the images, so the devices are detached before it is
  // destroyed, also when the test skips or fails midway.
  LoopDevice plain(paths[0], {});
  if (plain.path().empty()) GTEST_SKIP() << "loop devices unavailable: " << plain.why();
  LoopDevice large(paths[1], {"--sector-size", "4096"});
  if (large.path().empty()) GTEST_SKIP() << "loop devices unavailable: " << large.why();

  fs::create_directories(sb.host_root() + "/dev");
  const std::string loops[2] = {plain.path(), large.path()};
  for (int i = 0; i < 2; ++i) {
    struct stat st {};
    ASSERT_EQ(::stat(loops[i].c_str(), &st), 0);
    ASSERT_TRUE(S_ISBLK(st.st_mode));
    const std::string name = "nvme" + std::to_string(i) + "n1";
    // A node with the loop device's own device number reaches the same device under the NVMe name.
    ASSERT_EQ(::mknod((sb.host_root() + "/dev/" + name).c_str(), S_IFBLK | 0600, st.st_rdev), 0);
    // The block device's own sizes count, not what a sysfs file says.
    fs::create_directories(sb.host_root() + "/sys/block/" + name + "/queue");
    // 520 differs from the 4096 set on the second device and from losetup's usual 512, so a tool
    // that relied on this file would work with a wrong sector size.
    std::ofstream(sb.host_root() + "/sys/block/" + name + "/queue/logical_block_size") << "520\n";
  }
  const std::string sums[2] = {ImageChecksum(paths[0]), ImageChecksum(paths[1])};

  RunResult r = sb.Tolvactl({"restore", "config", "--auto"});
  std::string listing = "Found the following configs:\n";
  for (int i = 0; i < 2; ++i) {
    listing += std::to_string(i) + ": Device /dev/nvme" + std::to_string(i) +
               "n1, UUID 00010203-0405-0607-0809-0a0b0c0d0e0f, Epoch " + std::to_string(i + 1) +
               ", Time " + UtcTimeText(records[i].timestamp) + "\n";
  }
  // Drive 1 wins with both the higher epoch (2 over 1) and the later time (1700000001 over
  // 1700000000), so the choice is not simply the first one found.
  EXPECT_EQ(r.out, listing + "Automatically selected 1: Device /dev/nvme1n1, UUID " +
                       "00010203-0405-0607-0809-0a0b0c0d0e0f, Epoch 2, Time " +
                       UtcTimeText(records[1].timestamp) + "\nRestore to " + ConfPath(sb) + "\n");
  // The whole of standard error: no drive may be reported as skipped.
  EXPECT_EQ(r.err, "Restore config tolva.conf successfully.\n");
  EXPECT_EQ(r.status, 0);
  tvapi::TolvaConfig cfg;
  ASSERT_TRUE(cfg.ParseFromString(ReadFile(ConfPath(sb))));
  EXPECT_TRUE(MessageDifferencer::Equals(cfg, SampleConfig(2)));
  // The checksums are of the backing images, where writes made through the loop devices end up.
  EXPECT_EQ(ImageChecksum(paths[0]), sums[0]);
  EXPECT_EQ(ImageChecksum(paths[1]), sums[1]);
}

}  // namespace
}  // namespace e2e
