// list, describe, delete, edit and replace of physical drives against the simulated daemon, with
// imported (MD) drives from an MD configuration under the sandbox's host root.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "harness.h"
#include "md_fixture.h"
#include "tolvaapi.grpc.pb.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using md_fixture::ArrayUUID;
using md_fixture::DriveNQN;
using md_fixture::MakeVD;
using md_fixture::WriteMDConfig;
using md_fixture::WriteMDConfigFile;

// Builds one drive record as the MD configuration holds it; a dg_id of -1 puts the drive in no
// group. The model ends in blanks, which the commands must trim: the list tests expect "TEST NVME
// MODEL".
tvapi::MDPhysicalDrive MDPd(int id, const std::string& guid, int dg_id, const std::string& slot) {
  tvapi::MDPhysicalDrive pd;
  pd.set_id(id);
  pd.set_guid(guid);
  pd.set_dg_id(dg_id);
  pd.set_model("TEST NVME MODEL     ");
  pd.set_slot_id(slot);
  pd.set_capacity(1920383410176ull);
  return pd;
}

// Imported groups and drives of the fixture arrays:
//   DG 4: PD 32 (nvme0n1, in sync on md122), PD 33 (nvme4n1, faulty on md122).
//   DG 5: PD 34 (nvme7n1, recovering on md125).
//   PD 40 (nvme1n1) and PD 41 (a drive that is not there) belong to no group.
tvapi::MDConfig SampleMDConfig() {
  tvapi::MDConfig c;
  // Indexing the map creates the group, and the reference then fills it in place. A member drive
  // is entered twice, in its group's pds and in pd_map below, so an id or GUID must be changed in
  // both. The blanks around the GUID of PD 32 stand in both places too, and must not show in the
  // output.
  auto& dg4 = (*c.mutable_dg_map())[4];
  dg4.set_id(4);
  dg4.set_mode("RAID1");
  (*dg4.mutable_pds())[32] = " " + DriveNQN(0) + "  ";
  (*dg4.mutable_pds())[33] = DriveNQN(4);
  (*dg4.mutable_vds())[0] = MakeVD(0, 4, ArrayUUID(122));
  auto& dg5 = (*c.mutable_dg_map())[5];
  dg5.set_id(5);
  dg5.set_mode("RAID5");
  (*dg5.mutable_pds())[34] = DriveNQN(7);
  (*dg5.mutable_vds())[0] = MakeVD(0, 5, ArrayUUID(125));
  (*c.mutable_pd_map())[32] = MDPd(32, " " + DriveNQN(0) + "  ", 4, "7");
  (*c.mutable_pd_map())[33] = MDPd(33, DriveNQN(4), 4, "8");
  (*c.mutable_pd_map())[34] = MDPd(34, DriveNQN(7), 5, "9");
  (*c.mutable_pd_map())[40] = MDPd(40, DriveNQN(1), -1, "");
  (*c.mutable_pd_map())[41] = MDPd(41, "nqn.2024-01.test.drive:gone", -1, "12");
  return c;
}

// Starts the daemon with its published drives in a host root of its own, so they never mix with
// the MD fixture's namespaces.
void StartDaemonApart(Sandbox& sb, std::vector<std::string> extra) {
  // The list is taken by value, so the caller's flags stay as they were and the host root is added
  // after them. The daemon gets this folder while the MD configuration is written under
  // sb.host_root().
  extra.insert(extra.end(), {"--host-root", sb.dir() + "/daemon-host"});
  sb.StartDaemon(extra);
}

// Starts the daemon with `drives` drives, device files for them under the host root, and makes
// each a PD (PD0, PD1, ...).
void StartWithPds(Sandbox& sb, int drives, std::vector<std::string> extra = {}) {
  // Uses the same separate folder as StartDaemonApart. The daemon has to be up before CreatePds,
  // which turns the first drives into PDs. Extra flags can give the daemon more drives than that,
  // as the replace test does to keep a spare.
  extra.insert(extra.end(), {"--host-root", sb.dir() + "/daemon-host"});
  sb.StartWithDrives(drives, extra);
  sb.CreatePds(drives);
}

// A drive group made directly through the daemon's service.
void CreateDG(const Sandbox& sb, tvapi::DriveGroupMode mode, const std::vector<uint32_t>& pds) {
  auto channel = grpc::CreateChannel("localhost:" + std::to_string(sb.daemon_port()),
                                     grpc::InsecureChannelCredentials());
  auto stub = tvapi::TolvaAPI::NewStub(channel);
  tvapi::DriveGroupCreateRequest req;
  req.set_mode(mode);
  for (uint32_t id : pds) req.add_pd_ids(id);
  tvapi::DriveGroupCreateReply rep;
  grpc::ClientContext ctx;
  grpc::Status st = stub->DriveGroupCreate(&ctx, req, &rep);
  // A fatal assertion needs a function returning void and leaves only this helper, so a plain test
  // runs on after a failure here. When SetUp calls it, gtest skips the test body.
  ASSERT_TRUE(st.ok()) << st.error_message();
}

// The cells of a table's body rows, blanks around each cell removed.
std::vector<std::vector<std::string>> TableRows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(out);
  std::string line;
  bool header = true;
  // The box-drawing bar takes three bytes in UTF-8, so the offsets below step by bar.size() and
  // not by one.
  const std::string bar = "│";
  while (std::getline(in, line)) {
    // Keeps only lines that start with a bar and hold no horizontal rule, which drops borders,
    // separators and text outside the table.
    if (line.rfind(bar, 0) != 0 || line.find("─") != std::string::npos) continue;
    // The first line that gets this far holds the column titles. One line is skipped, so the
    // titles must fit on a single line.
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> cells;
    // Starts behind the leading bar and cuts at each following one. For "│ 0 │ N/A │" the first
    // cell is bytes 3 to 5, which trims to "0", and the next is "N/A"; after the last bar no other
    // is found and the row ends.
    size_t at = bar.size();
    while (true) {
      size_t next = line.find(bar, at);
      if (next == std::string::npos) break;
      std::string cell = line.substr(at, next - at);
      // A cell of blanks only gives npos for b and is stored as an empty string, so later columns
      // keep their index.
      size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
      cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
      at = next + bar.size();
    }
    rows.push_back(cells);
  }
  return rows;
}

// Joins the first cell of each body row with single blanks, in table order, so one string
// comparison checks both which drives are listed and how they are sorted. Output without a table
// gives an empty string.
std::string PdIdsOf(const std::string& out) {
  std::string ids;
  for (const auto& row : TableRows(out)) ids += (ids.empty() ? "" : " ") + row[0];
  return ids;
}

// Splits on newlines and drops them. A final newline adds no empty line: "a\nb\n" and "a\nb" both
// give two lines, and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Everything of `err` before the usage text.
std::string BeforeUsage(const std::string& err) { return err.substr(0, err.find("Usage:")); }

// Compares `actual` with a golden file; with E2E_UPDATE_GOLDEN=1 in the environment, writes it
// there instead (review the change before committing it).
void ExpectGolden(const std::string& name, const std::string& actual) {
  // Only the value "1" rewrites the file, and then nothing is compared, so the check passes in
  // that run. Binary mode keeps the bytes exactly as the command printed them.
  if (const char* update = std::getenv("E2E_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(std::string(E2E_GOLDEN_DIR) + "/" + name, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(actual, Golden(name)) << name;
}

// --- list physical_drive -----------------------------------------------------------------------

// Daemon PDs 0-3 (DG0 of PD0 and PD1, PD3 locating) and the sample MD configuration.
class ListPd : public testing::Test {
 protected:
  // PDs must exist before they can be grouped or edited, so the daemon and its PDs come first. The
  // two NUMA nodes alternate over the drives: PD1 and PD3 are on node 1. If the assertion fails,
  // gtest does not run the test body.
  void SetUp() override {
    sb_.InstallMDFixtures();
    WriteMDConfig(sb_.host_root(), SampleMDConfig());
    StartWithPds(sb_, 4, {"--numa-nodes", "0,1"});
    CreateDG(sb_, tvapi::DGM_RAID1, {0, 1});
    ASSERT_EQ(sb_.Tolvactl({"edit", "pd", "3", "locating", "start"}).status, 0);
  }
  // gtest makes a new fixture object for each test, so each one has its own sandbox and daemon and
  // sees no changes made by another.
  Sandbox sb_;
};

// The daemon's PDs 0 to 3 and the MD drives from 32 up come out as one table on stdout, while the
// status line goes to stderr. The golden file fixes the columns and the row order.
TEST_F(ListPd, TableMergesDaemonAndMDDrivesByPdId) {
  RunResult r = sb_.Tolvactl({"list", "physical_drive"});
  EXPECT_EQ(r.err, "List physical drive successfully.\n");
  EXPECT_EQ(r.status, 0);
  ExpectGolden("list_physical_drive.txt", r.out);
}

TEST_F(ListPd, JsonRowsKeepTheirFieldsAndOrder) {
  RunResult r = sb_.Tolvactl({"list", "pd", "--format", "json"});
  ExpectGolden("list_physical_drive.json", r.out);
  EXPECT_EQ(r.status, 0);
}

// One run of list pd: the flags added to it and what must come back. An empty ids means that no
// table is printed, and err is compared without the usage text that may follow it.
struct ListCase {
  std::vector<std::string> args;
  std::string ids;  // PD ID column, in order
  std::string err;
  int status;
};

// The expected ids follow from SetUp. --free gives "2 3" because PD0 and PD1 are in DG0, and it
// leaves out the MD drives as well, even 40 and 41, which have no group. Filters given together
// must all match, so --free with --locating leaves PD3. The runs only read, so they can share one
// daemon in any order.
TEST_F(ListPd, Filters) {
  const ListCase cases[] = {
      {{}, "0 1 2 3 32 33 34 40 41", "List physical drive successfully.\n", 0},
      {{"--dg-id", "0"}, "0 1", "List physical drive successfully.\n", 0},
      {{"-d", "4"}, "32 33", "List physical drive successfully.\n", 0},
      {{"--dg-id=5"}, "34", "List physical drive successfully.\n", 0},
      {{"--free"}, "2 3", "List physical drive successfully.\n", 0},
      {{"-l"}, "3", "List physical drive successfully.\n", 0},
      {{"--free", "--locating"}, "3", "List physical drive successfully.\n", 0},
      // The NUMA filter applies to the daemon's drives only.
      {{"--numa-node", "1"}, "1 3 32 33 34 40 41", "List physical drive successfully.\n", 0},
      {{"-n", "0", "-d", "0"}, "0", "List physical drive successfully.\n", 0},
      {{"--dg-id", "5", "--locating"},
       "",
       "List physical drive successfully.\nNo PDs can be listed\n",
       0},
      {{"--dg-id", "9"}, "", "List physical drive failed: DG9 not found\n", 5},
      {{"--free", "--dg-id", "0"},
       "",
       "List physical drive failed: Cannot specify DG when listing free PDs\n",
       3},
      {{"-f", "-d", "5"},
       "",
       "List physical drive failed: Cannot specify DG when listing free PDs\n",
       3},
      {{"extra"}, "", "List physical drive failed: Requires no argument\n", 3},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"list", "pd"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = sb_.Tolvactl(args);
    // Names the flags in a failure message, since all cases share the same three checks.
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(PdIdsOf(r.out), c.ids) << what;
    EXPECT_EQ(BeforeUsage(r.err), c.err) << what;
    EXPECT_EQ(r.status, c.status) << what;
  }
}

// Searching for the fields as one unbroken text also fixes their order. The GUID must come out
// without the blanks stored around it, and the device path is not in the record: it belongs to the
// fixture drive with that NQN. Serial, Progress, Status and Numa stay in the row as empty strings.
TEST_F(ListPd, MDDrivesWithoutSerialNumaProgress) {
  RunResult r = sb_.Tolvactl({"list", "pd", "-d", "4", "--format", "json"});
  EXPECT_NE(r.out.find("            \"PdId\": 32,\n            \"DgId\": \"4\",\n"
                       "            \"Devpath\": \"/dev/nvme0n1\",\n"
                       "            \"Guid\": \"nqn.2024-01.test.drive:sn-0\",\n"
                       "            \"Model\": \"TEST NVME MODEL\",\n"
                       "            \"Serial\": \"\",\n"
                       "            \"Capacity\": 1920383410176,\n"
                       "            \"SlotId\": \"7\",\n"
                       "            \"State\": \"ONLINE\",\n"
                       "            \"Progress\": \"\",\n"
                       "            \"Status\": \"\",\n"
                       "            \"Numa\": \"\"\n"),
            std::string::npos)
      << r.out;
}

TEST(ListPdMD, ReadsNoDaemonForMDGroups) {
  Sandbox sb;
  sb.InstallMDFixtures();
  WriteMDConfig(sb.host_root(), SampleMDConfig());
  // Each PhysicalDriveList call to this daemon fails with code 14. The runs for DG 4 and DG 6 can
  // therefore succeed only if they never make that call.
  StartDaemonApart(sb, {"--drives", "1", "--fail", "PhysicalDriveList=14:controller reset"});
  RunResult r = sb.Tolvactl({"list", "pd", "--dg-id", "4"});
  EXPECT_EQ(PdIdsOf(r.out), "32 33");
  EXPECT_EQ(r.status, 0);
  // DG 6 is not in the configuration, yet with --locating the result is an empty list and status
  // 0. Without that flag an unknown group is an error, as for DG 9 in the Filters test.
  r = sb.Tolvactl({"list", "pd", "--dg-id", "6", "--locating"});
  EXPECT_EQ(r.err, "List physical drive successfully.\nNo PDs can be listed\n");
  EXPECT_EQ(r.status, 0);
  // Below 4 the daemon is asked, and its failure ends the command.
  r = sb.Tolvactl({"list", "pd"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List physical drive failed: controller reset\n");
  EXPECT_EQ(r.status, 14);
}

TEST(ListPdMD, UnreadableMDConfigurationFailsUnlessMDDrivesAreLeftOut) {
  Sandbox sb;
  sb.InstallMDFixtures();
  // These bytes do not parse as a configuration. The file is there but unreadable, which list must
  // report, unlike a file that does not exist.
  WriteMDConfigFile(sb.host_root(), "\xff\xff\xff not a record");
  StartWithPds(sb, 2);
  RunResult r = sb.Tolvactl({"list", "pd"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List physical drive failed: Failed to load MD config\n");
  EXPECT_EQ(r.status, 9);
  // In JSON the error moves into the document on stdout, and Result is null; an empty list would
  // mean that the command worked and found nothing.
  r = sb.Tolvactl({"list", "pd", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 9,\n    \"ErrorMessage\": \"Failed to load MD config\",\n"
            "    \"Result\": null\n}\n");
  // Free drives come from the daemon alone, so the bad configuration does not matter here. Both
  // PDs are listed because no group was made.
  r = sb.Tolvactl({"list", "pd", "--free"});
  EXPECT_EQ(PdIdsOf(r.out), "0 1");
  EXPECT_EQ(r.status, 0);
}

TEST(ListPdMD, WithoutConfigurationOnlyDaemonDrivesAndEmptyJsonList) {
  Sandbox sb;
  // The daemon has one drive, but it was never made a PD, so there is nothing to list.
  StartDaemonApart(sb, {"--drives", "1"});
  RunResult r = sb.Tolvactl({"list", "pd"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List physical drive successfully.\nNo PDs can be listed\n");
  r = sb.Tolvactl({"list", "pd", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": []\n}\n");
  r = sb.Tolvactl({"list", "pd", "--dg-id", "4"});
  EXPECT_EQ(r.err, "List physical drive failed: DG4 not found\n");
  EXPECT_EQ(r.status, 5);
  // This host has no lock folder: the record is read all the same, and each run leaves exactly
  // its one log line.
  std::string log = ReadFile(sb.log_path());
  // Three runs of tolvactl above make three log lines. Adding a run before this point changes the
  // count.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
  EXPECT_EQ(log.find("Failed to lock"), std::string::npos) << log;
}

TEST(ListPdState, RebuildingDriveShowsProgressAndStatus) {
  Sandbox sb;
  // The tiny time speed all but stops the rebuild, so the progress still reads 0.00% in each of
  // the three commands below, however slow the machine is.
  StartWithPds(sb, 2, {"--time-speed", "0.000001"});
  CreateDG(sb, tvapi::DGM_RAID1, {0, 1});
  // Taking a member of the RAID1 group offline and back online is what starts its rebuild; the
  // other member, PD0, stays ONLINE.
  ASSERT_EQ(sb.Tolvactl({"edit", "pd", "1", "marker", "offline"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"edit", "pd", "1", "marker", "online"}).status, 0);
  RunResult r = sb.Tolvactl({"list", "pd"});
  auto rows = TableRows(r.out);
  ASSERT_EQ(rows.size(), 2u) << r.out;
  EXPECT_EQ(rows[0][8], "ONLINE");
  EXPECT_EQ(rows[1][8], "REBUILD (0.00% in-progress)");
  r = sb.Tolvactl({"describe", "pd", "1"});
  EXPECT_NE(r.out.find("\nState:              REBUILD (0.00% in-progress)\n"), std::string::npos)
      << r.out;
  // JSON splits into State, Progress and Status what the table and the describe output join into
  // one text.
  r = sb.Tolvactl({"list", "pd", "--format", "json"});
  EXPECT_NE(r.out.find("\"State\": \"REBUILD\",\n            \"Progress\": \"0.00%\",\n"
                       "            \"Status\": \"in-progress\",\n"),
            std::string::npos)
      << r.out;
}

TEST(ListPdState, UnknownSlotDrivesShowNA) {
  Sandbox sb;
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before the daemon reads it. Its first line has -1 for slot and node, which must show as N/A;
  // the second has real values, where node 0 must show as 0.
  std::ofstream(sb.dir() + "/inventory")
      << "capacity=800GB slot=-1 numa=-1\ncapacity=800GB slot=5 numa=0\n";
  StartWithPds(sb, 2, {"--inventory", sb.dir() + "/inventory"});
  RunResult r = sb.Tolvactl({"list", "pd"});
  auto rows = TableRows(r.out);
  // Stops the test here if a row is missing, since the lines below index into both rows.
  ASSERT_EQ(rows.size(), 2u) << r.out;
  // PD ID, DG ID, ..., Slot ID, Numa Node
  EXPECT_EQ(rows[0][1], "N/A");
  EXPECT_EQ(rows[0][6], "N/A");
  EXPECT_EQ(rows[0][7], "N/A");
  EXPECT_EQ(rows[1][1], "N/A");
  EXPECT_EQ(rows[1][6], "5");
  EXPECT_EQ(rows[1][7], "0");
}

// --- describe physical_drive -------------------------------------------------------------------

TEST(DescribePd, DaemonDriveLineByLine) {
  Sandbox sb;
  std::ofstream(sb.dir() + "/inventory") << "capacity=1.92TB slot=-1 numa=1\n";
  StartWithPds(sb, 1, {"--inventory", sb.dir() + "/inventory"});
  RunResult r = sb.Tolvactl({"describe", "physical_drive", "0"});
  EXPECT_EQ(r.err, "Describe physical drive successfully.\n");
  EXPECT_EQ(r.status, 0);
  // With the variable set to 1 this writes the golden file first, and the comparison below then
  // reads the new one. In a normal run the whole text cannot be compared at once because one line
  // changes with time.
  if (std::getenv("E2E_UPDATE_GOLDEN")) ExpectGolden("describe_physical_drive.txt", r.out);
  std::vector<std::string> lines = Lines(r.out);
  std::vector<std::string> want = Lines(Golden("describe_physical_drive.txt"));
  ASSERT_EQ(lines.size(), want.size()) << r.out;
  for (size_t i = 0; i < want.size(); ++i) {
    // The drive's power-on hours follow the wall clock.
    if (want[i].find("Power On Hours") != std::string::npos) {
      // The first 63 bytes are the indent of 20, the name column of 40 and 3 between the columns,
      // and they must match. Of the value only its padded width of 30 is checked, through the line
      // length of 93.
      EXPECT_EQ(lines[i].substr(0, 63), want[i].substr(0, 63));
      EXPECT_EQ(lines[i].size(), 20u + 40 + 3 + 30);
      continue;
    }
    EXPECT_EQ(lines[i], want[i]) << "line " << i + 1;
  }
}

TEST(DescribePd, JsonAttributesSortedAndSMARTLogEntries) {
  Sandbox sb;
  StartWithPds(sb, 1);
  RunResult r = sb.Tolvactl({"describe", "pd", "0", "--format", "json"});
  EXPECT_EQ(r.status, 0);
  const std::string& out = r.out;
  // Keys in field order.
  std::vector<size_t> at;
  for (const char* key : {"\"SlotId\"", "\"DgId\"", "\"PdId\"", "\"GUID\"", "\"Model\"",
                          "\"Serial\"", "\"Capacity\"", "\"State\"", "\"Progress\"", "\"Status\"",
                          "\"DevicePath\"", "\"Attributes\"", "\"NumaNode\"", "\"SMARTLog\""}) {
    at.push_back(out.find(key));
    EXPECT_NE(at.back(), std::string::npos) << key;
  }
  // The positions were collected in the expected order of the keys, so ascending positions mean
  // that the document has them in that order.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << out;
  // Attribute keys in ascending byte order.
  size_t begin = out.find("\"Attributes\": {"), end = out.find('}', begin);
  ASSERT_NE(begin, std::string::npos) << out;
  std::vector<std::string> keys;
  for (const auto& line : Lines(out.substr(begin, end - begin))) {
    // An attribute line starts with 12 blanks and a quote, so its key begins at byte 13 and runs
    // to the next quote. The line that opens the block was cut at its own quote, has no indent and
    // is passed over.
    if (line.rfind("            \"", 0) == 0)
      keys.push_back(line.substr(13, line.find('"', 13) - 13));
  }
  // An empty or very short list would count as sorted too, so this makes sure that real keys were
  // found.
  EXPECT_GE(keys.size(), 5u) << out;
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << out;
  EXPECT_NE(out.find("        \"SMARTLog\": [\n            {\n                \"Key\": \"Critical "
                     "Warning\",\n                \"Value\": \"0\"\n            },\n"),
            std::string::npos)
      << out;
  // The two units must agree: 307 Kelvin less 273 is 34 degrees Celsius.
  EXPECT_NE(out.find("\"Key\": \"Composite Temperature\",\n                \"Value\": "
                     "\"34°C (307 Kelvin)\"\n"),
            std::string::npos)
      << out;
}

// PD 33 is the faulty member of its array and is checked as JSON. PD 32 is checked as text and has
// blanks around its stored GUID, so the two golden files cover different records.
TEST(DescribePd, MDDriveJsonHasNullAttributesAndSMARTLog) {
  Sandbox sb;
  sb.InstallMDFixtures();
  WriteMDConfig(sb.host_root(), SampleMDConfig());
  StartDaemonApart(sb, {"--drives", "1"});
  RunResult r = sb.Tolvactl({"describe", "pd", "33", "--format", "json"});
  EXPECT_EQ(r.err, "Describe physical drive successfully.\n");
  ExpectGolden("describe_physical_drive_md.json", r.out);
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"describe", "pd", "32"});
  ExpectGolden("describe_physical_drive_md.txt", r.out);
}

TEST(DescribePd, MissingMDDriveIsOneLineAndCodeTwo) {
  Sandbox sb;
  sb.InstallMDFixtures();
  WriteMDConfig(sb.host_root(), SampleMDConfig());
  StartDaemonApart(sb, {"--drives", "1"});
  // PD35 is in neither the daemon nor the sample configuration. Even with JSON asked for, stdout
  // stays empty and the error is a plain line, unlike the failures of list.
  for (const char* format : {"default", "json"}) {
    RunResult r = sb.Tolvactl({"describe", "pd", "35", "--format", format});
    EXPECT_EQ(r.out, "") << format;
    EXPECT_EQ(r.err, "Describe physical drive PD35 failed: PD35 does not exist\n") << format;
    EXPECT_EQ(r.status, 2) << format;
  }
  // An unreadable configuration reads as a missing drive.
  WriteMDConfigFile(sb.host_root(), "\xff\xff\xff");
  RunResult r = sb.Tolvactl({"describe", "pd", "33"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Describe physical drive PD33 failed: PD33 does not exist\n");
  EXPECT_EQ(r.status, 2);
}

// The id is cut to 32 bits and read as signed. 4294967295 is 2^32 - 1, all bits set, so it becomes
// -1 and is refused. -4294967296 is -2^32, whose low 32 bits are zero, so it describes PD0.
TEST(DescribePd, AskedIdIsTheLow32BitsAsSigned) {
  Sandbox sb;
  StartWithPds(sb, 1);
  RunResult r = sb.Tolvactl({"describe", "pd", "4294967295"});
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "Describe physical drive failed: PD ID -1 is outside 0-31\n");
  r = sb.Tolvactl({"describe", "pd", "-4294967296"});
  EXPECT_EQ(r.err, "Describe physical drive successfully.\n");
  // Labels are padded to 20 characters, so 21 take in the first digit of the id.
  EXPECT_EQ(r.out.substr(0, 21), "PD ID:              0");
}

// --- delete physical_drive ---------------------------------------------------------------------

TEST(DeletePd, PerDriveLinesAndPartialFailure) {
  Sandbox sb;
  StartWithPds(sb, 4);
  CreateDG(sb, tvapi::DGM_RAID1, {1, 3});
  // The range covers PD1 already, and naming it again must not give a second line for it.
  // Successes are printed before failures, whatever the order of the ids.
  RunResult r = sb.Tolvactl({"delete", "physical_drive", "0-3", "1"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Delete physical drive failed: Failed to delete some PDs.\n"
            "Delete physical drive PD0 successfully.\n"
            "Delete physical drive PD2 successfully.\n"
            "Delete physical drive PD1 failed: PD1 is a member of DG0; delete the DG or replace "
            "the PD first\n"
            "Delete physical drive PD3 failed: PD3 is a member of DG0; delete the DG or replace "
            "the PD first\n");
  EXPECT_EQ(r.status, 1001 & 0xff);
  // Lists the drives again to show that PD0 and PD2 are really gone and the two group members were
  // kept.
  EXPECT_EQ(PdIdsOf(sb.Tolvactl({"list", "pd"}).out), "1 3");

  // The command as a whole reports 1001, while the failed drive carries its own code, 9.
  // SuccessfulPdIds is an empty list here, not null.
  r = sb.Tolvactl({"delete", "pd", "1", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 1001,\n    \"ErrorMessage\": \"Failed to delete some PDs.\",\n"
            "    \"Result\": {\n        \"SuccessfulPdIds\": [],\n        \"FailedPdIds\": [\n"
            "            {\n                \"Id\": 1,\n                \"ErrorCode\": 9,\n"
            "                \"ErrorMessage\": \"PD1 is a member of DG0; delete the DG or replace "
            "the PD first\"\n            }\n        ]\n    }\n}\n");
}

TEST(DeletePd, CompletesExistingIdsNotYetTyped) {
  Sandbox sb;
  StartWithPds(sb, 3);
  const std::string port = std::to_string(sb.daemon_port());
  // The last word is the one being completed, so the port has to stand before it. An empty last
  // word asks for each id that can still be given.
  RunResult r = sb.TolvactlRaw({"__completeNoDesc", "delete", "pd", "--daemon-port", port, ""});
  EXPECT_EQ(r.out, "0\n1\n2\n:4\n");
  r = sb.TolvactlRaw({"__completeNoDesc", "delete", "pd", "--daemon-port", port, "0", "2", ""});
  EXPECT_EQ(r.out, "1\n:2\n");
  // Here "1" is still being typed, so it does not count as used and is offered again.
  r = sb.TolvactlRaw({"__completeNoDesc", "delete", "pd", "--daemon-port", port, "0", "1"});
  EXPECT_EQ(r.out, "1\n:4\n");
}

// --- edit physical_drive -----------------------------------------------------------------------

TEST(EditPd, HotspareListsBecomeOneCommaList) {
  Sandbox sb;
  StartWithPds(sb, 7);
  CreateDG(sb, tvapi::DGM_RAID1, {0, 1});
  CreateDG(sb, tvapi::DGM_RAID1, {2, 3});
  CreateDG(sb, tvapi::DGM_RAID1, {4, 5});
  // The range and the single id are joined into one value, so PD6 ends up as a spare for all three
  // groups and not just for the last one named.
  RunResult r = sb.Tolvactl({"edit", "pd", "6", "hotspare", "0-1", "2"});
  EXPECT_EQ(r.err, "Edit physical drive successfully.\nEdit physical drive PD6 successfully.\n");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"describe", "pd", "6"});
  EXPECT_NE(r.out.find("\n                    hotspare = 0,1,2\n"), std::string::npos) << r.out;

  // The new list takes the place of the old one: DG0 is dropped, the ids are sorted and the
  // repeated 1 is kept once.
  r = sb.Tolvactl({"edit", "pd", "6", "hotspare", "2,1", "1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(sb.Tolvactl({"describe", "pd", "6"}).out.find("hotspare = 1,2\n"), std::string::npos);
  for (const char* role : {"global", "none"}) {
    r = sb.Tolvactl({"edit", "pd", "6", "hotspare", role});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(sb.Tolvactl({"describe", "pd", "6"}).out.find(std::string("hotspare = ") + role),
              std::string::npos);
  }
}

TEST(EditPd, OneRequestPerDriveAndPerDriveLines) {
  Sandbox sb;
  StartWithPds(sb, 3);
  // The word after "start" changes nothing: both drives are edited and the command succeeds.
  RunResult r = sb.Tolvactl({"edit", "pd", "0,2", "locating", "start", "extra"});
  EXPECT_EQ(r.err,
            "Edit physical drive successfully.\nEdit physical drive PD0 successfully.\n"
            "Edit physical drive PD2 successfully.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(PdIdsOf(sb.Tolvactl({"list", "pd", "-l"}).out), "0 2");

  // PD5 does not exist; PD1 is edited, the loop goes on past the failure.
  r = sb.Tolvactl({"edit", "pd", "5,1", "marker", "bad"});
  EXPECT_EQ(r.err,
            "Edit physical drive failed: Failed to edit some PDs.\n"
            "Edit physical drive PD1 successfully.\n"
            "Edit physical drive PD5 failed: PD5 does not exist\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 1001 & 0xff);
  // In JSON the document stands for the per-drive lines.
  r = sb.Tolvactl({"edit", "pd", "5,2", "marker", "bad", "--format", "json"});
  // With the details in the JSON document, stderr holds the summary line and nothing more.
  EXPECT_EQ(r.err, "Edit physical drive failed: Failed to edit some PDs.\n");
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 1001,\n    \"ErrorMessage\": \"Failed to edit some PDs.\",\n"
            "    \"Result\": {\n        \"SuccessfulPdIds\": [\n            2\n        ],\n"
            "        \"FailedPdIds\": [\n            {\n                \"Id\": 5,\n"
            "                \"ErrorCode\": 5,\n"
            "                \"ErrorMessage\": \"PD5 does not exist\"\n            }\n        ]\n"
            "    }\n}\n");
  EXPECT_EQ(r.status, 1001 & 0xff);
}

TEST(EditPd, CompletesDrivesAttributesAndLiveGroupIds) {
  Sandbox sb;
  StartWithPds(sb, 3);
  CreateDG(sb, tvapi::DGM_RAID1, {0, 1});
  const std::string port = std::to_string(sb.daemon_port());
  // Completes the last of the given words. Callers pass only what follows "edit pd", and an empty
  // string stands for a word not yet begun.
  auto complete = [&](std::vector<std::string> words) {
    std::vector<std::string> args = {"__completeNoDesc", "edit", "pd", "--daemon-port", port};
    args.insert(args.end(), words.begin(), words.end());
    return sb.TolvactlRaw(args).out;
  };
  EXPECT_EQ(complete({""}), "0\n1\n2\n:4\n");
  EXPECT_EQ(complete({"0", "hot"}), "hotspare\n:4\n");
  // The fixed roles come first, then the ids of the groups that exist now; DG0 is the only one
  // made above.
  EXPECT_EQ(complete({"0", "hotspare", ""}), "none\nglobal\n0\n:4\n");
  EXPECT_EQ(complete({"0", "marker", "o"}), "offline\nonline\n:2\n");
}

// --- replace physical_drive --------------------------------------------------------------------

TEST(ReplacePd, DaemonDecides) {
  Sandbox sb;
  // Only two drives become PDs. The daemon has a third, so /dev/nvme2n1 is free to take the place
  // of PD1's drive.
  StartWithPds(sb, 2, {"--drives", "3"});
  CreateDG(sb, tvapi::DGM_RAID1, {0, 1});
  // Passes the local checks; the daemon refuses.
  RunResult r = sb.Tolvactl({"replace", "pd", "-1", "nqn.x"});
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
            "Replace physical drive failed: PD ID -1 is outside 0-31\n");
  EXPECT_EQ(r.out, "");
  r = sb.Tolvactl({"replace", "physical_drive", "1", "/dev/nvme2n1"});
  EXPECT_EQ(r.err, "Replace physical drive successfully.\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  // The same request again must fail, because the first one already put this device into use. The
  // JSON document then has null as its Result.
  r = sb.Tolvactl({"replace", "pd", "1", "/dev/nvme2n1", "--format", "json"});
  EXPECT_EQ(r.status, 9) << r.err;
  EXPECT_NE(r.out.find("\"Result\": null"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace e2e
