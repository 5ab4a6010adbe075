// The drive-group nouns in this process against the mocked daemon: the arguments each refuses
// before anything is sent, the requests they send, and what they make of the replies.
#include <gtest/gtest.h>

#include "support/mock_daemon.h"
#include "support/text.h"

namespace {

using support::Doc;
using support::EqualsProto;
using support::FirstLine;
using support::MockDaemon;
using support::Ran;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

// Each refused before anything but the ping is sent (the mock fails any other call), code 3 with
// the noun's usage.
TEST(DriveGroupNouns, ArgumentChecksInOrder) {
  // Rows carry no status of their own because the loop expects code 3 for all of them.
  struct Refusal {
    std::vector<std::string> args;
    std::string line;  // the status line
  };
  // Rows with two faults fix the order of the checks. RAID9 with -b and -z is refused for its
  // mode, so the mode is checked before the flags; RAID5 with PD x and -z -f is refused for the
  // flags, so they are checked before the PD IDs. A mode in mixed case such as Raid6 is refused
  // although the PDs beside it are well formed. In delete, 0 is a good ID but 3-5 runs past 4, and
  // that one bad argument refuses the whole command.
  const Refusal cases[] = {
      // create
      {{"create", "dg"}, "Create drive group failed: Requires at least 2 argument(s)"},
      {{"create", "dg", "RAID5"}, "Create drive group failed: Requires at least 2 argument(s)"},
      {{"create", "dg", "Raid6", "0-3"}, "Create drive group failed: Unsupported DG mode Raid6"},
      {{"create", "dg", "RAID 5", "0"}, "Create drive group failed: Unsupported DG mode RAID 5"},
      {{"create", "dg", "RAID9", "0", "1", "-b", "-z"},
       "Create drive group failed: Unsupported DG mode RAID9"},
      {{"create", "dg", "RAID5", "0", "1", "2", "-b", "-f"},
       "Create drive group failed: Invalid init flag: -b -z -f are mutually exclusive"},
      {{"create", "dg", "RAID5", "0", "1", "x", "-z", "-f"},
       "Create drive group failed: Invalid init flag: -b -z -f are mutually exclusive"},
      {{"create", "dg", "RAID5", "0", "1", "2", "-b", "-z", "-f"},
       "Create drive group failed: Invalid init flag: -b -z -f are mutually exclusive"},
      {{"create", "dg", "RAID0", "0", "32"},
       "Create drive group failed: Specified PD ID incorrect: Out of range: Min=0, Max=31, "
       "Input=32"},
      {{"create", "dg", "RAID0", "2-0"},
       "Create drive group failed: Specified PD ID incorrect: Invalid ID range: Min=0, Max=31, "
       "Input=2-0"},
      {{"create", "dg", "RAID0", "0,,1"},
       "Create drive group failed: Specified PD ID incorrect: parsing \"\": invalid syntax"},
      // list
      {{"list", "dg", "0"}, "List drive group failed: Requires no argument"},
      {{"list", "dg", "--dg-id", "abc"},
       "List drive group failed: Specified DG ID in incorrect format: abc"},
      {{"list", "dg", "-d", "1", "-d", "2-x"},
       "List drive group failed: Specified DG ID in incorrect format: 2-x"},
      // describe
      {{"describe", "dg"}, "Describe drive group failed: Requires exactly 1 argument(s)"},
      {{"describe", "dg", "0", "1"}, "Describe drive group failed: Requires exactly 1 argument(s)"},
      {{"describe", "dg", "8"},
       "Describe drive group failed: Specified DG ID incorrect format: parsing \"8\": value out "
       "of range"},
      {{"describe", "dg", "-9"},
       "Describe drive group failed: Specified DG ID incorrect format: parsing \"-9\": value out "
       "of range"},
      {{"describe", "dg", "zero"},
       "Describe drive group failed: Specified DG ID incorrect format: parsing \"zero\": invalid "
       "syntax"},
      // delete
      {{"delete", "dg"}, "Delete drive group failed: Requires at least 1 argument(s)"},
      {{"delete", "dg", "5"},
       "Delete drive group failed: Specified DG ID incorrect: Out of range: Min=0, Max=4, "
       "Input=5"},
      {{"delete", "dg", "0", "3-5"},
       "Delete drive group failed: Specified DG ID incorrect: Invalid ID range: Min=0, Max=4, "
       "Input=3-5"},
      // edit
      {{"edit", "dg", "0", "rebuild_speed"},
       "Edit drive group failed: Requires exactly 3 argument(s)"},
      {{"edit", "dg", "x", "speed", "fast"},
       "Edit drive group failed: Specified DG ID incorrect format: parsing \"x\": invalid syntax"},
      {{"edit", "dg", "2147483648", "rebuild_speed", "high"},
       "Edit drive group failed: Specified DG ID incorrect format: parsing \"2147483648\": value "
       "out of range"},
      {{"edit", "dg", "0", "speed", "high"},
       "Edit drive group failed: Unknown attribute: speed (Expects: [locating marker "
       "rebuild_speed rescue_mode])"},
      {{"edit", "dg", "0", "rebuild_speed", "fast"},
       "Edit drive group failed: Invalid rebuild_speed value: fast (Expects: [low normal high])"},
      {{"edit", "dg", "0", "rescue_mode", "off"},
       "Edit drive group failed: Invalid rescue_mode value: off (Expects: [on])"},
      {{"edit", "dg", "0", "marker", "Forced_Online"},
       "Edit drive group failed: Invalid marker value: Forced_Online (Expects: [forced_online])"},
  };
  for (const auto& c : cases) {
    // A fresh mock for each row keeps a call made by one command from being counted against
    // another.
    MockDaemon daemon;
    Ran r = daemon.Tolvactl(c.args);
    // FirstLine keeps the newline, so the expected text needs one too. Comparing that line alone
    // keeps the long usage text out of the table; the next check just asks that the usage starts
    // on a line of its own.
    EXPECT_EQ(FirstLine(r.err), c.line + "\n");
    EXPECT_NE(r.err.find("\nUsage:\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << c.line;
    EXPECT_EQ(r.status, 3) << c.line;
  }
  MockDaemon daemon;
  // In JSON the same refusal becomes a document on standard output with code 3, the message and
  // null as its data. The quotes around 8 are escaped inside the document, so the literal given to
  // Doc holds a backslash before each of them.
  Ran r = daemon.Tolvactl({"describe", "dg", "8", "--format", "json"});
  EXPECT_EQ(r.out, Doc(3, "Specified DG ID incorrect format: parsing \\\"8\\\": value out of range",
                       "null"));
  EXPECT_EQ(r.status, 3);
}

// The mode as typed in either case, the PDs in the order typed without repeats, and the
// initialisation flag as the init type.
TEST(DriveGroupNouns, CreateSendsModePdsAndInitType) {
  // args holds what follows "create dg"; the other fields are what the request must carry for it.
  struct Case {
    std::vector<std::string> args;
    tvapi::DriveGroupMode mode;
    std::vector<uint32_t> pds;
    tvapi::DriveGroupInitType init;
  };
  // RAID1 with 5, 5, 4 must send {5, 4}: the second 5 is dropped and the rest is not sorted. RAID5
  // with "2,0" and "1" must send {2, 0, 1}, so a comma list and separate arguments are joined in
  // turn. Rows without an initialisation flag expect DGIT_DEFAULT.
  const Case cases[] = {
      {{"raid6", "0-3"}, tvapi::DGM_RAID6, {0, 1, 2, 3}, tvapi::DGIT_DEFAULT},
      {{"RAID1", "5", "5", "4"}, tvapi::DGM_RAID1, {5, 4}, tvapi::DGIT_DEFAULT},
      {{"RAID5", "2,0", "1", "-b"}, tvapi::DGM_RAID5, {2, 0, 1}, tvapi::DGIT_BACKGROUND},
      {{"RAID10", "0-3", "--foreground-init"},
       tvapi::DGM_RAID10,
       {0, 1, 2, 3},
       tvapi::DGIT_FOREGROUND},
      {{"RAID0", "7", "-f"}, tvapi::DGM_RAID0, {7}, tvapi::DGIT_FORCE_CLEAN},
  };
  for (const auto& c : cases) {
    MockDaemon daemon;
    tvapi::DriveGroupCreateRequest want;
    // A repeated field keeps the order in which values are added, so the row's list has to be in
    // the order expected on the wire.
    for (uint32_t id : c.pds) want.add_pd_ids(id);
    want.set_mode(c.mode);
    want.set_init_type(c.init);
    tvapi::DriveGroupCreateReply reply;
    // The request built above holds no group ID, so the DG2 in the output has to come from this
    // reply.
    reply.set_dg_id(2);
    // Argument 2, counting from zero, is the reply pointer: the action fills it and then returns
    // OK. A request that differs from want matches no expectation and fails the test.
    EXPECT_CALL(daemon.api(), DriveGroupCreate(_, EqualsProto(want), _))
        .WillOnce(DoAll(SetArgPointee<2>(reply), Return(grpc::Status::OK)));
    std::vector<std::string> args = {"create", "dg"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("-q");
    Ran r = daemon.Tolvactl(args);
    EXPECT_EQ(r.out, "");
    // Both lines go to standard error, the verdict first and then the line naming the new group;
    // standard output stays empty in text form.
    EXPECT_EQ(r.err, "Create drive group successfully.\nCreate drive group DG2 successfully.\n");
    EXPECT_EQ(r.status, 0);
  }
}

// Three commands share one mock, and its WillOnce actions are used up in the order written: a
// success, then two refusals. The runs below must keep that order, and a fourth create would fail
// the test.
TEST(DriveGroupNouns, CreateReportsTheGroupOrTheDaemonsRefusal) {
  MockDaemon daemon;
  tvapi::DriveGroupCreateReply reply;
  // Zero is a valid group ID and also the default of the field, so this checks that DgId is still
  // written when it is 0.
  reply.set_dg_id(0);
  EXPECT_CALL(daemon.api(), DriveGroupCreate(_, _, _))
      .WillOnce(DoAll(SetArgPointee<2>(reply), Return(grpc::Status::OK)))
      .WillOnce(Return(
          support::Refused(grpc::StatusCode::RESOURCE_EXHAUSTED, "no room for another group")))
      .WillOnce(Return(
          support::Refused(grpc::StatusCode::RESOURCE_EXHAUSTED, "no room for another group")));
  Ran r = daemon.Tolvactl({"create", "dg", "RAID1", "0,1", "-q", "--format", "json"});
  EXPECT_EQ(r.out, Doc(0, "", "{\n        \"DgId\": 0\n    }"));
  // The printer's item line is text output: not written in JSON.
  EXPECT_EQ(r.err, "Create drive group successfully.\n");

  r = daemon.Tolvactl({"create", "dg", "RAID1", "0", "1", "-q"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Create drive group failed: no room for another group\n");
  // 8 is the number gRPC gives RESOURCE_EXHAUSTED: the exit status repeats the code of the
  // daemon's refusal.
  EXPECT_EQ(r.status, 8);
  r = daemon.Tolvactl({"create", "dg", "RAID1", "0", "1", "-q", "--format", "json"});
  // No group was made, so the data is null and not an object with an ID in it.
  EXPECT_EQ(r.out, Doc(8, "no room for another group", "null"));
  EXPECT_EQ(r.status, 8);
}

// The daemon's groups in one call; the groups it could not delete get their own lines, and the
// outcome is a partial failure.
TEST(DriveGroupNouns, DeleteSendsEveryDaemonGroupAndReportsEachOne) {
  MockDaemon daemon;
  tvapi::DriveGroupDeleteRequest want;
  // The arguments 0-1 and 3 expand to these three IDs.
  for (uint32_t id : {0u, 1u, 3u}) want.add_dg_ids(id);
  tvapi::DriveGroupDeleteReply reply;
  // The reply owns the added entry; the pointer serves to fill it in. DG0 and DG3 do not appear in
  // the reply, and the command has to take that absence as success.
  tvapi::FailedIDStatus* failed = reply.add_failed_dgs();
  failed->set_id(1);
  failed->set_code(9);
  failed->set_error_message("DG1 has virtual drives");
  // The call itself returns OK, so the failure has to be found in the reply's list, not in the
  // gRPC status.
  EXPECT_CALL(daemon.api(), DriveGroupDelete(_, EqualsProto(want), _))
      .WillOnce(DoAll(SetArgPointee<2>(reply), Return(grpc::Status::OK)));
  Ran r = daemon.Tolvactl({"delete", "dg", "0-1", "3"});
  EXPECT_EQ(r.out, "");
  // Successes are printed before failures, so DG3 comes ahead of DG1 although 1 is the lower ID.
  // The entry's code 9 does not show in the text.
  EXPECT_EQ(r.err,
            "Delete drive group failed: Failed to delete some DGs.\n"
            "Delete drive group DG0 successfully.\n"
            "Delete drive group DG3 successfully.\n"
            "Delete drive group DG1 failed: DG1 has virtual drives\n");
  EXPECT_NE(r.status, 0);
}

}  // namespace
