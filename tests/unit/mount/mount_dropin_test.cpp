/*
 * Checks the systemd drop-in that ties a mount unit to tolva.service, from naming it to removing
 * it. A mount point from fstab becomes an escaped unit name, and MountDropInPath turns that name
 * into the path of override.conf. Writing, listing and removing then work on that path below a
 * given host root. A drop-in is recognised by its exact bytes, so the tests compare whole contents
 * against kOwn. The error results are true on failure, which is why success is asserted with
 * ASSERT_FALSE.
 */
#include "mount/mount_dropin.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mount_host.h"

namespace mount {
namespace {

const std::string kOwn(kMountDropIn);

// The lines take 7, 22 and 20 bytes. Listing matches the exact content, so a change to the
// constant would leave drop-ins already on disk unrecognised.
TEST(MountDropIn, ContentIsTheFortyNineBytes) {
  EXPECT_EQ(kOwn, "[Unit]\nBindsTo=tolva.service\nAfter=tolva.service\n");
  EXPECT_EQ(kOwn.size(), 49u);
}

// The order matters for /mnt/my\040data: decoding first gives a space, which is then escaped as
// \x20. Escaping first would work on the backslash and digits instead. A dash in the path becomes
// \x2d because a plain dash stands for a slash.
TEST(MountUnitOfFstabMountPoint, DecodesTheTableThenEscapesThePath) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/mnt/data", "mnt-data"},
      {"/mnt/my-data", "mnt-my\\x2ddata"},
      {"/mnt/my\\040data", "mnt-my\\x20data"},
      {"/mnt/data/", "mnt-data"},
      {"/", "-"},
  };
  for (const auto& [mp, unit] : cases) {
    auto r = MountUnitOfFstabMountPoint(mp);
    ASSERT_TRUE(r.ok()) << mp;
    EXPECT_EQ(r.value, unit) << mp;
  }
  // A path with .. is refused, not resolved to /x.
  EXPECT_FALSE(MountUnitOfFstabMountPoint("/mnt/../x").ok());
  EXPECT_EQ(MountDropInPath("mnt-my\\x2ddata"),
            "/etc/systemd/system/mnt-my\\x2ddata.mount.d/override.conf");
}

// A plain dash turns back into a slash, so mnt-my-data gives /mnt/my/data and not /mnt/my-data.
// Escapes that are cut short, or that would put a NUL byte in the path, stay as text.
TEST(MountPointOfUnit, MapsEscapedNamesBackAndOthersLeniently) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mnt-data", "/mnt/data"},
      {"-", "/"},
      {"mnt-my\\x2ddata", "/mnt/my-data"},
      // Names that systemd's escaping never makes, such as those of the simpler mapping.
      {"mnt-my-data", "/mnt/my/data"},
      {"data-", "/data/"},
      {"mnt--x", "/mnt//x"},
      {"a\\x00b", "/a\\x00b"},
      {"a\\x2", "/a\\x2"},
      {"\\x2e", "/."},
  };
  for (const auto& [unit, mp] : cases) EXPECT_EQ(MountPointOfUnit(unit), mp) << unit;
}

class DropInTest : public ::testing::Test {
 protected:
  // WriteMountDropIn does not make this folder itself and fails without it.
  void SetUp() override { host_.MakeDir("/etc/systemd/system"); }
  // Path and Folder give paths as seen inside the host; direct system calls need host_.Path around
  // them.
  static std::string Path(const std::string& unit) { return MountDropInPath(unit); }
  static std::string Folder(const std::string& unit) {
    return "/etc/systemd/system/" + unit + ".mount.d";
  }

  MountHost host_;
};

TEST_F(DropInTest, ListsOnlyDropInsWithExactlyTheContent) {
  host_.Write(Path("mnt-a"), kOwn);
  host_.Write(Path("mnt-blank"), kOwn + "\n");
  host_.Write(Path("mnt-foreign"), "[Unit]\nAfter=network.target\n");
  // These 48 bytes lack just the final newline.
  host_.Write(Path("mnt-short"), kOwn.substr(0, 48));
  host_.Write(Path("mnt-my\\x2ddata"), kOwn);
  host_.Write("/etc/systemd/system/.mount.d/override.conf", kOwn);
  host_.Write("/etc/systemd/system/foo.service.d/override.conf", kOwn);
  host_.Write("/etc/systemd/system/mnt-other.mount.d/other.conf", kOwn);
  host_.Write("/etc/systemd/system/mnt-file.mount.d", kOwn);
  // A link to a file with the content counts; a FIFO does not block the scan.
  host_.Write("/etc/kept", kOwn);
  host_.Symlink("/etc/kept", Path("mnt-link"));
  host_.MakeDir(Folder("mnt-fifo"));
  ASSERT_EQ(::mkfifo(host_.Path(Path("mnt-fifo")).c_str(), 0644), 0);
  // The link was made last but is expected in the middle, so the result is in name order.
  EXPECT_EQ(ListOwnMountDropIns(host_.fs()),
            (std::vector<std::string>{"mnt-a", "mnt-link", "mnt-my\\x2ddata"}));
}

TEST_F(DropInTest, NoUnitFolderMeansNoDropIns) {
  MountHost bare;
  EXPECT_TRUE(ListOwnMountDropIns(bare.fs()).empty());
}

TEST_F(DropInTest, WritesFolderAndFileWithTheirOwnPermissions) {
  // This mask would cut 0644 to 0600 and 0755 to 0700 at creation, so the modes hold only if they
  // are set regardless of it. It applies to the whole process and is put back before an assertion
  // can leave the test.
  const mode_t old = ::umask(077);
  auto err = WriteMountDropIn(host_.fs(), "mnt-my\\x2ddata");
  ::umask(old);
  ASSERT_FALSE(err) << err->message();
  EXPECT_EQ(host_.Read(Path("mnt-my\\x2ddata")), kOwn);
  EXPECT_EQ(host_.Mode(Path("mnt-my\\x2ddata")), 0644);
  EXPECT_EQ(host_.Mode(Folder("mnt-my\\x2ddata")), 0755);
}

TEST_F(DropInTest, ADropInInPlaceIsLeftUntouched) {
  ASSERT_FALSE(WriteMountDropIn(host_.fs(), "data"));
  // Replacing the file with a new one would normally change the inode number, even with equal
  // content.
  const ino_t first = host_.Inode(Path("data"));
  ASSERT_FALSE(WriteMountDropIn(host_.fs(), "data"));
  EXPECT_EQ(host_.Inode(Path("data")), first);
}

// The three units differ from a proper drop-in in content, in mode and in file type. Listing
// accepts a link to the right content, but writing puts a regular file in its place.
TEST_F(DropInTest, RewritesWhatIsNotExactlyTheDropIn) {
  host_.Write(Path("blank"), kOwn + "\n");
  host_.Write(Path("mode"), kOwn);
  ::chmod(host_.Path(Path("mode")).c_str(), 0600);
  host_.Write("/etc/target", kOwn);
  host_.Symlink("/etc/target", Path("link"));
  for (const char* unit : {"blank", "mode", "link"}) {
    auto err = WriteMountDropIn(host_.fs(), unit);
    ASSERT_FALSE(err) << unit << ": " << err->message();
    EXPECT_EQ(host_.Read(Path(unit)), kOwn) << unit;
    EXPECT_EQ(host_.Mode(Path(unit)), 0644) << unit;
  }
  // The link was replaced, never written through.
  EXPECT_EQ(host_.Read("/etc/target"), kOwn);
  EXPECT_EQ(host_.Mode("/etc/target"), 0644);
}

TEST_F(DropInTest, WriteFailuresAreReported) {
  host_.Write(Folder("file"), "not a folder");
  host_.MakeDir(Path("folder"));
  struct Case {
    std::string unit;
    std::string message;
  };
  const std::string dir = host_.root() + "/etc/systemd/system/";
  // In the last case 250 characters plus the 8 of .mount.d make 258, above the usual limit of 255
  // bytes for a file name.
  const std::vector<Case> cases = {
      {"file", "open " + dir + "file.mount.d: not a directory"},
      {"folder", "write " + dir + "folder.mount.d/override.conf: not a regular file"},
      {std::string(250, 'x'),
       "mkdir " + dir + std::string(250, 'x') + ".mount.d: file name too long"},
  };
  for (const Case& c : cases) {
    auto err = WriteMountDropIn(host_.fs(), c.unit);
    ASSERT_TRUE(err) << c.unit;
    EXPECT_EQ(err->message(), c.message);
  }
  // Without the unit folder nothing is made.
  MountHost bare;
  auto err = WriteMountDropIn(bare.fs(), "data");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(),
            "open " + bare.root() + "/etc/systemd/system: no such file or directory");
  // The missing parent folders must not be created on the way to the error.
  EXPECT_FALSE(bare.Exists("/etc/systemd"));
}

TEST_F(DropInTest, RemovesTheFileAndAnEmptyFolder) {
  host_.Write(Path("mnt-old"), kOwn);
  host_.Write(Path("mnt-shared"), kOwn);
  // Another file in the folder must keep the folder alive when the drop-in goes.
  host_.Write(Folder("mnt-shared") + "/limits.conf", "[Mount]\n");
  ASSERT_FALSE(RemoveMountDropIn(host_.fs(), "mnt-old"));
  ASSERT_FALSE(RemoveMountDropIn(host_.fs(), "mnt-shared"));
  EXPECT_FALSE(host_.Exists(Folder("mnt-old")));
  EXPECT_FALSE(host_.Exists(Path("mnt-shared")));
  EXPECT_EQ(host_.Read(Folder("mnt-shared") + "/limits.conf"), "[Mount]\n");
  // Already gone counts as removed.
  EXPECT_FALSE(RemoveMountDropIn(host_.fs(), "mnt-old"));
}

TEST_F(DropInTest, ARemovalThatFailsIsReported) {
  host_.Write(Path("mnt-old"), kOwn);
  // An immutable folder keeps its entries, even from root.
  const std::string folder = host_.Path(Folder("mnt-old"));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    ::close(fd);
    GTEST_SKIP() << "no file attributes here";
  }
  // The flag is added to those read above, so the other attributes stay and the saved value can
  // restore the folder.
  int immutable = flags | FS_IMMUTABLE_FL;
  // Setting this flag takes a privilege that ordinary users lack, so the test is skipped there.
  if (::ioctl(fd, FS_IOC_SETFLAGS, &immutable) != 0) {
    ::close(fd);
    GTEST_SKIP() << "cannot make a folder immutable here";
  }
  // The flags are restored before the first assertion, since a folder left immutable could not be
  // cleaned up.
  auto err = RemoveMountDropIn(host_.fs(), "mnt-old");
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->message(), "remove " + host_.Path(Path("mnt-old")) + ": operation not permitted");
  EXPECT_EQ(host_.Read(Path("mnt-old")), kOwn);
}

}  // namespace
}  // namespace mount
