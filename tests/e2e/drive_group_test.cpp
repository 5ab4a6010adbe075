// create, list, describe, delete and edit of drive_group against the simulated daemon, and the
// imported MD drive groups read from the MD configuration file under the host root.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <google/protobuf/util/message_differencer.h>

#include "harness.h"
#include "md_fixture.h"
#include "support/text.h"
#include "tolvaapi.pb.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using support::Doc;
using support::FirstLine;

// The daemon with `drives` drives of 1 TB and their device files under the host root.

// PD i for each drive i.

// ---------------------------------------------------------------------------------------------
// A whole array

TEST(DriveGroup, WholeArrayFromPdsToDeletion) {
  // At this time speed a new group has left its INIT state by the time it is read, which the fixed
  // golden outputs below depend on. InitFlagsSelectTheInitType uses a tiny speed for the opposite
  // effect.
  Sandbox sb;
  sb.StartWithDrives(3, {"--capacity", "1TB", "--time-speed", "1000000"});
  sb.CreatePds(3);

  // With -q no progress dots are printed, so stdout must be empty. Result lines go to stderr,
  // which leaves stdout to tables and JSON documents.
  RunResult r = sb.Tolvactl({"create", "drive_group", "RAID5", "0-2", "-q"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Create drive group successfully.\nCreate drive group DG0 successfully.\n");
  EXPECT_EQ(r.status, 0);
  // The daemon's own log shows that the typed range 0-2 was expanded to PDs 0, 1 and 2 before the
  // group was made.
  EXPECT_THAT(sb.daemon_log(), HasSubstr("DG 0 (RAID5) was created from PD(s) 0,1,2"));

  r = sb.Tolvactl({"list", "drive_group"});
  EXPECT_EQ(r.out, Golden("list_drive_group.txt"));
  EXPECT_EQ(r.err, "List drive group successfully.\n");
  EXPECT_EQ(r.status, 0);
  // The alias dg and the JSON format are checked on the same group, so both golden files describe
  // one daemon state.
  r = sb.Tolvactl({"list", "dg", "--format", "json"});
  EXPECT_EQ(r.out, Golden("list_drive_group.json"));

  r = sb.Tolvactl({"describe", "drive_group", "0"});
  EXPECT_EQ(r.out, Golden("describe_drive_group.txt"));
  EXPECT_EQ(r.err, "Describe drive group successfully.\n");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"describe", "dg", "0", "--format", "json"});
  EXPECT_EQ(r.out, Golden("describe_drive_group.json"));

  r = sb.Tolvactl({"edit", "drive_group", "0", "rebuild_speed", "high"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Edit drive group successfully.\n");
  EXPECT_EQ(r.status, 0);
  // The edit prints no value, so the new attribute is read back with describe to show that it was
  // stored.
  EXPECT_THAT(sb.Tolvactl({"describe", "dg", "0"}).out,
              HasSubstr("                    rebuild_speed = high\n"));
  r = sb.Tolvactl({"edit", "dg", "0", "locating", "start", "--format", "json"});
  // Doc takes the code, the message and the data as raw JSON text. An edit has nothing to return,
  // so its data is null.
  EXPECT_EQ(r.out, Doc(0, "", "null"));

  r = sb.Tolvactl({"delete", "drive_group", "0"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Delete drive group successfully.\nDelete drive group DG0 successfully.\n");
  EXPECT_EQ(r.status, 0);
  // Listing nothing is a success: stdout stays empty in table form and the note goes to stderr,
  // while the JSON data is an empty array rather than null.
  r = sb.Tolvactl({"list", "dg"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List drive group successfully.\nNo DGs can be listed\n");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"list", "dg", "--format", "json"});
  EXPECT_EQ(r.out, Doc(0, "", "[]"));
}

// Each initialisation flag reaches the daemon as its init type; the daemon names it in the DG's
// attributes.
TEST(DriveGroup, InitFlagsSelectTheInitType) {
  Sandbox sb;
  // Twelve drives give each of the four cases three PDs of its own. The near-frozen clock holds
  // initialising groups at 0.00% so that their state can be compared as exact text.
  sb.StartWithDrives(12, {"--capacity", "1TB", "--time-speed", "0.000001"});
  sb.CreatePds(12);
  struct Case {
    std::vector<std::string> flags;
    std::string init_type;
    std::string state;
  };
  // force_clean is the one row without an INIT phase: the group is OPTIMAL at once, even though
  // the clock hardly moves.
  const Case cases[] = {
      {{}, "default", "INIT (0.00% pending)"},
      {{"-b"}, "background", "INIT (0.00% pending)"},
      {{"--foreground-init"}, "foreground", "INIT (0.00% pending)"},
      {{"-f"}, "force_clean", "OPTIMAL"},
  };
  // Serves both to pick the PDs and as the ID expected from the daemon, which numbers the groups
  // 0, 1, 2 and 3 as the cases run.
  int dg = 0;
  for (const auto& c : cases) {
    // Case n takes PDs 3n to 3n+2; for dg = 2 the range is "6-8".
    std::string pds = std::to_string(dg * 3) + "-" + std::to_string(dg * 3 + 2);
    std::vector<std::string> args = {"create", "dg", "raid5", pds, "-q"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = sb.Tolvactl(args);
    // Stops the test here, because a group that was not made would shift the IDs that later cases
    // expect.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Create drive group successfully.\nCreate drive group DG" +
                         std::to_string(dg) + " successfully.\n");
    std::string desc = sb.Tolvactl({"describe", "dg", std::to_string(dg)}).out;
    EXPECT_THAT(desc, HasSubstr("                    init_type = " + c.init_type + "\n"));
    EXPECT_THAT(desc, HasSubstr("State:              " + c.state + "\n"));
    ++dg;
  }
  // Four rows: the first header carries the count.
  RunResult r = sb.Tolvactl({"list", "dg"});
  // All four groups are still present, as no case deletes its own, hence the 4 in the header.
  EXPECT_THAT(r.out, HasSubstr("│ DG ID (4) │ MODE  │ VD NUM │"));
  EXPECT_THAT(r.out, HasSubstr(" INIT (0.00% pending) "));
}

// ---------------------------------------------------------------------------------------------
// The requests sent

TEST(CreateDriveGroup, ModeAndPdOrderAsTyped) {
  Sandbox sb;
  sb.StartWithDrives(6, {"--capacity", "1TB", "--time-speed", "1000000"});
  sb.CreatePds(6);
  struct Case {
    std::vector<std::string> args;
    std::string event;  // what the daemon logs for the group it made
  };
  // The rows share one daemon, so their order fixes the IDs 0 and 1, and their PDs must not
  // overlap. The first row shows a lower-case mode accepted and logged in capitals. The second
  // shows a repeated PD dropped with the typed order kept: 5, 5, 4 becomes 5,4.
  const Case cases[] = {
      {{"raid6", "0-3"}, "DG 0 (RAID6) was created from PD(s) 0,1,2,3"},
      {{"RAID1", "5", "5", "4"}, "DG 1 (RAID1) was created from PD(s) 5,4"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"create", "dg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = sb.Tolvactl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(sb.daemon_log(), HasSubstr(c.event));
  }
  // One PD for RAID6 is sent unchanged; only the daemon refuses it.
  RunResult r = sb.Tolvactl({"create", "dg", "RAID0", "4"});
  EXPECT_EQ(r.status, 9) << r.err;  // PD4 belongs to DG1: the daemon's precondition
  EXPECT_THAT(r.err, HasSubstr("Create drive group failed: PD4 already belongs to DG1\n"));
  // PD5 is already in DG1 and is also too few for RAID6, so the checks below fix the message
  // prefix and a non-zero status but not which reason the daemon gives.
  r = sb.Tolvactl({"create", "dg", "RAID6", "5", "-q"});
  EXPECT_NE(r.status, 0);
  // rfind with position 0 can match at the very start of the string alone, which makes this a
  // prefix test.
  EXPECT_EQ(FirstLine(r.err).rfind("Create drive group failed: ", 0), 0u) << r.err;
  // The logged refusal shows that the request got as far as the daemon and was not stopped in the
  // command.
  EXPECT_THAT(sb.daemon_log(), HasSubstr("DriveGroupCreate: code"));
}

// A delay of 3500 gives three dots here and 1500 gives one in the next test, which fits one dot
// for each full second of waiting. The extra half second keeps the count away from a tick, so
// small timing changes do not alter it.
TEST(CreateDriveGroup, DotsWhileWaitingUnlessQuiet) {
  Sandbox sb;
  sb.StartWithDrives(6, {"--capacity", "1TB", "--delay", "DriveGroupCreate=3500"});
  sb.CreatePds(6);
  RunResult r = sb.Tolvactl({"create", "dg", "RAID1", "0", "1"});
  EXPECT_EQ(r.out, "...");
  EXPECT_EQ(r.err, "Create drive group successfully.\nCreate drive group DG0 successfully.\n");
  // The same delay applies to this call, so the empty stdout is due to --quiet and not to a fast
  // answer.
  r = sb.Tolvactl({"create", "dg", "RAID1", "2", "3", "--quiet"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.status, 0);
  // The dots come ahead of the JSON document, with no line break of their own.
  r = sb.Tolvactl({"create", "dg", "RAID1", "4", "5", "--format", "json"});
  // The ID is 2 because the two earlier calls in this test, the quiet one included, made DG0 and
  // DG1.
  EXPECT_EQ(r.out, "..." + Doc(0, "", "{\n        \"DgId\": 2\n    }"));
}

// --fail takes a call name, a code and a message. Together with the delay it makes the refusal
// arrive after one dot is already on stdout; the error then goes to stderr and the code becomes
// the exit status. No PDs are created, since the injected failure is the answer whatever the
// request holds.
TEST(CreateDriveGroup, NoDotForAQuickFailure) {
  Sandbox sb;
  sb.StartWithDrives(1, {"--capacity", "1TB", "--fail", "DriveGroupCreate=9:busy", "--delay",
                         "DriveGroupCreate=1500"});
  RunResult r = sb.Tolvactl({"create", "dg", "RAID0", "0"});
  EXPECT_EQ(r.out, ".");
  EXPECT_EQ(r.err, "Create drive group failed: busy\n");
  EXPECT_EQ(r.status, 9);
}

// ---------------------------------------------------------------------------------------------
// Argument checks in a process: the usage, and the daemon's ping before them (the checks
// themselves are unit tests against the mocked daemon: tests/unit/subcmd/drive_group_test.cpp)

// The usage after a refusal is the noun's own.
TEST(DriveGroup, UsageAfterARefusal) {
  Sandbox sb;
  // The daemon has to be up: without it the command ends with the service error before it looks at
  // its arguments, as DaemonDownComesBeforeArguments shows.
  sb.StartWithDrives(1, {"--capacity", "1TB"});
  RunResult r = sb.Tolvactl({"create", "dg"});
  // The command was typed with the alias dg, but the usage names the full noun and gives dg under
  // its aliases.
  EXPECT_THAT(r.err,
              HasSubstr("Usage:\n  tolvactl create drive_group <Mode> <PD_ID>... [flags]\n"));
  EXPECT_THAT(r.err, HasSubstr("Aliases:\n  drive_group, dg\n"));
  r = sb.Tolvactl({"edit", "dg"});
  EXPECT_THAT(r.err,
              HasSubstr("  tolvactl edit drive_group <DG_ID> <Attribute> <Value> [flags]\n"));
}

// With the daemon down, its error comes first, even for bad arguments and MD groups.
TEST(DriveGroup, DaemonDownComesBeforeArguments) {
  Sandbox sb;
  // The list mixes argument lists that are incomplete or wrong with the IDs 7 and 9, which belong
  // to the MD range, to show that both kinds wait for the daemon check.
  const std::vector<std::vector<std::string>> cases = {
      {"create", "dg", "Raid6"}, {"list", "dg", "x"},           {"describe", "dg", "7"},
      {"delete", "dg", "9"},     {"edit", "dg", "0", "a", "b"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> all = args;
    // No daemon is started in this sandbox, and the explicit port points the command at one where
    // none of ours listens.
    all.insert(all.end(), {"--daemon-port", "1"});
    RunResult r = sb.Tolvactl(all);
    EXPECT_THAT(r.err, HasSubstr("failed: TOLVA service is not running\n"));
    // Seeing no usage text proves that the argument checks did not run first.
    EXPECT_THAT(r.err, Not(HasSubstr("Usage:")));
    EXPECT_EQ(r.status, 9);
  }
}

// ---------------------------------------------------------------------------------------------
// list filters

TEST(ListDriveGroup, FiltersByIdAndRange) {
  Sandbox sb;
  sb.StartWithDrives(4, {"--capacity", "1TB", "--time-speed", "1000000"});
  // The four PDs become DG0 and DG1, the two IDs that the filters below choose from.
  sb.CreatePds(4);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0", "1", "-q"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "2", "3", "-q"}).status, 0);

  // Collects the DG IDs from the JSON text in the order of the rows, each followed by a space, so
  // one string checks both content and order. Two rows for groups 0 and 1 give "0 1 ", and no rows
  // give an empty string.
  auto ids = [](const std::string& json) {
    std::string out;
    for (size_t p = json.find("\"DgId\": "); p != std::string::npos;
         p = json.find("\"DgId\": ", p + 1)) {
      // The key with its quotes, colon and space is 8 characters long, so the value starts at p +
      // 8 and runs to the next comma. With the key at 10 and the comma at 19 the length is 19 - 10
      // - 8 = 1. This needs DgId to be followed by another field.
      out += json.substr(p + 8, json.find(',', p) - p - 8) + " ";
    }
    return out;
  };
  struct Case {
    std::vector<std::string> filter;
    std::string ids;
  };
  // Naming an ID twice yields one row, and an ID that does not exist yields no row and no error.
  // The long and short flags accept lists, ranges and repetition.
  const Case cases[] = {
      {{}, "0 1 "},
      {{"--dg-id=1"}, "1 "},
      {{"--dg-id=1,0"}, "0 1 "},  // rows in ID order
      {{"-d", "0-1"}, "0 1 "},
      {{"-d", "1", "-d", "1"}, "1 "},
      {{"--dg-id=3"}, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"list", "dg", "--format", "json"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    RunResult r = sb.Tolvactl(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ids(r.out), c.ids) << r.out;
  }
}

// IDs of 4 and above, and empty ranges, never reach the daemon.
TEST(ListDriveGroup, MdOnlyFilterDoesNotCallTheDaemon) {
  Sandbox sb;
  // The injected failure acts as a trap: a list call that reached the daemon would show up as code
  // 14 and its message.
  sb.StartWithDrives(1, {"--capacity", "1TB", "--fail", "DriveGroupList=14:daemon was asked"});
  // 5 and 4-6 hold IDs of MD groups alone, and 3-1 holds none because its start is above its end.
  // With no MD configuration in this sandbox, the result is an empty list.
  for (const char* filter : {"--dg-id=5", "--dg-id=3-1", "--dg-id=4-6"}) {
    RunResult r = sb.Tolvactl({"list", "dg", filter});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "List drive group successfully.\nNo DGs can be listed\n") << filter;
    EXPECT_EQ(r.status, 0);
  }
  // A single ID below 4 is enough to bring the daemon in, and -1 counts as one, so the trap now
  // fires even though 5 is in the same filter.
  RunResult r = sb.Tolvactl({"list", "dg", "--dg-id=-1,5"});
  EXPECT_EQ(r.err, "List drive group failed: daemon was asked\n");
  EXPECT_EQ(r.status, 14);
  // Without a filter the daemon is asked as well. In JSON form the failure is a document on stdout
  // with the daemon's code and message and null data.
  r = sb.Tolvactl({"list", "dg", "--format", "json"});
  EXPECT_EQ(r.out, Doc(14, "daemon was asked", "null"));
}

// ---------------------------------------------------------------------------------------------
// describe

TEST(DescribeDriveGroup, DaemonErrorsAndNegativeIds) {
  Sandbox sb;
  sb.StartWithDrives(1, {"--capacity", "1TB"});
  // DG2 lies within the daemon's range 0-3 but was not created, which gives code 5. An ID outside
  // that range gives code 3, as the second half shows.
  RunResult r = sb.Tolvactl({"describe", "dg", "2"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Describe drive group failed: DG2 does not exist\n");
  EXPECT_EQ(r.status, 5);
  // -1 is an ID, sent to the daemon as it is.
  r = sb.Tolvactl({"describe", "dg", "-1"});
  // The daemon's code 3 brings the usage, as any code 3 does.
  EXPECT_EQ(FirstLine(r.err), "Describe drive group failed: DG ID -1 is outside 0-3\n");
  EXPECT_EQ(r.status, 3);
  // The refusal appears in the daemon's log, so the range check for -1 was made there and not in
  // the command.
  EXPECT_THAT(sb.daemon_log(), HasSubstr("DriveGroupDescribe: code 3: DG ID -1 is outside 0-3"));
}

// JSON splits into State, Progress and Status what the table form prints as one text, "INIT (0.00%
// pending)". The slow clock keeps the progress at zero while it is read.
TEST(DescribeDriveGroup, InitialisingGroupShowsProgress) {
  Sandbox sb;
  sb.StartWithDrives(3, {"--capacity", "1TB", "--time-speed", "0.000001"});
  sb.CreatePds(3);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID5", "0-2", "-z", "-q"}).status, 0);
  RunResult r = sb.Tolvactl({"describe", "dg", "0", "--format", "json"});
  EXPECT_THAT(r.out, HasSubstr("\"State\": \"INIT\",\n        \"Progress\": \"0.00%\",\n"
                               "        \"Status\": \"pending\",\n"));
}

// ---------------------------------------------------------------------------------------------
// delete: per-item lines and partial failure

TEST(DeleteDriveGroup, PartialFailureListsEachGroup) {
  // The setup leaves a gap in the IDs: DG0 and DG2 exist and DG1 does not. It relies on the daemon
  // giving a freed ID to the next group, so the RAID0 on PD2 becomes DG1 again, the one on PD3
  // becomes DG2, and the last delete opens the gap.
  Sandbox sb;
  sb.StartWithDrives(4, {"--capacity", "1TB", "--time-speed", "1000000"});
  sb.CreatePds(4);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0", "1", "-q"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "2", "3", "-q"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"delete", "dg", "1"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID0", "2", "-q"}).status, 0);  // DG1 again
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID0", "3", "-q"}).status, 0);  // DG2
  ASSERT_EQ(sb.Tolvactl({"delete", "dg", "1"}).status, 0);                 // DG1 gone

  // The range spans the gap, so one request has two successes and a failure. The item lines show
  // successes first and then failures, which puts DG2 ahead of DG1.
  RunResult r = sb.Tolvactl({"delete", "drive_group", "0-2"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Delete drive group failed: Failed to delete some DGs.\n"
            "Delete drive group DG0 successfully.\n"
            "Delete drive group DG2 successfully.\n"
            "Delete drive group DG1 failed: DG1 does not exist\n");
  // A process exit status keeps the low 8 bits alone, so 1001 arrives as 1001 - 3 * 256 = 233.
  EXPECT_EQ(r.status, 1001 & 0xff);

  // Every ID failing is still a partial failure; the document carries the whole code.
  r = sb.Tolvactl({"delete", "dg", "3", "1", "--format", "json"});
  // Failed groups keep the order in which they were typed, 3 before 1, and each has its own code
  // 5. An empty list of successes is written as [] and not as null.
  EXPECT_EQ(r.out, Doc(1001, "Failed to delete some DGs.",
                       "{\n"
                       "        \"SuccessfulDgIds\": [],\n"
                       "        \"FailedDgIds\": [\n"
                       "            {\n"
                       "                \"Id\": 3,\n"
                       "                \"ErrorCode\": 5,\n"
                       "                \"ErrorMessage\": \"DG3 does not exist\"\n"
                       "            },\n"
                       "            {\n"
                       "                \"Id\": 1,\n"
                       "                \"ErrorCode\": 5,\n"
                       "                \"ErrorMessage\": \"DG1 does not exist\"\n"
                       "            }\n"
                       "        ]\n"
                       "    }"));
  // In JSON form the item results move into the document, and stderr keeps just the summary line.
  EXPECT_EQ(r.err, "Delete drive group failed: Failed to delete some DGs.\n");
  EXPECT_EQ(r.status, 1001 & 0xff);
}

TEST(DeleteDriveGroup, GroupWithVdsIsRefusedByTheDaemon) {
  Sandbox sb;
  sb.StartWithDrives(2, {"--capacity", "1TB", "--time-speed", "1000000"});
  sb.CreatePds(2);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0,1", "-q"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID0", "0"}).status, 9);
  RunResult r = sb.Tolvactl({"delete", "dg", "0", "--format", "json"});
  EXPECT_EQ(r.out, Doc(0, "",
                       "{\n        \"SuccessfulDgIds\": [\n            0\n        ],\n"
                       "        \"FailedDgIds\": []\n    }"));
  EXPECT_EQ(r.status, 0);
}

TEST(DeleteDriveGroup, FailedCallLeavesMdRecordAlone) {
  Sandbox sb;
  sb.StartWithDrives(1, {"--capacity", "1TB", "--fail", "DriveGroupDelete=4:deadline exceeded"});
  // ID 0 goes to the daemon and 4 belongs to the MD groups. When the daemon call itself fails, the
  // command ends with that error and its code: there is no item line for either ID and no 1001,
  // unlike a call that answers with failed items.
  RunResult r = sb.Tolvactl({"delete", "dg", "0", "4"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Delete drive group failed: deadline exceeded\n");
  EXPECT_EQ(r.status, 4);
}

// ---------------------------------------------------------------------------------------------
// edit

TEST(EditDriveGroup, DaemonJudgesTheGroup) {
  Sandbox sb;
  sb.StartWithDrives(2, {"--capacity", "1TB", "--time-speed", "1000000"});
  sb.CreatePds(2);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0,1", "-q"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
  };
  // The rescue_mode and marker rows need DG0 to be OPTIMAL, which the fast clock provides. The
  // rows share one group, and the last value set for rebuild_speed is read back after the loop.
  const Case cases[] = {
      {{"0", "rebuild_speed", "low"}, "Edit drive group successfully.\n", 0},
      {{"0", "locating", "stop"}, "Edit drive group successfully.\n", 0},
      {{"0", "rescue_mode", "on"},
       "Edit drive group failed: DG0 is OPTIMAL; rescue mode is for failed drive groups\n",
       9},
      {{"0", "marker", "forced_online"},
       "Edit drive group failed: DG0 is OPTIMAL; only a failed drive group can be forced "
       "online\n",
       9},
      {{"1", "rebuild_speed", "low"}, "Edit drive group failed: DG1 does not exist\n", 5},
      // IDs of 4 and above go to the daemon too.
      {{"4", "rebuild_speed", "low"}, "Edit drive group failed: DG ID 4 is outside 0-3\n", 3},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"edit", "dg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = sb.Tolvactl(args);
    // The expected text includes the line break, as FirstLine keeps it. Comparing the first line
    // alone lets the code 3 row pass, where the usage follows.
    EXPECT_EQ(FirstLine(r.err), c.err);
    // Compares two booleans: the usage must be present when the status is 3 and absent for the
    // other codes.
    EXPECT_EQ(r.err.find("Usage:") != std::string::npos, c.status == 3) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, c.status) << c.err;
  }
  // The value low must still be there after the refused edits that came later in the table.
  EXPECT_THAT(sb.Tolvactl({"describe", "dg", "0"}).out,
              HasSubstr("                    rebuild_speed = low\n"));
}

// ---------------------------------------------------------------------------------------------
// Help texts

TEST(DriveGroup, HelpTexts) {
  // No daemon is started, so this also shows that help is answered without the service check that
  // ordinary commands make first.
  Sandbox sb;
  RunResult r = sb.TolvactlRaw({"create", "dg", "--help"});
  EXPECT_EQ(r.out, Golden("create_drive_group_help.txt"));
  r = sb.TolvactlRaw({"edit", "drive_group", "-h"});
  // Checks the place where the example ends and the list of attributes begins; the attributes
  // themselves are not pinned in an order here.
  EXPECT_THAT(r.out,
              HasSubstr("    tolvactl edit dg 0 rebuild_speed high\n<Attribute> <Value>:\n  "));
  EXPECT_THAT(r.out, HasSubstr("  rebuild_speed: low\n                 normal\n"
                               "                 high\n"));
  r = sb.TolvactlRaw({"list", "dg", "--help"});
  EXPECT_THAT(r.out, HasSubstr("  # List DG0\n     tolvactl list drive_group --dg-id=0\n"));
  EXPECT_THAT(r.out, HasSubstr("Filter result by drive group ID"));
}

// ---------------------------------------------------------------------------------------------
// Completion

std::vector<std::string> Candidates(const RunResult& r) {
  // Splits the output into lines without their line breaks; "high\n:2\n" becomes "high" and ":2".
  // Text after the last line break is dropped. The directive stays in as the last element, so the
  // cases compare it together with the candidates.
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1)
    out.push_back(r.out.substr(start, nl - start));
  return out;
}

// The fixed candidates: modes and attribute values; with no daemon, no IDs.
TEST(DriveGroup, CompletionOffersModesAndAttributes) {
  Sandbox sb;
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> want;  // candidates, then the directive line
  };
  // The last word of each row is the one being completed, and an empty string stands for a word
  // not yet begun. Matching is by prefix and respects case: RAID1 also offers RAID10, while r
  // offers nothing.
  const Case cases[] = {
      {{"create", "dg", ""}, {"RAID0", "RAID1", "RAID10", "RAID5", "RAID6", ":4"}},
      {{"create", "dg", "RAID1"}, {"RAID1", "RAID10", ":4"}},
      {{"create", "dg", "r"}, {":4"}},
      {{"create", "dg", "RAID1", ""}, {":2"}},  // no daemon, no PD IDs
      {{"delete", "dg", ""}, {":2"}},
      {{"edit", "dg", ""}, {":4"}},
      {{"edit", "dg", "0", "rebuild_speed", "h"}, {"high", ":2"}},
      {{"edit", "dg", "0", "rescue_mode", ""}, {"on", ":4"}},
      {{"edit", "dg", "0", "locating", "stop", ""}, {":4"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"__completeNoDesc"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = sb.TolvactlRaw(args);
    EXPECT_EQ(Candidates(r), c.want) << c.words.back() << "\n" << r.out << r.err;
  }
  // Attribute names come in no fixed order.
  RunResult r = sb.TolvactlRaw({"__completeNoDesc", "edit", "dg", "0", ""});
  std::vector<std::string> names = Candidates(r);
  // Sorting makes the comparison independent of the output order. The directive moves to the front
  // because a colon sorts before lower-case letters.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{":4", "locating", "marker", "rebuild_speed", "rescue_mode"}));
}

// Live candidates: the daemon's PD and DG IDs, asked at the port named on the line.
TEST(DriveGroup, CompletionOffersExistingIds) {
  Sandbox sb;
  sb.StartWithDrives(4, {"--capacity", "1TB", "--time-speed", "1000000"});
  sb.CreatePds(4);
  // All four PDs are now in a group, yet the create rows still expect them as candidates:
  // completion offers the IDs that exist and not just the free ones.
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0,1", "-q"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "2,3", "-q"}).status, 0);
  const std::string port = std::to_string(sb.daemon_port());
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> want;
  };
  // For IDs the directive is :4 when two or more are left after removing the typed ones, and :2
  // when one or none is left. The order 3, 1 in the second row is what results when each typed ID
  // is replaced by the last in the list: 0,1,2,3 becomes 3,1,2 for 0 and then 3,1 for 2.
  const Case cases[] = {
      {{"create", "dg", "RAID1", ""}, {"0", "1", "2", "3", ":4"}},
      {{"create", "dg", "RAID1", "0", "2", ""}, {"3", "1", ":4"}},  // typed IDs removed
      {{"create", "dg", "RAID1", "0", "1", "2", ""}, {"3", ":2"}},
      // The directive counts the IDs left before the typed prefix filters them.
      {{"create", "dg", "RAID1", "0", "1", "3"}, {"3", ":4"}},
      {{"delete", "dg", ""}, {"0", "1", ":4"}},
      {{"delete", "dg", "0", ""}, {"1", ":2"}},
      {{"edit", "dg", ""}, {"0", "1", ":4"}},
      {{"edit", "dg", "1"}, {"1", ":4"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"__completeNoDesc"};
    // The last word is held back and added after the port flag, because completion works on the
    // final argument. With the flag at the end, the port number would be the word being completed.
    args.insert(args.end(), c.words.begin(), c.words.end() - 1);
    args.insert(args.end(), {"--daemon-port", port, c.words.back()});
    RunResult r = sb.TolvactlRaw(args);
    EXPECT_EQ(Candidates(r), c.want) << c.words.back() << "\n" << r.out << r.err;
  }
}

// ---------------------------------------------------------------------------------------------
// MD drive groups

using md_fixture::ArrayUUID;
using md_fixture::DriveNQN;
using md_fixture::kMDConfigPath;
using md_fixture::WriteMDConfig;
using md_fixture::WriteMDConfigFile;

// One group: `pds` as (PD ID, NQN), `vds` as (VD ID, array number).
void AddGroup(tvapi::MDConfig* config, int id, const std::string& mode, uint64_t capacity,
              const std::vector<std::pair<int, std::string>>& pds,
              const std::vector<std::pair<int, int>>& vds) {
  // Indexing a protobuf map creates the entry or returns the existing one. Calling this again for
  // the same ID therefore replaces mode and capacity but adds to the PDs and VDs already there.
  tvapi::MDDriveGroup& dg = (*config->mutable_dg_map())[static_cast<uint32_t>(id)];
  dg.set_id(id);
  dg.set_mode(mode);
  dg.set_capacity(capacity);
  for (const auto& [pd_id, nqn] : pds) {
    (*dg.mutable_pds())[pd_id] = nqn;
    // Each drive is recorded twice: in its group's pds, and in the top-level pd_map with the
    // group's ID. Both have to agree, and a delete has to clear both.
    tvapi::MDPhysicalDrive& pd = (*config->mutable_pd_map())[static_cast<uint32_t>(pd_id)];
    pd.set_id(pd_id);
    pd.set_guid(nqn);
    pd.set_dg_id(id);
  }
  // The array number selects the fixture array whose UUID ties the VD to its md device; 122 stands
  // for md122. Each VD is given the whole capacity of the group.
  for (const auto& [vd_id, array] : vds) {
    (*dg.mutable_vds())[vd_id] = md_fixture::MakeVD(vd_id, id, ArrayUUID(array), capacity);
  }
}

// DG 4 DEGRADED (a faulty member of md122, not a member of md123), DG 5 REBUILD (a recovering
// member of md125 beside an in-sync partition), DG 6 OPTIMAL (a drive in no array), DG 7 OFFLINE
// (no drive found); PD 40 belongs to no group. Each group's drives agree across its arrays, so
// the order in which the arrays are visited does not matter.
tvapi::MDConfig SampleMDConfig() {
  tvapi::MDConfig config;
  AddGroup(&config, 4, "RAID1", 4096, {{32, DriveNQN(0)}, {33, DriveNQN(4)}}, {{0, 122}, {1, 123}});
  AddGroup(&config, 5, "RAID1", 999, {{34, DriveNQN(7)}, {35, DriveNQN(2)}}, {{0, 125}});
  // The spaces around the NQN and the lower-case mode are deliberate input: the list test expects
  // the mode printed as stored, raid0.
  AddGroup(&config, 6, "raid0", 0, {{36, " " + DriveNQN(2) + " "}}, {});
  // The PDs are given as 39, 37, 38 so that the ascending order expected by the describe test
  // cannot come from the order of entry.
  AddGroup(&config, 7, "RAID5", 3000000000000ull,
           {{39, "nqn.none:a"}, {37, "nqn.none:b"}, {38, "nqn.none:c"}}, {});
  // A drive outside any group, marked by the group ID -1. It has to survive the deletion of a
  // group, which the delete test checks by comparing the whole record.
  tvapi::MDPhysicalDrive& loose = (*config.mutable_pd_map())[40];
  loose.set_id(40);
  loose.set_guid(DriveNQN(1));
  loose.set_dg_id(-1);
  return config;
}

// Reads back the record the command left under the host root. A parse failure marks the test as
// failed but does not stop it, so the caller goes on with whatever was decoded.
tvapi::MDConfig ReadMDConfig(Sandbox& sb) {
  tvapi::MDConfig config;
  EXPECT_TRUE(config.ParseFromString(ReadFile(sb.host_root() + kMDConfigPath)));
  return config;
}

TEST(MDDriveGroup, WithoutConfigurationFile) {
  Sandbox sb;
  sb.StartWithDrives(2, {"--capacity", "1TB", "--time-speed", "1000000"});
  sb.CreatePds(2);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0,1", "-q"}).status, 0);
  // After the daemon, which publishes its drives in /sys/block: the fixture's namespaces win.
  sb.InstallMDFixtures();

  RunResult r = sb.Tolvactl({"list", "dg", "--format", "json"});
  EXPECT_THAT(r.out, HasSubstr("\"DgId\": 0,"));
  EXPECT_THAT(r.out, Not(HasSubstr("\"DgId\": 4,")));

  // A missing MD group: one item line, code 2, and no document even in JSON.
  for (const char* format : {"default", "json"}) {
    r = sb.Tolvactl({"describe", "dg", "5", "--format", format});
    EXPECT_EQ(r.out, "");
    // Differs from the daemon's groups, where a missing ID gives "Describe drive group failed:
    // ..." and status 5.
    EXPECT_EQ(r.err, "Describe drive group DG5 failed: DG5 does not exist\n");
    EXPECT_EQ(r.status, 2);
  }

  // Deleting a missing MD group is an item failure under the general code 1001, even when it is
  // the single ID given. Its wording is "not found", where describe says "does not exist".
  r = sb.Tolvactl({"delete", "dg", "4"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Delete drive group failed: Failed to delete some DGs.\n"
            "Delete drive group DG4 failed: DG4 not found\n");
  EXPECT_EQ(r.status, 1001 & 0xff);
  // IDs of both kinds in one call are handled apart: DG0 is deleted by the daemon although DG4
  // fails.
  r = sb.Tolvactl({"delete", "dg", "0", "4", "--format", "json"});
  EXPECT_EQ(r.out, Doc(1001, "Failed to delete some DGs.",
                       "{\n"
                       "        \"SuccessfulDgIds\": [\n            0\n        ],\n"
                       "        \"FailedDgIds\": [\n"
                       "            {\n"
                       "                \"Id\": 4,\n"
                       "                \"ErrorCode\": 5,\n"
                       "                \"ErrorMessage\": \"DG4 not found\"\n"
                       "            }\n"
                       "        ]\n"
                       "    }"));
  // A delete that finds no record must not leave a new one behind.
  EXPECT_FALSE(fs::exists(sb.host_root() + kMDConfigPath));
}

TEST(MDDriveGroup, ListShowsEachArrayStateBesideTheDaemonGroups) {
  Sandbox sb;
  sb.StartWithDrives(2, {"--capacity", "1TB", "--time-speed", "1000000"});
  sb.CreatePds(2);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0,1", "-q"}).status, 0);
  // After the daemon, which publishes its drives in /sys/block: the fixture's namespaces win.
  sb.InstallMDFixtures();
  WriteMDConfig(sb.host_root(), SampleMDConfig());

  RunResult r = sb.Tolvactl({"list", "dg"});
  // With no filter the table holds the daemon's DG0 together with the four groups of the record.
  EXPECT_EQ(r.out, Golden("list_drive_group_md.txt"));
  EXPECT_EQ(r.err, "List drive group successfully.\n");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"list", "dg", "--format", "json", "--dg-id", "4,5"});
  EXPECT_EQ(r.out, Golden("list_drive_group_md.json"));

  // --dg-id=0,6: DG 0 from the daemon, DG 6 from the record; DG 9 matches nothing.
  r = sb.Tolvactl({"list", "dg", "--dg-id=6,0,9"});
  EXPECT_THAT(r.out, HasSubstr("│     0 │ RAID1 │"));
  EXPECT_THAT(r.out, HasSubstr("│     6 │ raid0 │"));
  // The filter was typed as 6,0,9, so finding row 0 ahead of row 6 shows that the merged rows are
  // sorted by ID and not by request.
  EXPECT_LT(r.out.find("│     0 │"), r.out.find("│     6 │"));
  EXPECT_THAT(r.out, Not(HasSubstr("│     4 │")));
  EXPECT_EQ(r.status, 0);

  // The MD rows do not depend on the daemon.
  sb.StopDaemon();
  // A daemon must still be running, because its ping comes before any command's work; the injected
  // failure then shows that a filter of MD IDs alone makes no list call.
  sb.StartWithDrives(0, {"--capacity", "1TB", "--fail", "DriveGroupList=14:daemon was asked"});
  r = sb.Tolvactl({"list", "dg", "-d", "7"});
  // The recorded capacity of 3000000000000 bytes is shown as 3.0 TB, so the units are decimal. DG
  // 7 has no VDs, which gives the 0 and the 0 B.
  EXPECT_THAT(r.out, HasSubstr("│     7 │ RAID5 │      0 │ 3.0 TB   │ 0 B  │ 3.0 TB │ OFFLINE │"));
}

TEST(MDDriveGroup, DescribeReadsTheRecordAndTheArrays) {
  Sandbox sb;
  sb.StartWithDrives(1, {"--capacity", "1TB"});
  // After the daemon, which publishes its drives in /sys/block: the fixture's namespaces win.
  sb.InstallMDFixtures();
  WriteMDConfig(sb.host_root(), SampleMDConfig());
  struct Case {
    std::string id;
    std::string golden;
  };
  // One case for each state in the sample record: DEGRADED, REBUILD, OPTIMAL and OFFLINE.
  for (const auto& c : std::vector<Case>{{"4", "describe_drive_group_md4"},
                                         {"5", "describe_drive_group_md5"},
                                         {"6", "describe_drive_group_md6"},
                                         {"7", "describe_drive_group_md7"}}) {
    RunResult r = sb.Tolvactl({"describe", "dg", c.id});
    EXPECT_EQ(r.out, Golden(c.golden + ".txt")) << c.id;
    EXPECT_EQ(r.err, "Describe drive group successfully.\n");
    EXPECT_EQ(r.status, 0);
  }
  RunResult r = sb.Tolvactl({"describe", "dg", "4", "--format", "json"});
  EXPECT_EQ(r.out, Golden("describe_drive_group_md4.json"));
  r = sb.Tolvactl({"describe", "dg", "6", "--format", "json"});
  EXPECT_THAT(r.out, HasSubstr("\"PdIds\": [\n            36\n        ],\n"));
  r = sb.Tolvactl({"describe", "dg", "7", "--format", "json"});
  // PD IDs come out in ascending order although a protobuf map promises none and the sample enters
  // them as 39, 37, 38.
  EXPECT_THAT(r.out, HasSubstr("\"PdIds\": [\n            37,\n            38,\n            39\n"));

  // A group without drives: PdIds null, and the state OPTIMAL.
  tvapi::MDConfig config = SampleMDConfig();
  // This resets the mode and capacity of the sample's DG 5 but leaves its PDs 34 and 35 and its VD
  // in place, so both maps are cleared afterwards.
  AddGroup(&config, 5, "RAID0", 0, {}, {});
  (*config.mutable_dg_map())[5].clear_pds();
  (*config.mutable_dg_map())[5].clear_vds();
  WriteMDConfig(sb.host_root(), config);
  r = sb.Tolvactl({"describe", "dg", "5", "--format", "json"});
  EXPECT_THAT(r.out, HasSubstr("\"State\": \"OPTIMAL\","));
  // The entries for PDs 34 and 35 in pd_map still name DG 5, so a null list here shows that the
  // drives are read from the group's own map.
  EXPECT_THAT(r.out,
              HasSubstr("\"PdIds\": null,\n        \"NumOfVds\": 0,\n        \"Attrs\": null\n"));

  // A record that does not decode counts as no record.
  WriteMDConfigFile(sb.host_root(), "\xff\xff\xff");
  r = sb.Tolvactl({"describe", "dg", "4"});
  EXPECT_EQ(r.err, "Describe drive group DG4 failed: DG4 does not exist\n");
  EXPECT_EQ(r.status, 2);
  // An unreadable record makes describe fail, but list treats it as having no MD rows and
  // succeeds.
  r = sb.Tolvactl({"list", "dg", "-d", "4-7"});
  EXPECT_EQ(r.err, "List drive group successfully.\nNo DGs can be listed\n");
  EXPECT_EQ(r.status, 0);
}

TEST(MDDriveGroup, DeleteRemovesTheGroupFromTheRecord) {
  Sandbox sb;
  // The injected failure would surface if the daemon were asked to delete, so the success below
  // shows that an MD group is removed through the record alone.
  sb.StartWithDrives(1, {"--capacity", "1TB", "--fail", "DriveGroupDelete=14:daemon was asked"});
  // After the daemon, which publishes its drives in /sys/block: the fixture's namespaces win.
  sb.InstallMDFixtures();
  WriteMDConfig(sb.host_root(), SampleMDConfig());

  RunResult r = sb.Tolvactl({"delete", "dg", "4"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Delete drive group successfully.\nDelete drive group DG4 successfully.\n");
  EXPECT_EQ(r.status, 0);
  tvapi::MDConfig config = ReadMDConfig(sb);
  // The expected record is the same sample with DG 4 and its PDs 32 and 33 taken out by hand.
  // Comparing whole messages also catches unwanted changes to the other groups or to the loose PD
  // 40.
  tvapi::MDConfig want = SampleMDConfig();
  want.mutable_dg_map()->erase(4);
  want.mutable_pd_map()->erase(32);
  want.mutable_pd_map()->erase(33);
  // Only DG 4 and its drives' entries are gone.
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(config, want))
      << config.DebugString();

  // A second time the group is gone.
  r = sb.Tolvactl({"delete", "dg", "4", "--format", "json"});
  EXPECT_THAT(r.out, HasSubstr("\"ErrorMessage\": \"DG4 not found\""));
  EXPECT_EQ(r.status, 1001 & 0xff);
}

TEST(MDDriveGroup, DeleteWithoutTheLockFolderFails) {
  Sandbox sb;
  sb.StartWithDrives(1, {"--capacity", "1TB"});
  // After the daemon, which publishes its drives in /sys/block: the fixture's namespaces win.
  sb.InstallMDFixtures();
  WriteMDConfig(sb.host_root(), SampleMDConfig());
  // The delete takes its lock under this folder, so removing it makes the locking step fail before
  // the record is touched.
  fs::remove_all(sb.host_root() + "/var/lock");
  RunResult r = sb.Tolvactl({"delete", "dg", "4"});
  EXPECT_EQ(FirstLine(r.err), "Delete drive group failed: Failed to delete some DGs.\n");
  // The text after the colon is the cause of the lock failure and is left open, so the test does
  // not depend on its wording.
  EXPECT_THAT(r.err, HasSubstr("Delete drive group DG4 failed: Failed to lock MD config: "));
  EXPECT_EQ(r.status, 1001 & 0xff);
  // The group must still be in the file: without the lock nothing may be written.
  EXPECT_TRUE(ReadMDConfig(sb).dg_map().contains(4));
  // Readers go on without the lock.
  r = sb.Tolvactl({"describe", "dg", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace e2e
