/*
 * Checks how the state of MD arrays, their member drives and whole drive groups is worked out on
 * the fake host. An array's details come from an mdadm report joined with its sysfs files, and a
 * UUID is first resolved to an array through its by-id link. Drive states are derived from the
 * arrays of the group's VDs, and the group state from its drives. The fixture's arrays md120 to
 * md128 each stand for one situation; tests that need odder ones overwrite fixture files, which is
 * harmless because each test has its own host.
 */
#include "mdutil/md_inspect.h"

#include <gtest/gtest.h>

#include "fake_host.h"
#include "mdutil/md_config.h"
#include "wording/state.h"

namespace mdutil_test {
namespace {

using mdutil::GetDGState;
using mdutil::GetMDInfo;
using mdutil::GetMDInfoByUUID;
using mdutil::GetPDState;
using mdutil::MD;
using StrMap = std::map<std::string, std::string>;

// Keys and values are taken verbatim, blanks and carriage returns included. A repeated key keeps
// its last value, a line without "=" is dropped, and "=x" yields an empty key.
TEST(ParseKeyValuePair, SplitsAtTheFirstEqualsSign) {
  struct Case {
    const char* text;
    StrMap want;
  } cases[] = {
      {"MD_LEVEL=raid1\nMD_DEVICES=2\n", {{"MD_LEVEL", "raid1"}, {"MD_DEVICES", "2"}}},
      {"A=1\nA=2", {{"A", "2"}}},
      {"A==b=c", {{"A", "=b=c"}}},
      {" A = 1 \r\n", {{" A ", " 1 \r"}}},
      {"no pair here\n\n=x\nB=", {{"", "x"}, {"B", ""}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(mdutil::parseKeyValuePair(c.text), c.want) << c.text;
}

// The MD state words are the words the daemon's drives and groups are shown with.
TEST(StateWords, MatchTheListingWording) {
  EXPECT_EQ(wording::PDStateWord(tvapi::PDS_ONLINE), mdutil::kPDOnline);
  EXPECT_EQ(wording::PDStateWord(tvapi::PDS_REBUILD), mdutil::kPDRebuild);
  EXPECT_EQ(wording::PDStateWord(tvapi::PDS_HOTSPARE), mdutil::kPDHotspare);
  EXPECT_EQ(wording::PDStateWord(tvapi::PDS_FAILED), mdutil::kPDFailed);
  EXPECT_EQ(wording::PDStateWord(tvapi::PDS_OFFLINE), mdutil::kPDOffline);
  EXPECT_EQ(wording::PDStateWord(tvapi::PDS_MISSING), mdutil::kPDMissing);
  EXPECT_EQ(wording::PDStateWord(tvapi::PDS_UNKNOWN), mdutil::kPDUnknown);
  EXPECT_EQ(wording::DGStateWord(tvapi::DGS_OPTIMAL), mdutil::kDGOptimal);
  EXPECT_EQ(wording::DGStateWord(tvapi::DGS_DEGRADED), mdutil::kDGDegraded);
  EXPECT_EQ(wording::DGStateWord(tvapi::DGS_OFFLINE), mdutil::kDGOffline);
}

class MDInspectTest : public MDHostTest {};

TEST_F(MDInspectTest, GetMDInfoOfEachArray) {
  struct Case {
    int array;
    std::string state;
    double sync_status;
    // Progress is filled in for REBUILD only; for the pending rebuild and the other states both
    // sync fields stay 0.
    uint64_t sync_pos;
    // Capacity is in bytes, from 512-byte sectors: 4096 * 512 is 2 MiB.
    uint64_t capacity;
    // Keyed by slot number. A slot without a member keeps its entry with an empty path, so the map
    // has as many entries as the array has slots.
    std::map<uint32_t, std::string> devices;
    // Keyed by whole drive, so /dev/nvme2n1p3 appears here as /dev/nvme2n1. Empty slots have no
    // entry.
    StrMap device_state;
  } cases[] = {
      {120, "OFFLINE", 0, 0, 2048 * 512, {{0, "/dev/nvme0n1"}}, {{"/dev/nvme0n1", "in_sync"}}},
      // A resync of a whole array is no rebuild.
      {121,
       "OPTIMAL",
       0,
       0,
       4096 * 512,
       {{0, "/dev/nvme0n1"}, {1, "/dev/nvme1n1"}, {2, "/dev/nvme3n1"}},
       {{"/dev/nvme0n1", "in_sync"},
        {"/dev/nvme1n1", "writemostly"},
        {"/dev/nvme3n1", "in_sync,write_error"}}},
      {122,
       "DEGRADED",
       0,
       0,
       8192 * 512,
       {{0, "/dev/nvme0n1"}, {1, "/dev/nvme4n1"}, {2, ""}},
       {{"/dev/nvme0n1", "in_sync"}, {"/dev/nvme4n1", "faulty"}}},
      {123,
       "DEGRADED",
       0,
       0,
       8192 * 512,
       {{0, "/dev/nvme0n1"}, {1, "/dev/nvme5n1"}, {2, ""}, {3, ""}},
       {{"/dev/nvme0n1", "in_sync"}, {"/dev/nvme5n1", "blocked"}}},
      {124,
       "REBUILD (pending)",
       0,
       0,
       8192 * 512,
       {{0, "/dev/nvme0n1"}, {1, "/dev/nvme6n1"}},
       {{"/dev/nvme0n1", "in_sync"}, {"/dev/nvme6n1", "spare"}}},
      // The partition member counts for its whole drive; the recovering member is "rebuild".
      {125,
       "REBUILD",
       25,
       1024,
       8192 * 512,
       {{0, "/dev/nvme2n1p3"}, {1, "/dev/nvme7n1"}, {2, "/dev/nvme5n1"}},
       {{"/dev/nvme2n1", "in_sync"}, {"/dev/nvme7n1", "rebuild"}, {"/dev/nvme5n1", "faulty"}}},
      // No state file: empty text. No recovery_start file: rebuild.
      {128,
       "OPTIMAL",
       0,
       0,
       8192 * 512,
       {{0, "/dev/nvme8n1"}, {1, "/dev/nvme13n1"}},
       {{"/dev/nvme8n1", ""}, {"/dev/nvme13n1", "rebuild"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.array);
    const std::string name = "md" + std::to_string(c.array);
    auto md = GetMDInfo("/dev/" + name);
    ASSERT_TRUE(md.ok()) << md.error->message();
    EXPECT_EQ(md.value.State, c.state);
    EXPECT_DOUBLE_EQ(md.value.SyncStatus, c.sync_status);
    EXPECT_EQ(md.value.SyncPos, c.sync_pos);
    EXPECT_EQ(md.value.Capacity, c.capacity);
    EXPECT_EQ(md.value.Devices, c.devices);
    EXPECT_EQ(md.value.DeviceState, c.device_state);
    // md122 has two members but three slots, and it is the slots that count.
    EXPECT_EQ(md.value.NrDevices, static_cast<int>(c.devices.size()));
    EXPECT_EQ(md.value.UUID, ArrayUUID(c.array));
    EXPECT_EQ(md.value.Name, "host:" + name);
    EXPECT_EQ(md.value.Level, "raid1");
    EXPECT_EQ(md.value.Metadata, "1.2");
  }
}

TEST_F(MDInspectTest, GetMDInfoRunsMdadmWithTheDevicePath) {
  ASSERT_TRUE(GetMDInfo("/dev/md122").ok());
  // The device path must reach mdadm as given, in a single call.
  EXPECT_EQ(host_.MdadmCalls(), std::vector<std::string>{"--misc --query --detail -Y /dev/md122"});
}

TEST_F(MDInspectTest, GetMDInfoFailures) {
  struct Case {
    const char* path;
    const char* message;
    // Tells a path refused up front from a failure after mdadm was asked, since the message can be
    // the same for both.
    bool runs_mdadm;
  } cases[] = {
      {"/dev/md126", "failed to get MD size", true},
      {"/dev/md127", "failed to get MD info", true},
      // Only absolute paths of plain array names are inspected: nothing that mdadm could read
      // as an option, and nothing that climbs out of the sysfs folder.
      {"md125", "failed to get MD info", false},
      {"-Y", "failed to get MD info", false},
      {"/dev/..", "failed to get MD info", false},
      {"/dev/", "failed to get MD info", false},
      {"", "failed to get MD info", false},
  };
  for (const auto& c : cases) {
    host_.Remove("/.mdadm/calls");
    auto md = GetMDInfo(c.path);
    ASSERT_FALSE(md.ok()) << c.path;
    EXPECT_EQ(md.error->message(), c.message) << c.path;
    EXPECT_FALSE(md.error->has_code());
    EXPECT_EQ(host_.MdadmCalls().size(), c.runs_mdadm ? 1u : 0u) << c.path;
  }
}

TEST_F(MDInspectTest, GetMDInfoWithoutMdadm) {
  const char* path = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer getenv returned.
  std::string saved = path ? path : "";
  ::setenv("PATH", host_.Path("/nowhere").c_str(), 1);
  // PATH names a folder that does not exist, so an mdadm installed on the test machine is not
  // found either. PATH is restored before the assertions, which could leave the test early.
  auto md = GetMDInfo("/dev/md125");
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(md.ok());
  EXPECT_EQ(md.error->message(), "failed to get MD info");
}

// Array files the kernel would not write, and what the state becomes.
TEST_F(MDInspectTest, GetMDInfoOddSysfsTexts) {
  const std::string md = "/sys/devices/virtual/block/md125/md/";
  // The degraded count is judged first: unless it reads as a positive number the array is OPTIMAL,
  // whatever sync_completed says. Otherwise a "done / total" text means REBUILD, and its absence
  // means DEGRADED. For "1/3" the position is 1 and the progress 100 / 3, about 33.33 percent. An
  // unreadable done part counts as 0, and a total of 0 gives progress 0 but keeps the position, as
  // in "5 / 0".
  struct Case {
    const char* degraded;
    const char* sync_completed;  // nullptr: no file
    std::string state;
    double sync_status;
    uint64_t sync_pos;
  } cases[] = {
      {"0", "none", "OPTIMAL", 0, 0},
      {"x", "1 / 2", "OPTIMAL", 0, 0},
      {"", "1 / 2", "OPTIMAL", 0, 0},
      {"-1", "1 / 2", "OPTIMAL", 0, 0},
      {"3", "none", "DEGRADED", 0, 0},
      {"1", "4096 / 4096", "REBUILD", 100, 4096},
      {"1", "1/3", "REBUILD", 100.0 / 3, 1},
      {"1", "x / 4096", "REBUILD", 0, 0},
      // Nothing done of nothing: no progress rather than NaN.
      {"1", "0 / 0", "REBUILD", 0, 0},
      {"1", "5 / 0", "REBUILD", 0, 5},
      // No progress to read: degraded.
      {"1", "idle", "DEGRADED", 0, 0},
      {"1", nullptr, "DEGRADED", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.degraded) + " | " + (c.sync_completed ? c.sync_completed : "-"));
    host_.Write(md + "degraded", c.degraded);
    if (c.sync_completed) {
      host_.Write(md + "sync_completed", c.sync_completed);
    } else {
      // An earlier case has left the file there, so the missing-file case must remove it.
      host_.Remove(md + "sync_completed");
    }
    auto info = GetMDInfo("/dev/md125");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.value.State, c.state);
    EXPECT_DOUBLE_EQ(info.value.SyncStatus, c.sync_status);
    EXPECT_EQ(info.value.SyncPos, c.sync_pos);
  }
}

TEST_F(MDInspectTest, GetMDInfoOddReportsAndSlots) {
  const std::string md = "/sys/devices/virtual/block/md125/md/";
  // A slot link without "-" names no member; a kernel name holding "-" stays whole.
  host_.Symlink("nodash", md + "rd0");
  // The member name is what follows the first "-", so "dev-dm-3" gives "dm-3" and not "3".
  host_.Symlink("dev-dm-3", md + "rd1");
  host_.Write(md + "dev-dm-3/state", "in_sync");
  host_.Write(md + "dev-dm-3/recovery_start", "none");
  // A size that is no number gives capacity 0 and no error, whereas md126 fails with "failed to
  // get MD size".
  host_.Write("/sys/devices/virtual/block/md125/size", "lots");
  auto info = GetMDInfo("/dev/md125");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value.Devices,
            (std::map<uint32_t, std::string>{{0, ""}, {1, "/dev/dm-3"}, {2, "/dev/nvme5n1"}}));
  EXPECT_EQ(info.value.DeviceState, (StrMap{{"/dev/dm-3", "in_sync"}, {"/dev/nvme5n1", "faulty"}}));
  EXPECT_EQ(info.value.Capacity, 0u);

  // The slot count is read as an int: "two" and 99999999999, which does not fit, become 0. A
  // negative count is kept in NrDevices but yields no slots.
  struct Report {
    const char* devices;
    int want;
  } reports[] = {{"two", 0}, {"-2", -2}, {"+1", 1}, {"99999999999", 0}};
  for (const auto& r : reports) {
    // This replaces the whole mdadm report with one line, which is why the UUID comes out empty
    // below.
    host_.Write("/.mdadm/md125.detail", std::string("MD_DEVICES=") + r.devices + "\n");
    auto odd = GetMDInfo("/dev/md125");
    ASSERT_TRUE(odd.ok()) << r.devices;
    EXPECT_EQ(odd.value.NrDevices, r.want) << r.devices;
    EXPECT_EQ(odd.value.Devices.size(), r.want > 0 ? static_cast<size_t>(r.want) : 0u);
    EXPECT_EQ(odd.value.UUID, "");
  }
}

TEST_F(MDInspectTest, GetMDInfoByUUID) {
  auto md = GetMDInfoByUUID(ArrayUUID(124));
  ASSERT_TRUE(md.ok());
  EXPECT_EQ(md.value.State, "REBUILD (pending)");
  // Shows that the by-id link was turned into the kernel name before mdadm was called.
  EXPECT_EQ(host_.MdadmCalls().back(), "--misc --query --detail -Y /dev/md124");

  // An absolute link target is followed by its last element only.
  host_.Symlink("/dev/md121", "/dev/disk/by-id/md-uuid-abs");
  auto abs = GetMDInfoByUUID("abs");
  ASSERT_TRUE(abs.ok());
  EXPECT_EQ(abs.value.UUID, ArrayUUID(121));

  // The middle value would lead out of the by-id folder if it were simply joined to the path. It
  // is refused with the same message as a UUID that has no link.
  for (const std::string uuid : {"no-such-uuid", "/../../../md121", ""}) {
    auto bad = GetMDInfoByUUID(uuid);
    ASSERT_FALSE(bad.ok()) << uuid;
    EXPECT_EQ(bad.error->message(), "failed to get MD id");
  }
  // md127 has a link but mdadm does not know it, so the message is that of the later step.
  auto broken = GetMDInfoByUUID(ArrayUUID(127));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error->message(), "failed to get MD info");
}

TEST_F(MDInspectTest, VirtualDriveStateAndPath) {
  // State and path are found independently: md126 and md127 cannot be inspected and show OFFLINE,
  // yet their links still give a path. Only a rebuild with known progress gets a percentage, with
  // two decimals; the pending one keeps its own text.
  struct Case {
    std::string uuid;
    std::string state;
    std::string path;
  } cases[] = {
      {ArrayUUID(120), "OFFLINE", "/dev/md120"},
      {ArrayUUID(121), "OPTIMAL", "/dev/md121"},
      {ArrayUUID(122), "DEGRADED", "/dev/md122"},
      {ArrayUUID(123), "DEGRADED", "/dev/md123"},
      {ArrayUUID(124), "REBUILD (pending)", "/dev/md124"},
      {ArrayUUID(125), "REBUILD (25.00%)", "/dev/md125"},
      {ArrayUUID(126), "OFFLINE", "/dev/md126"},
      {ArrayUUID(127), "OFFLINE", "/dev/md127"},
      {"unknown", "OFFLINE", ""},
      {"../by-id/md-uuid-" + ArrayUUID(121), "OFFLINE", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mdutil::GetMDVDState(c.uuid), c.state) << c.uuid;
    EXPECT_EQ(mdutil::GetMDVDDevicePath(c.uuid), c.path) << c.uuid;
  }
  EXPECT_EQ(mdutil::MDVDNQN(ArrayUUID(121)), "nqn.2023-06.com.vantorix:" + ArrayUUID(121));
}

// Builds group 4 with one VD for each array, numbered from 0, and one PD for each NQN, numbered
// from 32. Nothing is written to the host; the state functions take the group as an argument.
tvapi::MDDriveGroup GroupOn(const std::vector<int>& arrays, const std::vector<std::string>& nqns) {
  tvapi::MDDriveGroup dg;
  dg.set_id(4);
  for (size_t i = 0; i < arrays.size(); ++i) {
    const int vd = static_cast<int>(i);
    (*dg.mutable_vds())[vd] = MakeVD(vd, 4, ArrayUUID(arrays[i]));
  }
  for (size_t i = 0; i < nqns.size(); ++i) (*dg.mutable_pds())[32 + static_cast<int>(i)] = nqns[i];
  return dg;
}

TEST_F(MDInspectTest, GetPDState) {
  struct Case {
    const char* what;
    std::vector<int> arrays;  // the group's VDs
    // False passes a null group. Then no array is consulted, and the drive is ONLINE if found and
    // MISSING if not.
    bool in_group;
    // A drive that cannot be found is MISSING even when its group has a good array. The member's
    // state text is compared as a whole, so "in_sync,write_error" on drive 3 matches no known word
    // and gives UNKNOWN. A found drive that is in none of the slots is OFFLINE.
    std::string nqn;
    std::string want;
  } cases[] = {
      {"no group, drive found", {}, false, DriveNQN(0), "ONLINE"},
      {"no group, drive not found", {}, false, DriveNQN(99), "MISSING"},
      {"group without VDs", {}, true, DriveNQN(0), "ONLINE"},
      {"drive not found", {121}, true, DriveNQN(99), "MISSING"},
      {"in_sync", {121}, true, DriveNQN(0), "ONLINE"},
      {"writemostly", {121}, true, DriveNQN(1), "ONLINE"},
      {"flags joined by commas", {121}, true, DriveNQN(3), "UNKNOWN"},
      {"faulty", {122}, true, DriveNQN(4), "FAILED"},
      {"blocked", {123}, true, DriveNQN(5), "FAILED"},
      {"spare", {124}, true, DriveNQN(6), "HOTSPARE"},
      {"recovering", {125}, true, DriveNQN(7), "REBUILD"},
      {"partition member of the drive", {125}, true, DriveNQN(2), "ONLINE"},
      {"no state file", {128}, true, DriveNQN(8), "MISSING"},
      {"inactive array, member in_sync", {120}, true, DriveNQN(0), "ONLINE"},
      {"not a member", {121}, true, DriveNQN(2), "OFFLINE"},
      {"array without size", {126}, true, DriveNQN(0), "MISSING"},
      {"array unknown to mdadm", {127}, true, DriveNQN(0), "MISSING"},
      {"every array in_sync", {121, 122, 123, 124}, true, DriveNQN(0), "ONLINE"},
  };
  for (const auto& c : cases) {
    auto dg = GroupOn(c.arrays, {c.nqn});
    EXPECT_EQ(GetPDState(c.in_group ? &dg : nullptr, c.nqn), c.want) << c.what;
  }

  // A VD whose array has no by-id link.
  auto dg = GroupOn({121}, {DriveNQN(0)});
  (*dg.mutable_vds())[7] = MakeVD(7, 4, "no-such-uuid");
  EXPECT_EQ(GetPDState(&dg, DriveNQN(0)), "MISSING");
}

TEST_F(MDInspectTest, GetDGState) {
  // Any rebuilding drive makes the group REBUILD, even beside failed or missing ones. Otherwise
  // the drives that are not online decide: none of them gives OPTIMAL, all of them OFFLINE, some
  // of them DEGRADED. So in the spare case drive 0 is online and drive 6 is a HOTSPARE, which
  // counts as not online, and the group is DEGRADED. A group without drives has none offline and
  // is OPTIMAL. Blanks around an NQN are ignored.
  struct Case {
    const char* what;
    std::vector<int> arrays;
    std::vector<std::string> nqns;
    std::string want;
  } cases[] = {
      {"no drives", {121}, {}, "OPTIMAL"},
      {"all online", {121}, {DriveNQN(0), DriveNQN(1)}, "OPTIMAL"},
      {"NQNs with blanks", {121}, {"  " + DriveNQN(0) + "\n", "\t" + DriveNQN(1)}, "OPTIMAL"},
      {"one of three failed", {122}, {DriveNQN(0), DriveNQN(4), " " + DriveNQN(0)}, "DEGRADED"},
      {"spare counts offline", {124}, {DriveNQN(0), DriveNQN(6)}, "DEGRADED"},
      {"all missing", {121}, {DriveNQN(97), DriveNQN(98), DriveNQN(99)}, "OFFLINE"},
      {"all failed", {122}, {DriveNQN(4)}, "OFFLINE"},
      {"rebuild beside a failed drive", {125}, {DriveNQN(7), DriveNQN(5)}, "REBUILD"},
      {"rebuild beside missing drives",
       {125},
       {DriveNQN(7), DriveNQN(98), DriveNQN(99)},
       "REBUILD"},
      {"partition member", {125}, {DriveNQN(2)}, "OPTIMAL"},
      {"arrays not inspectable", {126, 127}, {DriveNQN(0)}, "OFFLINE"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetDGState(GroupOn(c.arrays, c.nqns)), c.want) << c.what;
}

TEST_F(MDInspectTest, EachCallAsksMdadmAfresh) {
  auto dg = GroupOn({121, 122}, {DriveNQN(0)});
  GetDGState(dg);
  GetDGState(dg);
  // Two arrays with one drive, asked twice, make four mdadm runs; a result kept between calls
  // would give fewer and could show an outdated state.
  EXPECT_EQ(host_.MdadmCalls().size(), 4u);
}

}  // namespace
}  // namespace mdutil_test
