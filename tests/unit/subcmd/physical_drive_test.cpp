// The physical-drive nouns (list nvme_drive; create, describe, delete, edit and replace
// physical_drive) in this process against the mocked daemon: the arguments each refuses before
// anything is sent, the requests they send, and what they make of the replies and refusals.
#include <gtest/gtest.h>

#include "support/host_root.h"
#include "support/mock_daemon.h"
#include "support/text.h"

namespace {

using support::Doc;
using support::EqualsProto;
using support::MockDaemon;
using support::Ran;
using support::Refused;
using ::testing::_;
using ::testing::AnyNumber;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

// Everything of `err` before the usage text.
std::string BeforeUsage(const std::string& err) { return err.substr(0, err.find("Usage:")); }

// The newline in front means the usage must start a line of its own, not merely be mentioned in a
// message.
bool HasUsage(const std::string& err) { return err.find("\nUsage:\n") != std::string::npos; }

// The daemon's drive groups, as edit physical_drive asks for them to check hotspare values.
void AnswerGroupIds(MockDaemon& daemon, const std::vector<uint32_t>& ids) {
  // SetArgPointee keeps its own copy of the reply, so this local may go out of scope before the
  // command runs.
  tvapi::DriveGroupListIDReply reply;
  for (uint32_t id : ids) reply.add_dg_ids(id);
  // Any number of calls is accepted, none included, because an edit may be refused before it needs
  // the groups.
  EXPECT_CALL(daemon.api(), DriveGroupListID(_, _, _))
      .Times(AnyNumber())
      .WillRepeatedly(DoAll(SetArgPointee<2>(reply), Return(grpc::Status::OK)));
}

// Builds the request for a single drive; an edit of several drives is expected as one such request
// for each. The value travels as text for all attributes.
tvapi::PhysicalDriveEditRequest Edit(int32_t pd_id, const std::string& attr,
                                     const std::string& val) {
  tvapi::PhysicalDriveEditRequest req;
  req.set_pd_id(pd_id);
  req.set_attr(attr);
  req.set_val(val);
  return req;
}

// Each refused before anything is sent but the ping (and edit's question for the groups, DG0 and
// DG1 here): its status line, the usage after it only for syntax errors (code 3), nothing on
// standard output. The host has /dev/nvme0n1 to /dev/nvme2n1.
TEST(PhysicalDriveNouns, RefusalsBeforeAnythingIsSent) {
  struct Refusal {
    std::vector<std::string> args;
    std::string line;  // the status line
    // 3 and 9 are the numbers gRPC gives INVALID_ARGUMENT and FAILED_PRECONDITION. The rows use 9
    // for input that is well formed but cannot be acted on, such as a device the host does not
    // have.
    int status;
  };
  // Prefixes are matched by case, so NQN. is refused where nqn. is listed, and create and replace
  // accept different lists: the scsi# path belongs to create alone. A * in a device name is not
  // expanded, even though nvme0n1 exists. Delete takes IDs up to 33 and edit up to 31; 32 and 33
  // parse in delete but are then refused as imported bootable drives. For 33, 0, 32 the message
  // names 33,32: the typed order, without the 0. Hotspare accepts none, global and the groups the
  // daemon reported, here 0 and 1.
  const Refusal cases[] = {
      // list nvme_drive
      {{"list", "nd", "extra"}, "List nvme drive failed: Requires no argument", 3},
      // create physical_drive
      {{"create", "pd"}, "Create physical drive failed: Requires at least 1 argument(s)", 3},
      {{"create", "pd", "NQN.2014-08.org.x"},
       "Create physical drive failed: Invalid prefix: NQN.2014-08.org.x (Expects: [/dev/nvme "
       "/dev/sd nqn. uuid. \\\\?\\scsi#disk&ven_nvme])",
       3},
      {{"create", "pd", "/dev/nvme0n1", "--size", "100MB"},
       "Create physical drive failed: Size is not valid",
       3},
      {{"create", "pd", "/dev/nvme0n1", "--size", "lots"},
       "Create physical drive failed: Size is not valid",
       3},
      {{"create", "pd", "/dev/nvme200"},
       "Create physical drive failed: Out of range: Min=0, Max=127, Input=200",
       3},
      {{"create", "pd", "/dev/nvme3-1"},
       "Create physical drive failed: Invalid ID range: Min=0, Max=127, Input=3-1",
       3},
      {{"create", "pd", "/dev/nvme9n1"},
       "Create physical drive failed: Device does not exist: /dev/nvme9n1",
       9},
      {{"create", "pd", "/dev/nvme*n1"},
       "Create physical drive failed: Device does not exist: /dev/nvme*n1",
       9},
      // describe physical_drive
      {{"describe", "pd"}, "Describe physical drive failed: Requires exactly 1 argument(s)", 3},
      {{"describe", "pd", "0", "1"},
       "Describe physical drive failed: Requires exactly 1 argument(s)",
       3},
      {{"describe", "pd", "4294967296"},
       "Describe physical drive failed: Specified PD ID incorrect format: parsing "
       "\"4294967296\": value out of range",
       3},
      {{"describe", "pd", "-4294967297"},
       "Describe physical drive failed: Specified PD ID incorrect format: parsing "
       "\"-4294967297\": value out of range",
       3},
      {{"describe", "pd", "0x1"},
       "Describe physical drive failed: Specified PD ID incorrect format: parsing \"0x1\": "
       "invalid syntax",
       3},
      // delete physical_drive
      {{"delete", "pd"}, "Delete physical drive failed: Requires at least 1 argument(s)", 3},
      {{"delete", "pd", "34"},
       "Delete physical drive failed: Specified PD ID in incorrect format: Out of range: Min=0, "
       "Max=33, Input=34",
       3},
      {{"delete", "pd", "0", "2-1"},
       "Delete physical drive failed: Specified PD ID in incorrect format: Invalid ID range: "
       "Min=0, Max=33, Input=2-1",
       3},
      {{"delete", "pd", "0,"},
       "Delete physical drive failed: Specified PD ID in incorrect format: parsing \"\": invalid "
       "syntax",
       3},
      {{"delete", "pd", "5", "32-33"},
       "Delete physical drive failed: Cannot delete imported bootable PD: 32,33, please delete "
       "the DG directly.",
       9},
      {{"delete", "pd", "33", "0", "32"},
       "Delete physical drive failed: Cannot delete imported bootable PD: 33,32, please delete "
       "the DG directly.",
       9},
      // edit physical_drive
      {{"edit", "pd", "0", "marker"},
       "Edit physical drive failed: Requires at least 3 argument(s)",
       3},
      {{"edit", "pd", "32", "marker", "bad"},
       "Edit physical drive failed: Specified PD ID incorrect format: Out of range: Min=0, "
       "Max=31, Input=32",
       3},
      {{"edit", "pd", "0-x", "marker", "bad"},
       "Edit physical drive failed: Specified PD ID incorrect format: parsing \"0-x\": invalid "
       "syntax",
       3},
      {{"edit", "pd", "0", "colour", "red"},
       "Edit physical drive failed: Unknown attribute: colour (Expects: [hotspare locating "
       "marker])",
       3},
      {{"edit", "pd", "0", "marker", "Bad"},
       "Edit physical drive failed: Invalid marker value: Bad (Expects: [offline online bad "
       "good])",
       3},
      {{"edit", "pd", "0", "locating", "on"},
       "Edit physical drive failed: Invalid locating value: on (Expects: [start stop])",
       3},
      {{"edit", "pd", "0", "hotspare", "7"},
       "Edit physical drive failed: Invalid hotspare value: 7 (Expects: [none global 0 1])",
       3},
      {{"edit", "pd", "0", "hotspare", "0-1", "2"},
       "Edit physical drive failed: Invalid hotspare value: 2 (Expects: [none global 0 1])",
       3},
      {{"edit", "pd", "0", "hotspare", "Global"},
       "Edit physical drive failed: Invalid hotspare value: Global (Expects: [none global 0 1])",
       3},
      // replace physical_drive
      {{"replace", "pd", "0"}, "Replace physical drive failed: Requires exactly 2 argument(s)", 3},
      {{"replace", "pd", "0", "nqn.a", "nqn.b"},
       "Replace physical drive failed: Requires exactly 2 argument(s)",
       3},
      {{"replace", "pd", "x", "nqn.a"},
       "Replace physical drive failed: Specified incorrect PD ID format: parsing \"x\": invalid "
       "syntax",
       3},
      {{"replace", "pd", "2147483648", "nqn.a"},
       "Replace physical drive failed: Specified incorrect PD ID format: parsing \"2147483648\": "
       "value out of range",
       3},
      {{"replace", "pd", "0", "NQN.a"},
       "Replace physical drive failed: Invalid prefix: NQN.a (Expects: [/dev/nvme /dev/sd "
       "tolva.blk: t10. naa. nqn. uuid. eui.])",
       3},
      {{"replace", "pd", "0", "\\\\?\\scsi#disk&ven_nvme&prod_x"},
       "Replace physical drive failed: Invalid prefix: \\\\?\\scsi#disk&ven_nvme&prod_x "
       "(Expects: [/dev/nvme /dev/sd tolva.blk: t10. naa. nqn. uuid. eui.])",
       3},
  };
  // The host must outlive the loop, as the create rows look up devices on it. nvme0n1 exists, so
  // the rows with a bad --size have no other fault; nvme9n1 is not written, which is what its row
  // relies on.
  support::TempHost host;
  for (int i = 0; i < 3; ++i) host.Write("/dev/nvme" + std::to_string(i) + "n1", "");
  for (const auto& c : cases) {
    MockDaemon daemon;
    // Other verbs get no answer set up, so a question about groups from one of them would fail the
    // test.
    if (c.args[0] == "edit") AnswerGroupIds(daemon, {0, 1});
    Ran r = daemon.Tolvactl(c.args);
    // When there is no "Usage:", find returns npos and BeforeUsage gives back the whole text. For
    // the rows with code 9 this comparison therefore also proves that nothing follows the status
    // line.
    EXPECT_EQ(BeforeUsage(r.err), c.line + "\n");
    // Ties the usage to the code in both directions: present for 3, absent for 9.
    EXPECT_EQ(HasUsage(r.err), c.status == 3) << r.err;
    EXPECT_EQ(r.out, "") << c.line;
    EXPECT_EQ(r.status, c.status) << c.line;
  }
  MockDaemon daemon;
  // The usage names the noun in full, nvme_drive, although the command was typed with the short
  // form nd.
  EXPECT_NE(daemon.Tolvactl({"list", "nd", "extra"}).err.find("  tolvactl list nvme_drive [flags]"),
            std::string::npos);
}

TEST(PhysicalDriveNouns, UnsupportedFormatIsRefused) {
  // Format names are matched by case, so "JSON" is refused just like an unknown name. The error
  // itself is plain text on standard error, and standard output stays empty.
  for (const char* format : {"xml", "JSON"}) {
    MockDaemon daemon;
    Ran r = daemon.Tolvactl({"list", "nd", "--format", format});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("List nvme drive failed: output format '") + format +
                         "' not supported\n");
    // The status is 9 and not 3, in line with the full comparison above, which leaves no room for
    // a usage text.
    EXPECT_EQ(r.status, 9);
  }
}

// A refused call ends the command with the daemon's code and message.
TEST(PhysicalDriveNouns, DaemonRefusalsPassThrough) {
  MockDaemon daemon;
  EXPECT_CALL(daemon.api(), NVMeDriveList(_, _, _))
      .WillOnce(Return(Refused(grpc::StatusCode::UNAVAILABLE, "controller list unavailable")));
  // An ordinary delete carries replace as false, and the request has to match on that too.
  tvapi::PhysicalDriveDeleteRequest del;
  del.add_pd_ids(0);
  del.set_replace(false);
  EXPECT_CALL(daemon.api(), PhysicalDriveDelete(_, EqualsProto(del), _))
      .WillOnce(Return(Refused(grpc::StatusCode::DEADLINE_EXCEEDED, "deadline exceeded")));

  Ran r = daemon.Tolvactl({"list", "nd"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List nvme drive failed: controller list unavailable\n");
  // 14 is gRPC's UNAVAILABLE; the 4 further down is DEADLINE_EXCEEDED.
  EXPECT_EQ(r.status, 14);
  r = daemon.Tolvactl({"delete", "pd", "0"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Delete physical drive failed: deadline exceeded\n");
  EXPECT_EQ(r.status, 4);
}

// The ID is sent as the low 32 bits of the number typed, read as signed.
TEST(PhysicalDriveNouns, DescribeSendsTheLow32BitsAsSigned) {
  // 4294967295 is 2^32 - 1, all 32 bits set, which reads as -1 when signed. -4294967296 is -2^32,
  // whose low 32 bits are all zero, so 0 is sent. Both are the last values accepted on their side:
  // one step further out, 4294967296 and -4294967297 are refused in the table above.
  for (const auto& [typed, sent] : {std::pair<const char*, int32_t>{"4294967295", -1},
                                    std::pair<const char*, int32_t>{"-4294967296", 0}}) {
    MockDaemon daemon;
    tvapi::PhysicalDriveDescribeRequest want;
    want.set_pd_id(sent);
    // Refusing the call spares the test a full describe reply; what counts is that the request
    // matched. The message is fixed text, which is why it says PD-1 for the second number as well.
    EXPECT_CALL(daemon.api(), PhysicalDriveDescribe(_, EqualsProto(want), _))
        .WillOnce(Return(Refused(grpc::StatusCode::NOT_FOUND, "PD-1 asked")));
    Ran r = daemon.Tolvactl({"describe", "pd", typed});
    EXPECT_EQ(r.err, "Describe physical drive failed: PD-1 asked\n") << typed;
    EXPECT_EQ(r.status, 5) << typed;
    EXPECT_EQ(r.out, "") << typed;
  }
}

TEST(PhysicalDriveNouns, DeleteOfEveryDriveHasAnEmptyFailedList) {
  MockDaemon daemon;
  tvapi::PhysicalDriveDeleteRequest want;
  // The drives are expected in the order typed, 1 before 0, both in this request and in the
  // SuccessfulPdIds list below.
  want.add_pd_ids(1);
  want.add_pd_ids(0);
  want.set_replace(false);
  // The reply is left untouched, so it lists no failures and both requested drives count as
  // deleted.
  EXPECT_CALL(daemon.api(), PhysicalDriveDelete(_, EqualsProto(want), _))
      .WillOnce(Return(grpc::Status::OK));
  Ran r = daemon.Tolvactl({"delete", "pd", "1,0", "--format", "json"});
  EXPECT_EQ(r.err, "Delete physical drive successfully.\n");
  // With no failures delete writes an empty list, whereas edit writes null in the same place; a
  // reader of the JSON has to accept both forms.
  EXPECT_EQ(r.out,
            Doc(0, "",
                "{\n        \"SuccessfulPdIds\": [\n            1,\n            0\n        ],\n"
                "        \"FailedPdIds\": []\n    }"));
  // The verdict still goes to standard error in JSON form, apart from the document on standard
  // output.
  EXPECT_EQ(r.status, 0);
}

// One request per drive; with every one refused the outcome is still a partial failure, and the
// list of successes is null rather than empty (as the list of failures is after a success).
TEST(PhysicalDriveNouns, EditListsStayNullUntilADriveIsInThem) {
  MockDaemon daemon;
  // The daemon has no groups here, which does not matter to marker and locating: their values are
  // not group IDs.
  AnswerGroupIds(daemon, {});
  const grpc::Status busy = Refused(grpc::StatusCode::FAILED_PRECONDITION, "controller busy");
  // Two calls for each of PD0 and PD1, because the same marker command runs once as text and once
  // as JSON.
  EXPECT_CALL(daemon.api(), PhysicalDriveEdit(_, EqualsProto(Edit(0, "marker", "offline")), _))
      .Times(2)
      .WillRepeatedly(Return(busy));
  EXPECT_CALL(daemon.api(), PhysicalDriveEdit(_, EqualsProto(Edit(1, "marker", "offline")), _))
      .Times(2)
      .WillRepeatedly(Return(busy));
  // Stop and start differ in the value, so the two expectations for PD0 cannot take each other's
  // call, and the order they are set in has no effect.
  EXPECT_CALL(daemon.api(), PhysicalDriveEdit(_, EqualsProto(Edit(0, "locating", "stop")), _))
      .WillOnce(Return(busy));
  EXPECT_CALL(daemon.api(), PhysicalDriveEdit(_, EqualsProto(Edit(0, "locating", "start")), _))
      .WillOnce(Return(grpc::Status::OK));

  Ran r = daemon.Tolvactl({"edit", "pd", "0-1", "marker", "offline"});
  // PD1 gets its own line, which shows that the refusal for PD0 does not end the command: the
  // remaining drives are still tried.
  EXPECT_EQ(r.err,
            "Edit physical drive failed: Failed to edit some PDs.\n"
            "Edit physical drive PD0 failed: controller busy\n"
            "Edit physical drive PD1 failed: controller busy\n");
  // The busy status has code 9, but the command reports 1001, its code for a partial failure,
  // which lies outside the range of gRPC codes. The daemon's code is not passed through once the
  // work is split over several requests.
  EXPECT_EQ(r.status, 1001);
  r = daemon.Tolvactl({"edit", "pd", "0-1", "marker", "offline", "--format", "json"});
  // Searching for a fragment keeps the test to the one member it is about; the indentation and
  // trailing comma also pin its place in the document.
  EXPECT_NE(r.out.find("        \"SuccessfulPdIds\": null,\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.status, 1001);
  r = daemon.Tolvactl({"edit", "pd", "0", "locating", "stop", "--format", "json"});
  EXPECT_NE(r.out.find("\"SuccessfulPdIds\": null"), std::string::npos) << r.out;

  r = daemon.Tolvactl({"edit", "pd", "0", "locating", "start", "--format", "json"});
  // The mirror case: the one drive succeeded, so now it is the list of failures that stays null.
  EXPECT_EQ(r.out, Doc(0, "",
                       "{\n        \"SuccessfulPdIds\": [\n            0\n        ],\n"
                       "        \"FailedPdIds\": null\n    }"));
}

}  // namespace
