// create, list, describe and delete of virtual drives against the simulated daemon, and the VDs
// of imported MD drive groups from a host root with MD arrays in every state.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "harness.h"
#include "md_fixture.h"
#include "tolvaapi.grpc.pb.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The daemon's drives become PDs through tolvactl; the drive group is made by a direct call, as
// this branch has no drive-group commands.
int CreateDriveGroup(const Sandbox& sb, tvapi::DriveGroupMode mode,
                     const std::vector<uint32_t>& pd_ids, tvapi::DriveGroupInitType init) {
  auto channel = grpc::CreateChannel("localhost:" + std::to_string(sb.daemon_port()),
                                     grpc::InsecureChannelCredentials());
  auto stub = tvapi::TolvaAPI::NewStub(channel);
  tvapi::DriveGroupCreateRequest req;
  req.set_mode(mode);
  for (uint32_t id : pd_ids) req.add_pd_ids(id);
  req.set_init_type(init);
  tvapi::DriveGroupCreateReply reply;
  grpc::ClientContext ctx;
  grpc::Status st = stub->DriveGroupCreate(&ctx, req, &reply);
  EXPECT_TRUE(st.ok()) << st.error_message();
  return reply.dg_id();
}

// A daemon with two drives in DG0, a RAID0 group that needs no initialisation.
void StartWithDG0(Sandbox& sb, std::vector<std::string> extra = {}) {
  sb.StartWithDrives(2, extra);
  RunResult r = sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "/dev/nvme1n1", "-q"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(CreateDriveGroup(sb, tvapi::DGM_RAID0, {0, 1}, tvapi::DGIT_FORCE_CLEAN), 0);
}

// Compares `actual` with a golden file; with E2E_UPDATE_GOLDEN=1 in the environment the file is
// written instead, to be reviewed before it is committed.
// The daemon gives every VD a random UUID, which its NQN carries; golden files hold
// "tvd-<uuid>" in its place.
std::string MaskVdUuids(const std::string& text) {
  static const std::regex uuid("tvd-[0-9a-f]{16}");
  return std::regex_replace(text, uuid, "tvd-<uuid>");
}

void ExpectGolden(const std::string& raw, const std::string& name) {
  const std::string actual = MaskVdUuids(raw);
  const char* update = std::getenv("E2E_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(std::string(E2E_GOLDEN_DIR) + "/" + name, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, Golden(name)) << name;
}

std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(VirtualDrive, CreateListDescribeDelete) {
  Sandbox sb;
  StartWithDG0(sb);
  // 1.5 GiB is sent as 1610612736 bytes, a whole number of blocks; "10 GB" unquoted asks for
  // 10 bytes, which the daemon rounds up to one block; no size takes all the free space.
  struct Create {
    std::vector<std::string> args;
    std::string line;
  };
  const Create creates[] = {
      {{"0", "1.5GiB"}, "Create virtual drive DG0/VD0 successfully.\n"},
      {{"0", "10", "GB"}, "Create virtual drive DG0/VD1 successfully.\n"},
      {{"0", "500GB", "-f"}, "Create virtual drive DG0/VD2 successfully.\n"},
      {{"0"}, "Create virtual drive DG0/VD3 successfully.\n"},
  };
  for (const auto& c : creates) {
    RunResult r = sb.Tolvactl(Cat({"create", "vd"}, c.args));
    EXPECT_EQ(r.err, "Create virtual drive successfully.\n" + c.line);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 0);
  }
  // Nothing is left for a VD of all the free space.
  RunResult r = sb.Tolvactl({"create", "virtual_drive", "0"});
  EXPECT_EQ(r.err, "Create virtual drive failed: DG0 has no free space\n");
  EXPECT_EQ(r.status, 9);

  r = sb.Tolvactl({"list", "virtual_drive"});
  EXPECT_EQ(r.err, "List virtual drive successfully.\n");
  ExpectGolden(r.out, "list_virtual_drive.txt");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"list", "vd", "--format", "json"});
  ExpectGolden(r.out, "list_virtual_drive.json");
  EXPECT_EQ(r.err, "List virtual drive successfully.\n");

  // Filters: the daemon's own choice of VDs comes back as it is.
  r = sb.Tolvactl({"list", "vd", "--dg-id=0", "--vd-id=1-2,9"});
  EXPECT_NE(r.out.find("/dev/tvd0n2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/dev/tvd0n3"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("/dev/tvd0n1 "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("/dev/tvd0n4"), std::string::npos) << r.out;
  r = sb.Tolvactl({"list", "vd", "-d", "1"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List virtual drive successfully.\nNo VDs can be listed\n");

  // VD0 is not exported; VD1 (odd) is, on one target.
  r = sb.Tolvactl({"describe", "vd", "0", "0"});
  EXPECT_EQ(r.err, "Describe virtual drive successfully.\n");
  ExpectGolden(r.out, "describe_virtual_drive_0_0.txt");
  r = sb.Tolvactl({"describe", "virtual_drive", "0", "1"});
  ExpectGolden(r.out, "describe_virtual_drive_0_1.txt");
  r = sb.Tolvactl({"describe", "vd", "0", "0", "--format", "json"});
  ExpectGolden(r.out, "describe_virtual_drive_0_0.json");
  r = sb.Tolvactl({"describe", "vd", "0", "1", "--format", "json"});
  ExpectGolden(r.out, "describe_virtual_drive_0_1.json");
  r = sb.Tolvactl({"describe", "vd", "0", "7"});
  EXPECT_EQ(r.err, "Describe virtual drive failed: VD7 does not exist in DG0\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 5);

  // Highest ID first; VD1 is exported, so without force it stays and the outcome is partial.
  r = sb.Tolvactl({"delete", "vd", "0", "0", "1", "2"});
  EXPECT_EQ(r.err,
            "Delete virtual drive failed: Failed to delete some VDs.\n"
            "Delete virtual drive DG0/VD2 successfully.\n"
            "Delete virtual drive DG0/VD0 successfully.\n"
            "Delete virtual drive DG0/VD1 failed: VD1 of DG0 is exported on NVMe-oF port 1; "
            "delete it with force\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1001 & 0xff);
  // The daemon deleted them in the order sent.
  std::string log = sb.daemon_log();
  size_t vd2 = log.find("VD 2 of DG 0 was deleted"), vd0 = log.find("VD 0 of DG 0 was deleted");
  EXPECT_TRUE(vd2 != std::string::npos && vd0 != std::string::npos && vd2 < vd0) << log;

  r = sb.Tolvactl({"delete", "vd", "0", "1", "3", "--force", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": {\n"
            "        \"DgId\": 0,\n        \"SuccessfulVdIds\": [\n            3,\n"
            "            1\n        ],\n        \"FailedVdIds\": []\n    }\n}\n");
  // The JSON document stands in for the per-item lines.
  EXPECT_EQ(r.err, "Delete virtual drive successfully.\n");
  EXPECT_EQ(r.status, 0);

  r = sb.Tolvactl({"list", "vd"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List virtual drive successfully.\nNo VDs can be listed\n");
  r = sb.Tolvactl({"list", "vd", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": []\n}\n");
}

// ---------------------------------------------------------------------------------------------
// Imported MD drive groups

using md_fixture::ArrayUUID;
using md_fixture::MakeVD;

// DG4 holds one VD per array state; DG5 one more degraded VD.
void WriteSampleMDConfig(const Sandbox& sb) {
  tvapi::MDConfig config;
  tvapi::MDDriveGroup& dg4 = (*config.mutable_dg_map())[4];
  dg4.set_id(4);
  dg4.set_mode("RAID1");
  dg4.set_capacity(1ull << 30);
  (*dg4.mutable_pds())[32] = md_fixture::DriveNQN(0);
  auto& vds = *dg4.mutable_vds();
  vds[0] = MakeVD(0, 4, ArrayUUID(121), 2097152);  // OPTIMAL
  vds[1] = MakeVD(1, 4, ArrayUUID(122), 4194304);  // DEGRADED
  vds[2] = MakeVD(2, 4, ArrayUUID(124), 4194304);  // REBUILD (pending)
  vds[3] = MakeVD(3, 4, ArrayUUID(125), 4194304);  // REBUILD, a quarter done
  vds[4] = MakeVD(4, 4, ArrayUUID(120), 1048576);  // inactive: OFFLINE
  vds[5] = MakeVD(5, 4, ArrayUUID(127), 4194304);  // mdadm has no report: OFFLINE
  vds[6] = MakeVD(6, 4, ArrayUUID(199), 999);      // no by-id link: OFFLINE, no path
  tvapi::MDDriveGroup& dg5 = (*config.mutable_dg_map())[5];
  dg5.set_id(5);
  dg5.set_mode("RAID10");
  (*dg5.mutable_vds())[0] = MakeVD(0, 5, ArrayUUID(123), 4194304);
  md_fixture::WriteMDConfig(sb.host_root(), config);
}

TEST(MDVirtualDrive, WithoutConfigurationFile) {
  Sandbox sb;
  sb.InstallMDFixtures();
  StartWithDG0(sb);
  ASSERT_EQ(sb.Tolvactl({"create", "vd", "0", "1GB"}).status, 0);
  RunResult r = sb.Tolvactl({"list", "vd"});
  EXPECT_EQ(r.err, "List virtual drive successfully.\n");
  EXPECT_NE(r.out.find("/dev/tvd0n1"), std::string::npos);
  r = sb.Tolvactl({"list", "vd", "--dg-id=4-9"});
  EXPECT_EQ(r.err, "List virtual drive successfully.\nNo VDs can be listed\n");

  r = sb.Tolvactl({"describe", "vd", "5", "0"});
  EXPECT_EQ(r.err, "Describe virtual drive failed: DG5 does not exist\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 5);
  r = sb.Tolvactl({"describe", "vd", "5", "0", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 5,\n    \"ErrorMessage\": \"DG5 does not exist\",\n"
            "    \"Result\": null\n}\n");
}

TEST(MDVirtualDrive, ListShowsEachArrayState) {
  Sandbox sb;
  sb.InstallMDFixtures();
  WriteSampleMDConfig(sb);
  StartWithDG0(sb);
  ASSERT_EQ(sb.Tolvactl({"create", "vd", "0", "1GB"}).status, 0);
  RunResult r = sb.Tolvactl({"list", "vd"});
  EXPECT_EQ(r.err, "List virtual drive successfully.\n");
  ExpectGolden(r.out, "list_virtual_drive_md.txt");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"list", "vd", "--dg-id=5,4", "--format", "json"});
  ExpectGolden(r.out, "list_virtual_drive_md.json");

  // VD 1 of every group, the daemon's included.
  r = sb.Tolvactl({"list", "vd", "--vd-id=1"});
  EXPECT_NE(r.out.find("/dev/md122"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("/dev/md121"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("/dev/tvd"), std::string::npos) << r.out;
  // Only DG5, without asking the daemon.
  sb.StopDaemon();
  sb.StartDaemon({"--drives", "2", "--fail", "VirtualDriveList=14:list unavailable"});
  r = sb.Tolvactl({"list", "vd", "-d", "5"});
  EXPECT_EQ(r.err, "List virtual drive successfully.\n");
  EXPECT_NE(r.out.find("/dev/md123"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("/dev/md12"), r.out.find("/dev/md123")) << r.out;
  EXPECT_EQ(sb.Tolvactl({"list", "vd", "-d", "0,5"}).status, 14);
}

TEST(MDVirtualDrive, DescribeFromTheRecordAndTheArray) {
  Sandbox sb;
  sb.InstallMDFixtures();
  WriteSampleMDConfig(sb);
  sb.StartDaemon({"--drives", "0"});
  RunResult r = sb.Tolvactl({"describe", "vd", "4", "3"});
  EXPECT_EQ(r.err, "Describe virtual drive successfully.\n");
  EXPECT_EQ(r.out,
            "DG ID:              4\n"
            "VD ID:              3\n"
            "Model:              TOLVA MD\n"
            "NQN:                nqn.2023-06.com.vantorix:" +
                ArrayUUID(125) +
                "\n"
                "DevicePath:         /dev/md125\n"
                "Size:               4.2 MB (4194304 B)\n"
                "State:              REBUILD (25.00%)\n"
                "Description:        \n"
                "Exported:           []\n");
  r = sb.Tolvactl({"describe", "vd", "4", "6", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": {\n"
            "        \"VdId\": 6,\n        \"DgId\": 4,\n        \"Model\": \"TOLVA MD\",\n"
            "        \"NQN\": \"nqn.2023-06.com.vantorix:" +
                ArrayUUID(199) +
                "\",\n        \"DevicePath\": \"\",\n        \"Size\": 999,\n"
                "        \"State\": \"OFFLINE\",\n        \"Description\": \"\",\n"
                "        \"Exported\": []\n    }\n}\n");
  r = sb.Tolvactl({"describe", "vd", "4", "9"});
  EXPECT_EQ(r.err, "Describe virtual drive failed: VD9 does not exist\n");
  EXPECT_EQ(r.status, 5);
  r = sb.Tolvactl({"describe", "vd", "6", "0"});
  EXPECT_EQ(r.err, "Describe virtual drive failed: DG6 does not exist\n");
  EXPECT_EQ(r.status, 5);
}

TEST(MDVirtualDrive, UnreadableRecordListsNothingAndDescribesNothing) {
  Sandbox sb;
  sb.InstallMDFixtures();
  md_fixture::WriteMDConfigFile(sb.host_root(), "\xff\xff\xff not a record");
  sb.StartDaemon({"--drives", "0"});
  RunResult r = sb.Tolvactl({"list", "vd"});
  EXPECT_EQ(r.err, "List virtual drive successfully.\nNo VDs can be listed\n");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"describe", "vd", "4", "0"});
  EXPECT_EQ(r.err, "Describe virtual drive failed: DG4 does not exist\n");
  EXPECT_EQ(r.status, 5);
}

TEST(MDVirtualDrive, ReadsTheRecordWhenTheLockCannotBeTaken) {
  Sandbox sb;
  sb.InstallMDFixtures();
  WriteSampleMDConfig(sb);
  fs::remove_all(sb.host_root() + "/var");
  sb.StartDaemon({"--drives", "0"});
  RunResult r = sb.Tolvactl({"describe", "vd", "5", "0"});
  EXPECT_EQ(r.err, "Describe virtual drive successfully.\n");
  EXPECT_NE(r.out.find("State:              DEGRADED\n"), std::string::npos) << r.out;
  // The unlocked read is safe (the record is only ever replaced whole): nothing more is said, and
  // the run leaves its one log line.
  std::string log = ReadFile(sb.log_path());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(VirtualDriveCompletion, DGIdsThenTheirVDs) {
  Sandbox sb;
  StartWithDG0(sb);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(sb.Tolvactl({"create", "vd", "0", "1GB"}).status, 0);
  struct Case {
    std::vector<std::string> line;
    std::string out;
  };
  const Case cases[] = {
      {{"create", "vd", ""}, "0\n:4\n"},
      {{"create", "vd", "0", ""}, "\n:4\n"},
      {{"delete", "vd", ""}, "0\n:4\n"},
      {{"delete", "vd", "0", ""}, "0\n1\n2\n:4\n"},
      {{"delete", "vd", "0", "1", ""}, "0\n2\n:4\n"},
      {{"delete", "vd", "0", "1", "2", ""}, "0\n:2\n"},
      {{"delete", "vd", "0", "1", "2"}, "2\n:4\n"},
      {{"delete", "vd", "3", ""}, ":2\n"},
  };
  for (const auto& c : cases) {
    RunResult r = sb.Complete(c.line);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.line);
  }
}

}  // namespace
}  // namespace e2e
