// update mount_dependency against a host root of its own: /etc/fstab, device links, sysfs, the
// drop-ins under /etc/systemd/system, and dmsetup and systemctl stand-ins first on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The tests compare drop-ins with this text byte for byte. One extra newline at the end already
// makes a file that the tool doesn't count as its own when it removes drop-ins.
const std::string kDropIn = "[Unit]\nBindsTo=tolva.service\nAfter=tolva.service\n";
const std::string kUnits = "/etc/systemd/system";
const std::string kCmd = "Update mount dependency";

// A sandbox with the daemon up and the stand-ins of the mount fixtures first on PATH.
class MountDependencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path fixtures = TV_MOUNT_FIXTURES;
    fs::copy(fixtures / "bin", sb_.dir() + "/bin", fs::copy_options::recursive);
    sb_.env()["PATH"] = sb_.dir() + "/bin:/usr/bin:/bin";
    fs::create_directories(Host(kUnits));
    sb_.StartDaemon();
  }

  // Plain concatenation, so the path has to start with a slash.
  std::string Host(const std::string& path) const { return sb_.host_root() + path; }
  // Replaces a file that already exists and makes missing parent folders. The temporary stream
  // closes at the end of the statement, so the content is in place before the next command runs.
  // Binary mode and the string's own length let NUL bytes through.
  void Write(const std::string& path, const std::string& content) const {
    fs::create_directories(fs::path(Host(path)).parent_path());
    std::ofstream(Host(path), std::ios::binary) << content;
  }
  // The target is stored as given, without the host root in front. An absolute target therefore
  // reads as the host itself would see it, and whoever follows the link has to apply the root
  // again. Throws if the path already exists.
  void Link(const std::string& target, const std::string& path) const {
    fs::create_directories(fs::path(Host(path)).parent_path());
    fs::create_symlink(target, Host(path));
  }
  std::string Read(const std::string& path) const { return ReadFile(Host(path)); }
  // lstat does not follow links, so a dangling link counts as existing.
  bool Exists(const std::string& path) const {
    struct stat st {};
    return ::lstat(Host(path).c_str(), &st) == 0;
  }
  std::vector<std::string> Lines(const std::string& path) const {
    std::vector<std::string> lines;
    std::istringstream in(Read(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Takes the unit name already escaped and without its suffix: "mnt-old" gives
  // /etc/systemd/system/mnt-old.mount.d/override.conf, and "-" is the unit of the root mount.
  static std::string DropIn(const std::string& unit) {
    return kUnits + "/" + unit + ".mount.d/override.conf";
  }

  // Every file under /etc/systemd/system with its content, by path relative to it.
  std::map<std::string, std::string> UnitFiles() const {
    std::map<std::string, std::string> files;
    // Folders are walked but not recorded, so an empty mount.d folder left behind does not show in
    // the result. Tests that care about the folder check it with Exists.
    for (const auto& e : fs::recursive_directory_iterator(Host(kUnits))) {
      if (e.is_regular_file()) {
        files[fs::relative(e.path(), Host(kUnits)).string()] = ReadFile(e.path().string());
      }
    }
    return files;
  }

  // Devices: tvd0n1 to tvd3n1 (virtual drives), nvme0n1 and its partitions, and device-mapper
  // devices dm-2 (a stripe cache over tvd2n1, major:minor 259:3) and dm-4 (a linear target).
  void MakeDevices() const {
    // Empty regular files take the place of the device nodes, so no real block device is needed.
    for (const char* d :
         {"tvd0n1", "tvd1n1", "tvd2n1", "tvd3n1", "nvme0n1p1", "nvme0n1p2", "dm-2", "dm-4"}) {
      Write(std::string("/dev/") + d, "");
    }
    // Relative targets count from the link's own folder: from /dev/disk/by-uuid, two levels up is
    // /dev, so this one ends at /dev/nvme0n1p2.
    Link("../../nvme0n1p2", "/dev/disk/by-uuid/0a1b-root");
    Link("../../tvd0n1", "/dev/disk/by-uuid/5f6e-data");
    // A chain of two links, the first absolute and the second relative: by-uuid/7c8d-cache leads
    // to /dev/mapper/vg-cache, and that to /dev/dm-2. Resolving a single step would not reach the
    // dm device.
    Link("/dev/mapper/vg-cache", "/dev/disk/by-uuid/7c8d-cache");
    Link("../dm-2", "/dev/mapper/vg-cache");
    Link("../../dm-4", "/dev/disk/by-uuid/9e0f-linear");
    // Nothing is created at /dev/gone, so this UUID resolves to no device.
    Link("../../gone", "/dev/disk/by-uuid/dead-beef");
    // Maps a major:minor pair back to a drive name: 259:3 links to a folder whose last component
    // is tvd2n1. The dmsetup tables name their devices by such pairs, so this link is what
    // connects dm-2 to a virtual drive.
    fs::create_directories(Host("/sys/devices/virtual/block/tvd2n1"));
    Link("../../devices/virtual/block/tvd2n1", "/sys/dev/block/259:3");
    // Both tables refer to 259:3, the same virtual drive, and differ in the target type. The mount
    // on dm-2 is expected to be bound and the one on dm-4 is not, so finding a virtual drive
    // underneath is not enough to qualify.
    Write("/.dmsetup/dm-2.table", "0 2097152 stripecache 253:1 259:3 4096\n");
    Write("/.dmsetup/dm-4.table", "0 2097152 linear 259:3 0\n");
  }

  // GoogleTest builds a new fixture object for each test, so every test gets a host root, a daemon
  // and call records of its own.
  Sandbox sb_;
};

// Five rows qualify: /data, /mnt/my-data twice, /srv/db/wal and the vault. The others sit on an
// NVMe partition, a linear target, a missing device, a label or tmpfs. Two qualifying rows are
// indented, one with spaces and one with a tab, and comments and a blank line have to be passed
// over. The doubled backslash puts the four characters \040, fstab's escape for a space, into the
// file.
const std::string kFstab =
    "# /etc/fstab: static file system information.\n"
    "#\n"
    "UUID=0a1b-root  /            ext4  errors=remount-ro 0 1\n"
    "\n"
    "   UUID=5f6e-data  /data  xfs  defaults  0  2\n"
    "/dev/tvd1n1 /mnt/my-data ext4 defaults,nofail 0 0\n"
    "\t/dev/disk/by-uuid/7c8d-cache /srv/db/wal xfs defaults 0 0\n"
    "UUID=9e0f-linear /srv/linear ext4 defaults 0 0\n"
    "UUID=dead-beef /mnt/gone ext4 defaults,nofail 0 0\n"
    "LABEL=backup /backup ext4 defaults 0 0\n"
    "/dev/nvme0n1p1 /boot/efi vfat umask=0077 0 1\n"
    "tmpfs /run/user tmpfs defaults 0 0\n"
    "/dev/tvd3n1 /mnt/my\\040vault ext4 defaults 0 0\n"
    "/dev/tvd1n1 /mnt/my-data ext4 defaults 0 0\n";

// The report follows the order of the table, with one line per qualifying row, so /mnt/my-data
// appears twice. Mount points are printed as the table spells them, with \040 left undecoded. kCmd
// has to be defined above this line, since namespace-scope strings in one file are initialised in
// order of definition.
const std::string kAddedAll = kCmd + " Added mount point: /data successfully.\n" + kCmd +
                              " Added mount point: /mnt/my-data successfully.\n" + kCmd +
                              " Added mount point: /srv/db/wal successfully.\n" + kCmd +
                              " Added mount point: /mnt/my\\040vault successfully.\n" + kCmd +
                              " Added mount point: /mnt/my-data successfully.\n";

TEST_F(MountDependencyTest, BindsMountsOnVirtualDrivesAndARepeatChangesNothing) {
  MakeDevices();
  Write("/etc/fstab", kFstab);

  RunResult r = sb_.Tolvactl({"update", "mount_dependency"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kCmd + " successfully.\n" + kAddedAll);
  EXPECT_EQ(r.status, 0);

  // Unit names follow systemd's path escaping: the leading slash goes, inner slashes become "-",
  // and a "-" or a space within a name becomes \x2d or \x20. So /mnt/my-data gives mnt-my\x2ddata,
  // and my\040vault is decoded to a space first and then gives my\x20vault. Five reported rows
  // make four files because the repeated mount point shares one.
  const std::map<std::string, std::string> want = {
      {"data.mount.d/override.conf", kDropIn},
      {"mnt-my\\x2ddata.mount.d/override.conf", kDropIn},
      {"mnt-my\\x20vault.mount.d/override.conf", kDropIn},
      {"srv-db-wal.mount.d/override.conf", kDropIn},
  };
  EXPECT_EQ(UnitFiles(), want);
  struct stat st {};
  for (const auto& [file, content] : want) {
    ASSERT_EQ(::lstat(Host(kUnits + "/" + file).c_str(), &st), 0);
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type.
    // The mode is checked exactly, for the file here and for its folder below.
    EXPECT_EQ(st.st_mode & 07777, 0644u) << file;
    ASSERT_EQ(::lstat(fs::path(Host(kUnits + "/" + file)).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u) << file;
  }
  // dmsetup is asked about device-mapper devices only; the reload sees every drop-in in place.
  EXPECT_EQ(Lines("/.dmsetup/calls"),
            (std::vector<std::string>{"table /dev/dm-2", "table /dev/dm-4"}));
  // The first entry holds the arguments of the call, the others the drop-ins found at that moment.
  // They are in byte order, so \x20 comes before \x2d ("0" sorts before "d").
  const std::vector<std::string> reload = {
      "daemon-reload",
      "./data.mount.d/override.conf",
      "./mnt-my\\x20vault.mount.d/override.conf",
      "./mnt-my\\x2ddata.mount.d/override.conf",
      "./srv-db-wal.mount.d/override.conf",
  };
  EXPECT_EQ(Lines("/.systemctl/calls"), reload);

  // Once more: the same report, and the drop-ins are the same files.
  ASSERT_EQ(::lstat(Host(DropIn("data")).c_str(), &st), 0);
  // Inode and modification time catch different kinds of rewrite: replacing the file by a rename
  // changes the inode, while writing the same bytes in place keeps it but moves the time.
  const ino_t inode = st.st_ino;
  const auto mtime = st.st_mtim;
  r = sb_.Tolvactl({"update", "mount_dependency"});
  EXPECT_EQ(r.err, kCmd + " successfully.\n" + kAddedAll);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(UnitFiles(), want);
  ASSERT_EQ(::lstat(Host(DropIn("data")).c_str(), &st), 0);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mtim.tv_nsec, mtime.tv_nsec);
  EXPECT_EQ(st.st_mtim.tv_sec, mtime.tv_sec);

  // With JSON output the lines per mount point leave standard error and become lists on standard
  // output; just the summary line stays.
  r = sb_.Tolvactl({"update", "mount_dependency", "--format", "json"});
  EXPECT_EQ(r.err, kCmd + " successfully.\n");
  // The four backslashes in the literal are two in the output, which is JSON for one: a parser
  // gets back /mnt/my\040vault as the table has it. The repeated mount point is listed twice here
  // too.
  EXPECT_EQ(r.out,
            "{\n"
            "    \"ErrorCode\": 0,\n"
            "    \"ErrorMessage\": \"\",\n"
            "    \"Result\": {\n"
            "        \"DependedMountPoints\": [\n"
            "            \"/data\",\n"
            "            \"/mnt/my-data\",\n"
            "            \"/srv/db/wal\",\n"
            "            \"/mnt/my\\\\040vault\",\n"
            "            \"/mnt/my-data\"\n"
            "        ],\n"
            "        \"RemovedDependencies\": null\n"
            "    }\n"
            "}\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(MountDependencyTest, RemovesOnlyItsOwnDropInsOfMountPointsThatNoLongerQualify) {
  MakeDevices();
  Write("/etc/fstab",
        "UUID=5f6e-data /data xfs defaults 0 0\n/dev/tvd1n1 /mnt/my-data ext4 defaults 0 0\n");
  // One newline more than the tool's own text, which is enough to make a file count as someone
  // else's. Under mnt-blank, which the table does not name, it has to survive; under data, which
  // the table does name, it is overwritten with kDropIn.
  const std::string blank = kDropIn + "\n";
  const std::string foreign = "[Unit]\nAfter=network-online.target\n";
  Write(DropIn("mnt-old"), kDropIn);
  Write(DropIn("mnt-keep"), kDropIn);
  // A second file in the same folder: override.conf is removed, but the folder has to stay because
  // it is not empty.
  Write(kUnits + "/mnt-keep.mount.d/10-limits.conf", "[Mount]\nTimeoutSec=30\n");
  Write(DropIn("mnt-blank"), blank);
  Write(DropIn("data"), blank);
  Write(DropIn("srv-foreign"), foreign);
  // The drop-in that the simpler naming gave /mnt/my-data binds a unit that does not exist.
  Write(DropIn("mnt-my-data"), kDropIn);
  // The drop-in of the root mount. Its unit name is the lone "-", which has to turn back into "/"
  // in the report.
  Write(DropIn("-"), kDropIn);

  RunResult r = sb_.Tolvactl({"update", "mount_dependency"});
  EXPECT_EQ(r.out, "");
  // Additions come first, in table order, then removals sorted by path. Removed paths are derived
  // from unit names, where each plain "-" reads as a slash: mnt-my-data is reported as
  // /mnt/my/data, although the live mount is /mnt/my-data.
  EXPECT_EQ(r.err, kCmd + " successfully.\n" +                                        //
                       kCmd + " Added mount point: /data successfully.\n" +           //
                       kCmd + " Added mount point: /mnt/my-data successfully.\n" +    //
                       kCmd + " Removed mount point: / successfully.\n" +             //
                       kCmd + " Removed mount point: /mnt/keep successfully.\n" +     //
                       kCmd + " Removed mount point: /mnt/my/data successfully.\n" +  //
                       kCmd + " Removed mount point: /mnt/old successfully.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(UnitFiles(), (std::map<std::string, std::string>{
                             {"data.mount.d/override.conf", kDropIn},
                             {"mnt-blank.mount.d/override.conf", blank},
                             {"mnt-keep.mount.d/10-limits.conf", "[Mount]\nTimeoutSec=30\n"},
                             {"mnt-my\\x2ddata.mount.d/override.conf", kDropIn},
                             {"srv-foreign.mount.d/override.conf", foreign},
                         }));
  // A folder emptied by the removal goes as well. The comparison of UnitFiles cannot show this,
  // since it leaves out folders.
  EXPECT_FALSE(Exists(kUnits + "/mnt-old.mount.d"));
  EXPECT_FALSE(Exists(kUnits + "/mnt-my-data.mount.d"));
  EXPECT_FALSE(Exists(kUnits + "/-.mount.d"));
  EXPECT_TRUE(Exists(kUnits + "/mnt-keep.mount.d"));

  // Nothing is left to remove.
  r = sb_.Tolvactl({"update", "mount_dependency"});
  EXPECT_EQ(r.err, kCmd + " successfully.\n" + kCmd + " Added mount point: /data successfully.\n" +
                       kCmd + " Added mount point: /mnt/my-data successfully.\n");
  EXPECT_EQ(r.status, 0);
}

TEST_F(MountDependencyTest, JsonListsAreNullWhenEmpty) {
  MakeDevices();
  // The only row is on an NVMe partition, so nothing qualifies and the list of mount points is
  // null, not an empty array.
  Write("/etc/fstab", "/dev/nvme0n1p1 /boot/efi vfat umask=0077 0 1\n");
  Write(DropIn("mnt-old"), kDropIn);
  RunResult r = sb_.Tolvactl({"update", "mount_dependency", "--format", "json"});
  EXPECT_EQ(r.err, kCmd + " successfully.\n");
  EXPECT_EQ(r.out,
            "{\n"
            "    \"ErrorCode\": 0,\n"
            "    \"ErrorMessage\": \"\",\n"
            "    \"Result\": {\n"
            "        \"DependedMountPoints\": null,\n"
            "        \"RemovedDependencies\": [\n"
            "            \"/mnt/old\"\n"
            "        ]\n"
            "    }\n"
            "}\n");
  EXPECT_EQ(r.status, 0);

  // The first run took away the only drop-in, so now both lists are null.
  r = sb_.Tolvactl({"update", "mount_dependency", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n"
            "    \"ErrorCode\": 0,\n"
            "    \"ErrorMessage\": \"\",\n"
            "    \"Result\": {\n"
            "        \"DependedMountPoints\": null,\n"
            "        \"RemovedDependencies\": null\n"
            "    }\n"
            "}\n");
}

TEST_F(MountDependencyTest, ArgumentsAndBadTablesFailBeforeAnythingChanges) {
  MakeDevices();
  // No table below names /mnt/old, so a run that got as far as updating would remove this drop-in.
  // The check after the loop relies on that, and one sandbox can serve all cases because none may
  // change anything.
  Write(DropIn("mnt-old"), kDropIn);
  struct Case {
    std::string fstab;  // empty: no /etc/fstab
    std::vector<std::string> args;
    std::string message;
    int status;
    // The default lets the other cases leave the field out.
    uintmax_t size = 0;  // above 0: the table is made this long (the rest reads as NUL bytes)
  };
  const std::string good = "/dev/tvd0n1 /data ext4 defaults 0 0\n";
  const std::vector<Case> cases = {
      {good, {"extra"}, "Requires no argument", 3},
      {"", {}, "open " + Host("/etc/fstab") + ": no such file or directory", 2},
      {good + "# comment\n\n/dev/tvd1n1 /x ext4\n",
       {},
       "Syntax error at line 4: too few fields (3), at least 4 are expected",
       2},
      {good + "/dev/tvd1n1 /x ext4 defaults one 0\n",
       {},
       "Syntax error at line 2: one is not a number",
       2},
      {"/dev/tvd1n1 /x ext4 defaults 0 2x\n", {}, "Syntax error at line 1: 2x it not a number", 2},
      // A table too large to be one is refused before it is read.
      {good,
       {},
       "read " + Host("/etc/fstab") + ": file too large (more than 16 MiB)",
       2,
       (16u << 20) + 1},
  };
  for (const Case& c : cases) {
    // Each case starts without a table. Removing a file that is not there is no error, which
    // covers the first pass and the one after the case with no table.
    fs::remove(Host("/etc/fstab"));
    if (!c.fstab.empty()) Write("/etc/fstab", c.fstab);
    // Has to follow the write, since resizing needs an existing file.
    if (c.size) fs::resize_file(Host("/etc/fstab"), c.size);
    std::vector<std::string> args = {"update", "mount_dependency"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = sb_.Tolvactl(args);
    EXPECT_EQ(r.out, "");
    // Cuts off the usage text if there is any. When find returns npos, substr yields the whole
    // string, so the same comparison works for both kinds of failure. Usage is expected for status
    // 3, the argument error, and for no other.
    EXPECT_EQ(r.err.substr(0, r.err.find("Usage:")), kCmd + " failed: " + c.message + "\n");
    EXPECT_EQ(r.err.find("Usage:") != std::string::npos, c.status == 3) << r.err;
    EXPECT_EQ(r.status, c.status) << c.message;
  }
  EXPECT_EQ(UnitFiles(),
            (std::map<std::string, std::string>{{"mnt-old.mount.d/override.conf", kDropIn}}));
  EXPECT_FALSE(Exists("/.systemctl/calls"));
  EXPECT_FALSE(Exists("/.dmsetup/calls"));
}

TEST_F(MountDependencyTest, WithTheDaemonDownNothingIsTouched) {
  MakeDevices();
  Write("/etc/fstab", "/dev/tvd0n1 /data ext4 defaults 0 0\n");
  // The run with the superfluous argument has to fail in the same way, with status 9 and not the 3
  // of an argument error: the service check comes before the argument check.
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"extra"}}) {
    std::vector<std::string> args = {"update", "mount_dependency"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--daemon-port", "1"});
    RunResult r = sb_.TolvactlRaw(args);
    EXPECT_EQ(r.err, kCmd + " failed: TOLVA service is not running\n");
    EXPECT_EQ(r.status, 9);
  }
  EXPECT_TRUE(UnitFiles().empty());
  EXPECT_FALSE(Exists("/.systemctl/calls"));
}

TEST_F(MountDependencyTest, AFailedReloadIsTheErrorAndTheDropInsStay) {
  MakeDevices();
  Write("/etc/fstab", "/dev/tvd0n1 /data ext4 defaults 0 0\n");
  Write(DropIn("mnt-old"), kDropIn);
  Write("/.systemctl/fail", "Failed to reload daemon: Access denied\n");
  RunResult r = sb_.Tolvactl({"update", "mount_dependency"});
  EXPECT_EQ(r.out, "");
  // The failed reload is the headline, yet the changes made before it are still reported and not
  // rolled back: /data is bound and /mnt/old is gone.
  EXPECT_EQ(r.err, kCmd + " failed: exit status 1\n" + kCmd +
                       " Added mount point: /data successfully.\n" + kCmd +
                       " Removed mount point: /mnt/old successfully.\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(UnitFiles(),
            (std::map<std::string, std::string>{{"data.mount.d/override.conf", kDropIn}}));

  // The drop-in is already in place and nothing is left to remove, but the run fails again. So the
  // reload is attempted even when no file changes, and a repeat makes up for a reload that failed
  // earlier.
  r = sb_.Tolvactl({"update", "mount_dependency", "--format", "json"});
  EXPECT_EQ(r.err, kCmd + " failed: exit status 1\n");
  EXPECT_EQ(r.out,
            "{\n"
            "    \"ErrorCode\": 2,\n"
            "    \"ErrorMessage\": \"exit status 1\",\n"
            "    \"Result\": {\n"
            "        \"DependedMountPoints\": [\n"
            "            \"/data\"\n"
            "        ],\n"
            "        \"RemovedDependencies\": null\n"
            "    }\n"
            "}\n");
  EXPECT_EQ(r.status, 2);

  // Without systemctl on PATH.
  fs::create_directories(sb_.dir() + "/only-dmsetup");
  fs::copy(sb_.dir() + "/bin/dmsetup", sb_.dir() + "/only-dmsetup/dmsetup");
  // This folder is the whole PATH, so the system's own systemctl cannot be found either.
  sb_.env()["PATH"] = sb_.dir() + "/only-dmsetup";
  r = sb_.Tolvactl({"update", "mount_dependency"});
  EXPECT_EQ(r.err, kCmd + " failed: fork/exec systemctl: no such file or directory\n" + kCmd +
                       " Added mount point: /data successfully.\n");
  EXPECT_EQ(r.status, 2);
}

TEST_F(MountDependencyTest, AMountPointWhoseDropInIsNotWrittenIsReportedFailed) {
  MakeDevices();
  // The failing rows stand between two good ones, which shows that a failure does not stop the
  // rows after it.
  Write("/etc/fstab",
        "/dev/tvd0n1 /data ext4 defaults 0 0\n"
        "/dev/tvd1n1 /mnt/fail ext4 defaults 0 0\n"
        "/dev/tvd2n1 /mnt/../odd ext4 defaults 0 0\n"
        "/dev/tvd3n1 /srv/ok ext4 defaults 0 0\n");
  // A file where the drop-in folder belongs.
  Write(kUnits + "/mnt-fail.mount.d", "not a folder\n");
  RunResult r = sb_.Tolvactl({"update", "mount_dependency"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kCmd + " failed: Failed to update some mount dependencies.\n" + kCmd +
                       " Added mount point: /data successfully.\n" + kCmd +
                       " Added mount point: /mnt/fail failed: open " + Host(kUnits) +
                       "/mnt-fail.mount.d: not a directory\n" + kCmd +
                       " Added mount point: /mnt/../odd failed: /mnt/../odd is not a normalized "
                       "path\n" +
                       kCmd + " Added mount point: /srv/ok successfully.\n");
  // An exit status keeps the low eight bits: 1001 is 3 * 256 + 233, so the shell sees 233. The
  // JSON below carries the full 1001.
  EXPECT_EQ(r.status, 1001 & 0xff);
  EXPECT_EQ(Read(DropIn("data")), kDropIn);
  EXPECT_EQ(Read(DropIn("srv-ok")), kDropIn);
  EXPECT_EQ(Read(kUnits + "/mnt-fail.mount.d"), "not a folder\n");
  // The reload still runs for the drop-ins that were written.
  EXPECT_EQ(Lines("/.systemctl/calls"),
            (std::vector<std::string>{"daemon-reload", "./data.mount.d/override.conf",
                                      "./srv-ok.mount.d/override.conf"}));

  // The JSON lists name just the mount points that succeeded; the two failed ones show only
  // through the error code and message.
  r = sb_.Tolvactl({"update", "mount_dependency", "--format", "json"});
  EXPECT_EQ(r.err, kCmd + " failed: Failed to update some mount dependencies.\n");
  EXPECT_EQ(r.out,
            "{\n"
            "    \"ErrorCode\": 1001,\n"
            "    \"ErrorMessage\": \"Failed to update some mount dependencies.\",\n"
            "    \"Result\": {\n"
            "        \"DependedMountPoints\": [\n"
            "            \"/data\",\n"
            "            \"/srv/ok\"\n"
            "        ],\n"
            "        \"RemovedDependencies\": null\n"
            "    }\n"
            "}\n");
}

// A NUL byte in a mount point, written or as the escape \000, makes no path: cut short there it
// would bind the unit of another mount (/mnt/a). The entry is refused like any unusable mount
// point, and the other mount's drop-in, which the table does not ask for, is removed.
TEST_F(MountDependencyTest, AMountPointWithANulByteIsRefusedAndBindsNoOtherUnit) {
  MakeDevices();
  // The explicit length of 39 counts the NUL and the newline. Without it the string would be built
  // from a C string and end at /mnt/a.
  Write("/etc/fstab", std::string("/dev/tvd0n1 /mnt/a\0b ext4 defaults 0 0\n", 39) +
                          "/dev/tvd1n1 /mnt/c\\000d ext4 defaults 0 0\n"
                          "/dev/tvd3n1 /srv/ok ext4 defaults 0 0\n");
  // The unit that a mount point cut short at the NUL would name. If it were bound by mistake, this
  // file would stay instead of being removed.
  Write(DropIn("mnt-a"), kDropIn);
  RunResult r = sb_.Tolvactl({"update", "mount_dependency"});
  EXPECT_EQ(r.out, "");
  // A raw NUL is printed as \000, so both spellings look alike in the report.
  EXPECT_EQ(r.err, kCmd + " failed: Failed to update some mount dependencies.\n" + kCmd +
                       " Added mount point: /mnt/a\\000b failed: /mnt/a\\000b is not a normalized "
                       "path\n" +
                       kCmd +
                       " Added mount point: /mnt/c\\000d failed: /mnt/c\\000d is not a normalized "
                       "path\n" +
                       kCmd + " Added mount point: /srv/ok successfully.\n" + kCmd +
                       " Removed mount point: /mnt/a successfully.\n");
  EXPECT_EQ(r.status, 1001 & 0xff);
  EXPECT_EQ(UnitFiles(),
            (std::map<std::string, std::string>{{"srv-ok.mount.d/override.conf", kDropIn}}));
}

TEST_F(MountDependencyTest, ADropInThatCannotBeRemovedIsReportedFailed) {
  MakeDevices();
  Write("/etc/fstab", "/dev/tvd0n1 /data ext4 defaults 0 0\n");
  Write(DropIn("mnt-old"), kDropIn);
  // An immutable folder keeps its entries, even from root.
  const std::string folder = Host(kUnits + "/mnt-old.mount.d");
  // The descriptor stays open over both runs, since the original flags are put back through it.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  int immutable = 0;
  // The flags are read first, the immutable bit is added to them, and the result is set; a failed
  // read skips the rest. Either call can fail, for want of file system support or of privilege,
  // and then the test is skipped.
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 ||
      (immutable = flags | FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0)) {
    ::close(fd);
    GTEST_SKIP() << "cannot make a folder immutable here";
  }
  // Both runs come before any check, so that nothing can leave the test while the folder is still
  // immutable; its contents could not be deleted then.
  RunResult r = sb_.Tolvactl({"update", "mount_dependency", "--format", "json"});
  RunResult text = sb_.Tolvactl({"update", "mount_dependency"});
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  EXPECT_EQ(r.err, kCmd + " failed: Failed to update some mount dependencies.\n");
  // A removal that failed is not listed, so the list is null although a drop-in was due to go. The
  // text report below does name it, with the reason.
  EXPECT_EQ(r.out,
            "{\n"
            "    \"ErrorCode\": 1001,\n"
            "    \"ErrorMessage\": \"Failed to update some mount dependencies.\",\n"
            "    \"Result\": {\n"
            "        \"DependedMountPoints\": [\n"
            "            \"/data\"\n"
            "        ],\n"
            "        \"RemovedDependencies\": null\n"
            "    }\n"
            "}\n");
  EXPECT_EQ(text.err, kCmd + " failed: Failed to update some mount dependencies.\n" + kCmd +
                          " Added mount point: /data successfully.\n" + kCmd +
                          " Removed mount point: /mnt/old failed: remove " +
                          Host(DropIn("mnt-old")) + ": operation not permitted\n");
  EXPECT_EQ(text.status, 1001 & 0xff);
  EXPECT_EQ(Read(DropIn("mnt-old")), kDropIn);
}

TEST_F(MountDependencyTest, HelpAndCompletion) {
  RunResult r = sb_.Tolvactl({"update", "mount_dependency", "--help"});
  EXPECT_EQ(r.status, 0);
  // Takes the first line with its newline. Without any newline, npos + 1 wraps to 0 and the
  // comparison fails on an empty string.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            "Update mount dependency systemd config files\n");
  EXPECT_NE(r.out.find("  tolvactl update mount_dependency [flags]\n"), std::string::npos) << r.out;
  r = sb_.TolvactlRaw({"__complete", "update", "mount_dependency", ""});
  // The directive line is the whole output, so no candidate words are offered for an argument.
  EXPECT_EQ(r.out, ":4\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace e2e
