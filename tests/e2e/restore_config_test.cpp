// restore config over drives published under the host root: the scan with its "Skip" lines, the
// listing, --auto, the written file, the daemon check and the controller unbinding.
#include <sys/inotify.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

#include <google/protobuf/util/message_differencer.h>

#include "harness.h"
#include "restore_drives.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using google::protobuf::util::MessageDifferencer;

// Leaves 16 MiB in front of the last 64 MiB, the part of the drive that the record needs.
constexpr uint64_t kDriveBytes = 80 * kMiB;

// Fields not set here keep the defaults of RecordFields; tests then spoil single fields of the
// result.
RecordFields FieldsOf(const tvapi::TolvaConfig& cfg, int64_t timestamp = 1700000000) {
  RecordFields s;
  s.config = cfg.SerializeAsString();
  s.timestamp = timestamp;
  return s;
}

// Expected text of one listing row, without a newline so that it can also follow "Automatically
// selected ". The epoch is passed in because `s` holds the configuration only as encoded bytes. A
// timestamp of 0 leaves the time blank, so the row ends in "Time "; negative stamps are still
// printed as times.
std::string Line(size_t index, const std::string& dev, const RecordFields& s, uint64_t epoch) {
  return std::to_string(index) + ": Device " + dev + ", UUID " +
         UuidTextOf(s.uuid_low, s.uuid_high) + ", Epoch " + std::to_string(epoch) + ", Time " +
         (s.timestamp ? UtcTimeText(s.timestamp) : "");
}

// A failed parse is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value.
tvapi::TolvaConfig ReadConf(const Sandbox& sb) {
  tvapi::TolvaConfig cfg;
  EXPECT_TRUE(cfg.ParseFromString(ReadFile(ConfPath(sb))));
  return cfg;
}

// ---------------------------------------------------------------------------------------------
// The scan

TEST(RestoreConfig, EveryBadRecordHasItsSkipLineAndTheScanGoesOn) {
  // One scan meets all the drives, each with its own condition, so the expected output also fixes
  // the order: by number, with nvme2n1 before nvme10n1, and sda last.
  Sandbox sb;
  MakeConfFolder(sb);
  const tvapi::TolvaConfig good = SampleConfig(5);
  const RecordFields good_fields = FieldsOf(good);
  const std::string good_record = EncodeRecord(good_fields);

  RecordFields wrong_magic = good_fields;
  wrong_magic.magic = "TolvaTech Magix";
  RecordFields moved_magic = good_fields;
  // The length is given because the literal starts with a NUL, which would otherwise end it at
  // once. This record is expected in the listing, unlike the one with the misspelt magic.
  moved_magic.magic = std::string("\0TolvaTech Magic", 16);
  // The configuration's CRC is right; the size changed after the header CRC was made.
  RecordFields header_crc = good_fields;
  header_crc.break_header_crc = true;
  RecordFields conf_crc = good_fields;
  // Flipping the top bit guarantees a mismatch, and it puts one of the two numbers at 2^31 or
  // above, so a message that printed them as signed would not match.
  conf_crc.conf_crc = ZlibCrc(good_fields.config) ^ 0x80000000u;
  RecordFields empty;
  empty.timestamp = 1600000000;
  // The CRC-32 of no bytes is 0, so this empty configuration counts as valid and is listed with
  // epoch 0. Its twin below, with 7 stored, is skipped as "0 != 7".
  empty.conf_crc = 0;
  RecordFields empty_bad_crc = empty;
  empty_bad_crc.conf_crc = 7;
  const tvapi::TolvaConfig block = ConfigOfSize(4096, 6);
  const tvapi::TolvaConfig block_and_byte = ConfigOfSize(4097, 7);
  RecordFields too_large = good_fields;
  // The first size that cannot be rounded up to a multiple of 4096 in 32 bits: 4294963201 + 4095
  // is exactly 2^32, which would wrap to 0.
  too_large.conf_size = 4294963201u;
  RecordFields largest = good_fields;
  largest.conf_size = 0xffffffffu;
  RecordFields past_end = good_fields;  // 100 MiB: within 32 bits, beyond the drive
  past_end.conf_size = 100 * kMiB;
  RecordFields junk;
  // In protobuf's encoding each 0xff byte says that another one follows, so the first field tag
  // never ends. The record gets as far as decoding and fails there, not at a CRC.
  junk.config = "\xff\xff\xff\xff\xff\xff";
  RecordFields moved = good_fields;
  // Only the low half of the UUID differs, so the sda row shows that a record's own UUID is
  // printed.
  moved.uuid_low = 0xaabbccddeeff0011ull;

  // The skip line gives the computed CRC first and the stored one second; the stored one is
  // expected to be one higher.
  const uint32_t header_right = HeaderCrcOf(header_crc);

  AddImageDrive(sb, "nvme0n1", kDriveBytes, good_record);
  AddImageDrive(sb, "nvme1n1", kDriveBytes, "");
  AddImageDrive(sb, "nvme2n1", kDriveBytes, EncodeRecord(wrong_magic));
  AddImageDrive(sb, "nvme3n1", kDriveBytes, EncodeRecord(header_crc));
  AddImageDrive(sb, "nvme4n1", kDriveBytes, EncodeRecord(conf_crc));
  AddImageDrive(sb, "nvme5n1", kDriveBytes, EncodeRecord(empty));
  AddImageDrive(sb, "nvme6n1", kDriveBytes, EncodeRecord(FieldsOf(block, 1600000006)));
  AddImageDrive(sb, "nvme7n1", kDriveBytes, EncodeRecord(FieldsOf(block_and_byte, 1600000007)));
  AddImageDrive(sb, "nvme8n1", kDriveBytes, EncodeRecord(too_large));
  AddImageDrive(sb, "nvme9n1", kDriveBytes, EncodeRecord(largest));
  AddImageDrive(sb, "nvme10n1", kDriveBytes, EncodeRecord(past_end));
  AddImageDrive(sb, "nvme11n1", kDriveBytes, EncodeRecord(junk));
  AddImageDrive(sb, "nvme12n1", 60 * kMiB, "");  // shorter than 64 MiB: no place for a record
  // The record itself is good here and on nvme14n1; the block length that sysfs gives, 0 or 8192,
  // is what gets the drive skipped.
  AddImageDrive(sb, "nvme13n1", kDriveBytes, good_record, 512, "0\n");
  AddImageDrive(sb, "nvme14n1", kDriveBytes, good_record, 512, "8192\n");
  AddSysBlock(sb, "nvme15n1");  // no device node
  AddSysBlock(sb, "nvme16n1");
  // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here.
  ASSERT_EQ(::mkfifo((sb.host_root() + "/dev/nvme16n1").c_str(), 0600), 0);
  AddSysBlock(sb, "nvme17n1");
  fs::create_directories(sb.host_root() + "/dev/nvme17n1");
  // A block length that is no power of two moves the record; the one of sysfs is used.
  AddImageDrive(sb, "nvme18n1", 520ull * 163840,
                EncodeRecord(FieldsOf(SampleConfig(8), 1600000008)), 520, "520\n");
  AddImageDrive(sb, "nvme19n1", kDriveBytes, EncodeRecord(moved_magic));
  AddImageDrive(sb, "nvme20n1", kDriveBytes, EncodeRecord(empty_bad_crc));
  AddImageDrive(sb, "nvme21n1", kDriveBytes, good_record);  // a second copy
  AddImageDrive(sb, "sda", kDriveBytes, EncodeRecord(moved));
  // Not drives of the scan, whatever they hold.
  AddImageDrive(sb, "loop0", kDriveBytes, good_record);
  AddImageDrive(sb, "nvme0n1p1", kDriveBytes, good_record);
  AddImageDrive(sb, "md127", kDriveBytes, good_record);

  RunOptions opts;
  opts.timeout_ms = 60000;  // a FIFO in a device's place must not hang the scan
  RunResult r = sb.TolvactlWith({"restore", "config", "--auto"}, opts);
  ASSERT_FALSE(r.timed_out);
  // The configuration begins 4096 bytes into the last 64 MiB of the drive, so 67104768 bytes can
  // be read before the end, out of the 104857600 that the header claims.
  const std::string past_end_read = "end of drive after " + std::to_string(64 * kMiB - 4096) +
                                    " of " + std::to_string(100 * kMiB) + " bytes";
  // Skip lines and the closing success message go to standard error, while the listing and the
  // choice go to standard output. Comparing the whole text also proves that loop0, the partition
  // and md127 are not mentioned.
  EXPECT_EQ(r.err,
            "Skip /dev/nvme1n1: no config found\n"
            "Skip /dev/nvme2n1: no config found\n"
            "Skip /dev/nvme3n1: header CRC mismatch (" +
                std::to_string(header_right) + " != " + std::to_string(header_right + 1) +
                ")\n"
                "Skip /dev/nvme4n1: config CRC mismatch (" +
                std::to_string(ZlibCrc(good_fields.config)) +
                " != " + std::to_string(ZlibCrc(good_fields.config) ^ 0x80000000u) +
                ")\n"
                "Skip /dev/nvme8n1: ReadFile() failed: config size 4294963201 is too large\n"
                "Skip /dev/nvme9n1: ReadFile() failed: config size 4294967295 is too large\n"
                "Skip /dev/nvme10n1: ReadFile() failed: " +
                past_end_read +
                "\n"
                "Skip /dev/nvme11n1: failed to decode config\n"
                "Skip /dev/nvme12n1: SeekFile() failed: invalid argument\n"
                "Skip /dev/nvme13n1: QueryDiskSizeByHandle() reported a block length of 0\n"
                "Skip /dev/nvme14n1: SeekFile() failed: invalid argument\n"
                "Skip /dev/nvme15n1: CreateFile() failed: no such file or directory\n"
                "Skip /dev/nvme16n1: QueryDiskSizeByHandle() failed: not a block device or disk "
                "image\n"
                "Skip /dev/nvme17n1: QueryDiskSizeByHandle() failed: not a block device or disk "
                "image\n"
                "Skip /dev/nvme20n1: config CRC mismatch (0 != 7)\n"
                "Restore config tolva.conf successfully.\n");
  RecordFields block_fields = FieldsOf(block, 1600000006);
  RecordFields block_and_byte_fields = FieldsOf(block_and_byte, 1600000007);
  RecordFields odd_fields = FieldsOf(SampleConfig(8), 1600000008);
  // The index counts accepted records, not drives: nvme5n1 is the sixth drive but has index 1.
  // Four records besides the first carry no newer stamp than its 1700000000, and three of them
  // equal it, yet index 0 is chosen because the first of equals wins.
  EXPECT_EQ(r.out, "Found the following configs:\n" +                     //
                       Line(0, "/dev/nvme0n1", good_fields, 5) + "\n" +   //
                       Line(1, "/dev/nvme5n1", empty, 0) + "\n" +         //
                       Line(2, "/dev/nvme6n1", block_fields, 6) + "\n" +  //
                       Line(3, "/dev/nvme7n1", block_and_byte_fields, 7) + "\n" +
                       Line(4, "/dev/nvme18n1", odd_fields, 8) + "\n" +   //
                       Line(5, "/dev/nvme19n1", moved_magic, 5) + "\n" +  //
                       Line(6, "/dev/nvme21n1", good_fields, 5) + "\n" +  //
                       Line(7, "/dev/sda", moved, 5) + "\n" +             //
                       "Automatically selected " + Line(0, "/dev/nvme0n1", good_fields, 5) + "\n" +
                       "Restore to " + ConfPath(sb) + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(MessageDifferencer::Equals(ReadConf(sb), good));
}

// The sizes come in pairs, a multiple of 4096 and one byte more, where reading in whole blocks
// could drop the last byte or let padding into the decoder. The restored file must therefore match
// byte for byte.
TEST(RestoreConfig, RecordsOfFourKiBAndOneByteMoreDecode) {
  for (size_t size : {4096u, 4097u, 8192u, 8193u}) {
    Sandbox sb;
    MakeConfFolder(sb);
    const tvapi::TolvaConfig cfg = ConfigOfSize(size, 11);
    AddImageDrive(sb, "vda", kDriveBytes, EncodeRecord(FieldsOf(cfg)));
    RunResult r = sb.Tolvactl({"restore", "config", "-a"});
    EXPECT_EQ(r.err, "Restore config tolva.conf successfully.\n") << size;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(ConfPath(sb)), cfg.SerializeAsString()) << size;
  }
}

TEST(RestoreConfig, NoRecordSaysSoAndWritesNothing) {
  Sandbox sb;
  MakeConfFolder(sb);
  AddImageDrive(sb, "nvme0n1", kDriveBytes, "");
  AddImageDrive(sb, "xvda", 10 * kMiB, "");
  // The second form uses shortened command words and --auto; both must behave alike. The 80 MiB
  // drive is read and found to hold no record, while the 10 MiB one already fails at the seek.
  // Finding nothing still exits with 0.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"restore", "config"}, {"re", "conf", "--auto"}}) {
    RunResult r = sb.Tolvactl(args);
    EXPECT_EQ(r.out, "No tolva.conf found\n");
    EXPECT_EQ(r.err,
              "Skip /dev/nvme0n1: no config found\n"
              "Skip /dev/xvda: SeekFile() failed: invalid argument\n");
    EXPECT_EQ(r.status, 0);
  }
  // No drives at all.
  fs::remove_all(sb.host_root() + "/sys/block");
  // The folder is made again because an empty one means no drives, whereas a missing one is an
  // error with status 9.
  fs::create_directories(sb.host_root() + "/sys/block");
  RunResult r = sb.Tolvactl({"restore", "config"});
  EXPECT_EQ(r.out, "No tolva.conf found\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(ConfPath(sb)));
}

// Nothing has added a drive, so the sandbox has no sys/block. This must be told apart from an
// empty folder, which gives "No tolva.conf found" and status 0.
TEST(RestoreConfig, WithoutSysBlockTheDrivesCannotBeEnumerated) {
  Sandbox sb;
  RunResult r = sb.Tolvactl({"restore", "config", "--auto"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Restore config failed: Failed to enumerate devices\n");
  EXPECT_EQ(r.status, 9);
}

// ---------------------------------------------------------------------------------------------
// --auto

TEST(RestoreConfig, AutoTakesTheNewestFirstOfEqualsAndIndexZeroWithoutStamps) {
  struct Case {
    std::vector<int64_t> stamps;
    size_t chosen;
  };
  // With 100, 300, 300, 200 the first 300 wins, index 1. With -5, 0, -1 no stamp is above zero, so
  // index 0 is taken although 0 is greater than -5. With 0, -1, 7 the single positive stamp wins,
  // index 2.
  const Case cases[] = {
      {{100, 300, 300, 200}, 1},     {{-5, 0, -1}, 0}, {{0, -1, 7}, 2}, {{0, 0}, 0},
      {{1700000000, 1700000001}, 1},
  };
  // The cases run side by side, each in its own sandbox.
  struct Run {
    // Held by pointer so that the sandbox stays at the same address when the Run is moved into the
    // vector; the running task keeps that raw address.
    std::unique_ptr<Sandbox> sb;
    std::string listing;
    std::vector<RecordFields> records;
    // Declared after `sb` and so destroyed before it: the destructor of a future from std::async
    // waits for its task, which keeps the sandbox alive until the command has ended.
    std::future<RunResult> result;
  };
  std::vector<Run> runs;
  for (const Case& c : cases) {
    Run run{std::make_unique<Sandbox>(), "Found the following configs:\n", {}, {}};
    MakeConfFolder(*run.sb);
    for (size_t i = 0; i < c.stamps.size(); ++i) {
      // Each drive gets a configuration with its own epoch, i + 1, so the restored file reveals
      // which record was really used and not just which one was announced.
      RecordFields s = FieldsOf(SampleConfig(i + 1), c.stamps[i]);
      AddImageDrive(*run.sb, "nvme" + std::to_string(i) + "n1", kDriveBytes, EncodeRecord(s));
      run.listing += Line(i, "/dev/nvme" + std::to_string(i) + "n1", s, i + 1) + "\n";
      run.records.push_back(s);
    }
    run.result = std::async(std::launch::async, [sb = run.sb.get()] {
      return sb->Tolvactl({"restore", "config", "--auto"});
    });
    runs.push_back(std::move(run));
  }
  for (size_t k = 0; k < runs.size(); ++k) {
    const size_t chosen = cases[k].chosen;
    Run& run = runs[k];
    RunResult r = run.result.get();
    const std::string dev = "/dev/nvme" + std::to_string(chosen) + "n1";
    EXPECT_EQ(r.out, run.listing + "Automatically selected " +
                         Line(chosen, dev, run.records[chosen], chosen + 1) + "\nRestore to " +
                         ConfPath(*run.sb) + "\n")
        << chosen;
    EXPECT_EQ(r.err, "Restore config tolva.conf successfully.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(MessageDifferencer::Equals(ReadConf(*run.sb), SampleConfig(chosen + 1)));
  }
}

// ---------------------------------------------------------------------------------------------
// The written file

TEST(RestoreConfig, FileIsAFreshEncodingThatKeepsUnknownFields) {
  Sandbox sb;
  MakeConfFolder(sb);
  // Field 103 (unknown here) after the known ones; the map entry with key 2 before key 1.
  tvapi::TolvaConfig cfg = SampleConfig(4);
  // The appended bytes are one encoded field: the tag is 103 * 8 + 0 = 824, which as a varint is
  // b8 06, and 2a is the value 42. Parsing has to keep it and encoding has to write it back for
  // the comparison below to hold.
  std::string bytes = cfg.SerializeAsString() + std::string("\xb8\x06\x2a", 3);
  RecordFields s;
  s.config = bytes;
  AddImageDrive(sb, "nvme0n1", kDriveBytes, EncodeRecord(s));
  { std::ofstream(ConfPath(sb)) << "damaged"; }
  ::chmod(ConfPath(sb).c_str(), 0600);
  RunResult r = sb.Tolvactl({"restore", "config", "--auto"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(ConfPath(sb)), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(ConfPath(sb).c_str(), &st), 0);
  // The damaged file had mode 0600, so 0644 shows that the mode is set anew and not taken over
  // from the file being replaced. The mask 07777 covers the set-id and sticky bits as well.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // Nothing of the replacement is left beside it.
  EXPECT_EQ(
      std::distance(fs::directory_iterator(sb.product_root() + "/conf"), fs::directory_iterator()),
      1);
}

TEST(RestoreConfig, ConfigurationWithSedKeysIsReadableByItsOwnerOnly) {
  Sandbox sb;
  MakeConfFolder(sb);
  tvapi::TolvaConfig cfg = SampleConfig(4);
  (*(*cfg.mutable_sed_conf()->mutable_key_map())["nqn.x"].mutable_range_key())[0] = "secret-key";
  AddImageDrive(sb, "nvme0n1", kDriveBytes, EncodeRecord(FieldsOf(cfg)));
  RunResult r = sb.Tolvactl({"restore", "config", "--auto"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The key belongs in the file alone; neither output stream may show it.
  EXPECT_EQ(r.out.find("secret-key"), std::string::npos);
  EXPECT_EQ(r.err.find("secret-key"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(ConfPath(sb).c_str(), &st), 0);
  // The mode follows the content: a configuration without such keys is written with 0644.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(MessageDifferencer::Equals(ReadConf(sb), cfg));
}

TEST(RestoreConfig, WriteFailuresAreReportedAndNothingIsMade) {
  Sandbox sb;
  // MakeConfFolder is left out on purpose, so the first restore finds a good record but has no
  // folder to write into.
  AddImageDrive(sb, "nvme0n1", kDriveBytes, EncodeRecord(FieldsOf(SampleConfig(1))));
  const std::string conf_dir = sb.product_root() + "/conf";
  // The folder is the product's: it is not made.
  RunResult r = sb.Tolvactl({"restore", "config", "--auto"});
  EXPECT_EQ(r.err, "Restore config failed: Failed to export tolva config, err = open " + conf_dir +
                       ": no such file or directory\n");
  EXPECT_EQ(r.status, 9);
  // The target is announced before the write is tried, so this line appears even when the restore
  // fails.
  EXPECT_TRUE(r.out.find("Restore to " + ConfPath(sb) + "\n") != std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(conf_dir));

  // A folder in the file's place is left as it is.
  fs::create_directories(ConfPath(sb));
  r = sb.Tolvactl({"restore", "config", "--auto"});
  // With the folder present the failure moves on from "open" on the folder to "write" on the
  // file's path.
  EXPECT_EQ(r.err, "Restore config failed: Failed to export tolva config, err = write " +
                       ConfPath(sb) + ": not a regular file\n");
  EXPECT_EQ(r.status, 9);
  EXPECT_TRUE(fs::is_directory(ConfPath(sb)));
}

TEST(RestoreConfig, LinkInTheFilesPlaceIsReplacedNotWrittenThrough) {
  Sandbox sb;
  MakeConfFolder(sb);
  AddImageDrive(sb, "nvme0n1", kDriveBytes, EncodeRecord(FieldsOf(SampleConfig(1))));
  const std::string elsewhere = sb.dir() + "/elsewhere";
  { std::ofstream(elsewhere) << "keep"; }
  // Writing through the link would change the file it points to. The checks below want that file
  // untouched and the link itself gone, with a file of its own in that place.
  fs::create_symlink(elsewhere, ConfPath(sb));
  RunResult r = sb.Tolvactl({"restore", "config", "--auto"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(elsewhere), "keep");
  EXPECT_FALSE(fs::is_symlink(ConfPath(sb)));
  EXPECT_TRUE(MessageDifferencer::Equals(ReadConf(sb), SampleConfig(1)));
}

// ---------------------------------------------------------------------------------------------
// Before the scan

TEST(RestoreConfig, AnyArgumentIsASyntaxErrorBeforeTheDaemonIsAsked) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1"});  // even with the daemon running
  RunResult r = sb.Tolvactl({"restore", "config", "extra"});
  EXPECT_EQ(r.out, "");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the usage text open. Status 3 instead of 9 shows that the arguments were
  // judged before the running daemon was.
  EXPECT_EQ(r.err.rfind("Restore config failed: Requires no argument\nUsage:\n", 0), 0u) << r.err;
  EXPECT_EQ(r.status, 3);
}

TEST(RestoreConfig, RefusedWhileTheDaemonAnswersBeforeAnyDriveIsOpened) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "2"});
  ASSERT_EQ(sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "-q"}).status, 0);
  MakeConfFolder(sb);
  const std::string conf_before = ReadFile(ConfPath(sb));
  // The watches start after the daemon and the create command have done their work, so that what
  // those did in the folders is not counted against the restore.
  FolderWatch dev(sb.host_root() + "/dev");
  FolderWatch block(sb.host_root() + "/sys/block");
  RunResult r = sb.Tolvactl({"restore", "config", "--auto"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Restore config failed: Please stop the tolva service before restoring the config, "
            "and restart the tolva service after restored the config.\n");
  EXPECT_EQ(r.status, 9);
  EXPECT_TRUE(dev.Take().empty()) << "a drive was opened";
  EXPECT_TRUE(block.Take().empty()) << "the drives were listed";
  // The refusal must leave the configuration exactly as it was, whether or not it held anything.
  EXPECT_EQ(ReadFile(ConfPath(sb)), conf_before);
}

TEST(RestoreConfig, ControllersOnTheProductsDriverAreMovedFirst) {
  Sandbox sb;
  MakeConfFolder(sb);
  const RecordFields s = FieldsOf(SampleConfig(2));
  AddImageDrive(sb, "nvme0n1", kDriveBytes, EncodeRecord(s));
  const std::string root = sb.host_root();
  // Builds one PCI controller as sysfs presents it: the device folder, a link to it under
  // bus/pci/devices, and a `driver` link to the driver it is bound to. The links are relative,
  // three levels up to sys, so they stay inside the host root. Without `with_override` the device
  // lacks the driver_override file, which makes moving it fail.
  auto device = [&](const std::string& addr, const std::string& driver, bool with_override) {
    const std::string dev = root + "/sys/devices/pci0000:00/" + addr;
    fs::create_directories(dev);
    // "(null)" is what the kernel shows in this file while no override is set.
    if (with_override) std::ofstream(dev + "/driver_override") << "(null)\n";
    fs::create_directories(root + "/sys/bus/pci/devices");
    fs::create_symlink("../../../devices/pci0000:00/" + addr,
                       root + "/sys/bus/pci/devices/" + addr);
    fs::create_directories(root + "/sys/bus/pci/drivers/" + driver);
    std::ofstream(root + "/sys/bus/pci/drivers/" + driver + "/unbind");
    fs::create_symlink("../../../bus/pci/drivers/" + driver, dev + "/driver");
  };
  // The folder has to exist first, because opening a stream creates a file but not its parents.
  fs::create_directories(root + "/sys/bus/pci");
  std::ofstream(root + "/sys/bus/pci/drivers_probe");
  device("0000:3b:00.0", "nvme", true);
  // None on the product's driver: nothing printed, nothing changed.
  RunResult r = sb.Tolvactl({"restore", "config", "--auto"});
  // The listing must be the very start of the output, so no "Moving" line can have come before it.
  EXPECT_EQ(r.out.rfind("Found the following configs:\n", 0), 0u) << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFile(root + "/sys/devices/pci0000:00/0000:3b:00.0/driver_override"), "(null)\n");

  // One that cannot be moved: the failure is printed and the scan goes on.
  device("0000:5e:00.0", "tolva_nvme", false);
  r = sb.Tolvactl({"restore", "config", "--auto"});
  // The failed move is reported on standard output ahead of the listing, and it affects neither
  // the restore nor the exit status. The controller on nvme is not mentioned.
  EXPECT_EQ(r.out,
            "Moving 0000:5e:00.0 to driver nvme failed at driver_override, err=open " + root +
                "/sys/bus/pci/devices/0000:5e:00.0/driver_override: no such file or directory\n"
                "Found the following configs:\n" +
                Line(0, "/dev/nvme0n1", s, 2) + "\nAutomatically selected " +
                Line(0, "/dev/nvme0n1", s, 2) + "\nRestore to " + ConfPath(sb) + "\n");
  EXPECT_EQ(r.err, "Restore config tolva.conf successfully.\n");
  EXPECT_EQ(r.status, 0);
  // Still empty: the move stopped at driver_override, before anything was written to unbind, so
  // the controller was not detached from its driver.
  EXPECT_EQ(ReadFile(root + "/sys/bus/pci/drivers/tolva_nvme/unbind"), "");
}

}  // namespace
}  // namespace e2e
