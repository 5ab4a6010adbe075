#include "mount/dev_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mount_host.h"

namespace mount {
namespace {

// A host with block devices and the links that udev makes to them.
class DevNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Write("/dev/tvd0n1", "");
    host_.Write("/dev/tvd1n1", "");
    host_.Write("/dev/dm-3", "");
    host_.Write("/dev/nvme0n1", "");
    host_.Symlink("../../tvd0n1", "/dev/disk/by-uuid/rel");
    // An absolute link to another link: /dev/mapper/vg-data -> ../dm-3.
    host_.Symlink("/dev/mapper/vg-data", "/dev/disk/by-uuid/abs");
    host_.Symlink("../dm-3", "/dev/mapper/vg-data");
    host_.Symlink("../../gone", "/dev/disk/by-uuid/dangling");
    host_.Symlink("loop-b", "/dev/disk/by-uuid/loop-a");
    host_.Symlink("loop-a", "/dev/disk/by-uuid/loop-b");
    // A link through a linked folder.
    host_.Symlink("/dev", "/dev/alias");
    host_.Symlink("/dev/alias/tvd1n1", "/dev/disk/by-uuid/via-folder");
    // Links that climb above the root stay inside it: the file they aim at outside the root is
    // never found.
    std::filesystem::create_directories(host_.base() + "/outside");
    std::ofstream(host_.base() + "/outside/tvd7n1");
    host_.Symlink("../../../../../../../outside/tvd7n1", "/dev/disk/by-uuid/climb");
    host_.Symlink(host_.base() + "/outside/tvd7n1", "/dev/disk/by-uuid/host-abs");
  }

  MountHost host_;
};

TEST_F(DevNameTest, ResolvesDeviceFields) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/dev/tvd0n1", "tvd0n1"},
      {"UUID=rel", "tvd0n1"},
      {"UUID=abs", "dm-3"},
      {"/dev/disk/by-uuid/abs", "dm-3"},
      {"UUID=via-folder", "tvd1n1"},
      {"/dev/nvme0n1", "nvme0n1"},
      // Only the last element of a path that is not a link counts.
      {"/dev/alias/tvd0n1", "tvd0n1"},
      {"/dev/disk/by-uuid/../../tvd1n1", "tvd1n1"},
  };
  for (const auto& [field, want] : cases) {
    auto r = GetFSTABDevName(host_.fs(), field);
    ASSERT_TRUE(r.ok()) << field << ": " << r.error->message();
    EXPECT_EQ(r.value, want) << field;
  }
}

TEST_F(DevNameTest, FieldsThatNameNoDeviceFail) {
  for (const std::string& field : std::vector<std::string>{
           "UUID=dangling", "UUID=loop-a", "UUID=missing", "LABEL=data", "PARTUUID=1234",
           "/dev/nope", "UUID=climb", "UUID=host-abs", std::string("/dev/tvd0n1\0x", 13)}) {
    auto r = GetFSTABDevName(host_.fs(), field);
    EXPECT_FALSE(r.ok()) << field << " gave " << r.value;
  }
  auto r = GetFSTABDevName(host_.fs(), "UUID=missing");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->message(),
            "lstat " + host_.root() + "/dev/disk/by-uuid/missing: no such file or directory");
}

TEST_F(DevNameTest, TheHostRootIsTakenFromTheEnvironment) {
  auto r = GetFSTABDevName("UUID=rel");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, "tvd0n1");
}

TEST(StripecacheBackendNumber, TakesTheFifthFieldOfAStripeCacheTable) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"0 2097152 stripecache 253:1 259:3 4096\n", "259:3"},
      {"0\t2097152  stripecache\n253:1   259:3", "259:3"},
      {"0 2097152 linear 259:3 0\n", std::nullopt},
      {"0 2097152 stripecache 253:1\n", std::nullopt},
      {"", std::nullopt},
      // Whatever the fifth field is, only a device number may name an entry of /sys/dev/block.
      {"0 1 stripecache 1 ../../../etc\n", std::nullopt},
      {"0 1 stripecache 1 259:\n", std::nullopt},
      {"0 1 stripecache 1 :3\n", std::nullopt},
      {"0 1 stripecache 1 259:3:1\n", std::nullopt},
      {"0 1 stripecache 1 25a:3\n", std::nullopt},
      // The word may stand anywhere in the text.
      {"0 1 cache 2 259:4 stripecache\n", "259:4"},
  };
  for (const auto& [table, want] : cases) EXPECT_EQ(StripecacheBackendNumber(table), want) << table;
}

// Device-mapper devices with their tables, as the dmsetup stand-in prints them.
class StripecacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.MakeDir("/sys/devices/virtual/block/tvd2n1");
    host_.Symlink("../../devices/virtual/block/tvd2n1", "/sys/dev/block/259:3");
    host_.Symlink("../../devices/virtual/block/gone", "/sys/dev/block/259:8");
    host_.MakeDir("/sys/dev/block/259:7");
    Table("dm-2", "0 2097152 stripecache 253:1 259:3 4096\n");
    Table("dm-4", "0 2097152 stripecache 253:1 259:9 4096\n");
    Table("dm-5", "0 2097152 linear 259:3 0\n");
    Table("dm-7", "0 2097152 stripecache 253:1 259:7 4096\n");
    Table("dm-8", "0 2097152 stripecache 253:1 259:8 4096\n");
    // A table printed by a dmsetup that then fails still counts.
    Table("dm-9", "0 2097152 stripecache 253:1 259:3 4096\n");
    host_.Write("/.dmsetup/dm-9.status", "1\n");
  }
  void Table(const std::string& name, const std::string& table) {
    host_.Write("/.dmsetup/" + name + ".table", table);
  }

  MountHost host_;
};

TEST_F(StripecacheTest, FindsTheBackendOrKeepsTheName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"dm-2", "tvd2n1"},  // the backend's /sys/dev/block link
      {"dm-4", "dm-4"},    // no such device number
      {"dm-5", "dm-5"},    // not a stripe cache
      {"dm-6", "dm-6"},    // dmsetup knows no such device
      {"dm-7", "dm-7"},    // the device number's entry is not a link
      {"dm-8", "dm-8"},    // the link dangles
      {"dm-9", "tvd2n1"},  // dmsetup's exit status is ignored
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(GetStripecacheBackendDev(host_.fs(), name), want) << name;
  }
  EXPECT_EQ(host_.Calls(".dmsetup/calls"),
            (std::vector<std::string>{"table /dev/dm-2", "table /dev/dm-4", "table /dev/dm-5",
                                      "table /dev/dm-6", "table /dev/dm-7", "table /dev/dm-8",
                                      "table /dev/dm-9"}));
  EXPECT_EQ(GetStripecacheBackendDev("dm-2"), "tvd2n1");
}

TEST_F(StripecacheTest, WithoutDmsetupTheNameIsKept) {
  const char* old = std::getenv("PATH");
  const std::string saved = old ? old : "";
  ::setenv("PATH", (host_.base() + "/empty").c_str(), 1);
  EXPECT_EQ(GetStripecacheBackendDev(host_.fs(), "dm-2"), "dm-2");
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace mount
