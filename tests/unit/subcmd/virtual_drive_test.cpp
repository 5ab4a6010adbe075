// The virtual-drive nouns in this process against the mocked daemon: the arguments each refuses
// before anything is sent, the requests create and delete send, and what they make of the
// replies and refusals.
#include <gtest/gtest.h>

#include "support/host_root.h"
#include "support/mock_daemon.h"
#include "support/text.h"

namespace {

using support::Doc;
using support::EqualsProto;
using support::FirstLine;
using support::MockDaemon;
using support::Ran;
using support::Refused;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

// a is taken by value, so the row's own arguments stay as they were for the next use.
std::vector<std::string> Cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds an entry of the daemon's list of failures, to be copied into a reply.
tvapi::FailedIDStatus Failed(uint32_t id, int32_t code, const std::string& message) {
  tvapi::FailedIDStatus f;
  f.set_id(id);
  f.set_code(code);
  f.set_error_message(message);
  return f;
}

// Each refusal is one status line, followed by the usage only for syntax errors (code 3); the
// mock fails any call but the ping.
TEST(VirtualDriveNouns, ArgumentChecksInOrder) {
  struct Refusal {
    std::vector<std::string> args;
    std::string line;  // the status line
    // 3 is a syntax error, 9 a refusal to touch imported groups, and 14 the code for a size that
    // comes to zero.
    int status;
  };
  // The rows fix the order of the checks. Create with 0x1 and zero complains about the DG ID, so
  // that is read before the size. Delete with 7 and x answers that the VDs are imported, so the
  // group is judged before the VD IDs are read. A size of 0.4 is less than one byte and counts as
  // zero. Unit names are put in lower case, hence xb for 10XB. In delete, 0-2,5 is refused as a
  // whole: a range and a comma list cannot share an argument there.
  const Refusal cases[] = {
      // create
      {{"create", "vd"}, "Create virtual drive failed: Requires at least 1 argument(s)", 3},
      {{"create", "vd", "x", "0"},
       "Create virtual drive failed: Specified DG ID incorrect format: parsing \"x\": invalid "
       "syntax",
       3},
      {{"create", "vd", "2147483648"},
       "Create virtual drive failed: Specified DG ID incorrect format: parsing \"2147483648\": "
       "value out of range",
       3},
      {{"create", "vd", "0x1", "zero"},
       "Create virtual drive failed: Specified DG ID incorrect format: parsing \"0x1\": invalid "
       "syntax",
       3},
      {{"create", "vd", "0", "10XB"},
       "Create virtual drive failed: Specified VD size in incorrect format: unhandled size name: "
       "xb",
       3},
      {{"create", "vd", "0", "GB"},
       "Create virtual drive failed: Specified VD size in incorrect format: parsing \"GB\": "
       "invalid syntax",
       3},
      {{"create", "vd", "0", "0"}, "Create virtual drive failed: Can not create zero size VD", 14},
      {{"create", "vd", "0", "0.4"},
       "Create virtual drive failed: Can not create zero size VD",
       14},
      {{"create", "vd", "0", "0kb"},
       "Create virtual drive failed: Can not create zero size VD",
       14},
      {{"create", "vd", "9", "0 kB"},
       "Create virtual drive failed: Can not create zero size VD",
       14},
      // list
      {{"list", "vd", "0"}, "List virtual drive failed: Requires no argument", 3},
      {{"list", "vd", "--dg-id", "0,a"},
       "List virtual drive failed: Specified DG ID in incorrect format: a",
       3},
      {{"list", "vd", "--dg-id", "0", "--vd-id", "1-x"},
       "List virtual drive failed: Specified VD ID in incorrect format: 1-x",
       3},
      // describe
      {{"describe", "vd"}, "Describe virtual drive failed: Requires exactly 2 argument(s)", 3},
      {{"describe", "vd", "0"}, "Describe virtual drive failed: Requires exactly 2 argument(s)", 3},
      {{"describe", "vd", "0", "1", "2"},
       "Describe virtual drive failed: Requires exactly 2 argument(s)",
       3},
      {{"describe", "vd", "a", "b"},
       "Describe virtual drive failed: Specified DG ID incorrect format: parsing \"a\": invalid "
       "syntax",
       3},
      {{"describe", "vd", "0", "b"},
       "Describe virtual drive failed: Specified VD ID incorrect format: parsing \"b\": invalid "
       "syntax",
       3},
      {{"describe", "vd", "0", "-2147483649"},
       "Describe virtual drive failed: Specified VD ID incorrect format: parsing "
       "\"-2147483649\": value out of range",
       3},
      // delete
      {{"delete", "vd"}, "Delete virtual drive failed: Requires at least 2 argument(s)", 3},
      {{"delete", "vd", "0"}, "Delete virtual drive failed: Requires at least 2 argument(s)", 3},
      {{"delete", "vd", "x", "0"},
       "Delete virtual drive failed: Specified DG ID incorrect format: parsing \"x\": invalid "
       "syntax",
       3},
      {{"delete", "vd", "8", "0"},
       "Delete virtual drive failed: Specified DG ID incorrect format: parsing \"8\": value out "
       "of range",
       3},
      {{"delete", "vd", "-9", "0"},
       "Delete virtual drive failed: Specified DG ID incorrect format: parsing \"-9\": value out "
       "of range",
       3},
      {{"delete", "vd", "4", "0"},
       "Delete virtual drive failed: Cannot delete imported VD(s). Please delete the DG directly.",
       9},
      {{"delete", "vd", "7", "x"},
       "Delete virtual drive failed: Cannot delete imported VD(s). Please delete the DG directly.",
       9},
      {{"delete", "vd", "0", "0-2,5"},
       "Delete virtual drive failed: Specified VD ID in incorrect format: 0-2,5",
       3},
      {{"delete", "vd", "0", "1", "x"},
       "Delete virtual drive failed: Specified VD ID in incorrect format: x",
       3},
  };
  for (const auto& c : cases) {
    MockDaemon daemon;
    Ran r = daemon.Tolvactl(c.args);
    // The first line is compared for all rows; the checks after it settle whether anything may
    // follow.
    EXPECT_EQ(FirstLine(r.err), c.line + "\n");
    EXPECT_EQ(r.status, c.status) << c.line;
    EXPECT_EQ(r.out, "") << c.line;
    EXPECT_EQ(r.err.find("Usage:") != std::string::npos, c.status == 3) << r.err;
    // Without a usage text the status line must be the whole of standard error.
    if (c.status != 3) EXPECT_EQ(r.err, c.line + "\n");
  }
}

// "1,024 k" is 1024000 bytes; the new VD's IDs make the document.
TEST(VirtualDriveNouns, CreateSendsTheSizeAndNamesTheNewVD) {
  MockDaemon daemon;
  tvapi::VirtualDriveCreateRequest want;
  want.set_dg_id(0);
  // The comma is dropped, the space before the unit is allowed, and k means 1000: 1024 * 1000 =
  // 1024000. With 1024 to the k it would be 1048576.
  want.set_size(1024000);
  tvapi::VirtualDriveCreateReply reply;
  // Zero is a real VD ID and also the field's default, so VdId must be written even when it is 0.
  // DgId is the ID typed, as the reply is given no group here.
  reply.set_vd_id(0);
  EXPECT_CALL(daemon.api(), VirtualDriveCreate(_, EqualsProto(want), _))
      .WillOnce(DoAll(SetArgPointee<2>(reply), Return(grpc::Status::OK)));
  Ran r = daemon.Tolvactl({"create", "vd", "0", "1,024 k", "--format", "json"});
  EXPECT_EQ(r.out, Doc(0, "", "{\n        \"DgId\": 0,\n        \"VdId\": 0\n    }"));
  EXPECT_EQ(r.err, "Create virtual drive successfully.\n");
  EXPECT_EQ(r.status, 0);
}

// The VD IDs once each, highest first, in one request; the daemon's failures get a line each.
TEST(VirtualDriveNouns, DeleteSendsIdsHighestFirst) {
  MockDaemon daemon;
  tvapi::VirtualDriveDeleteRequest want;
  want.set_dg_id(0);
  // The arguments 1, 3, 2 and 1-2 expand to 1, 3, 2, 1, 2; without repeats and from the highest
  // down that leaves 3, 2, 1.
  for (uint32_t id : {3u, 2u, 1u}) want.add_vd_ids(id);
  tvapi::VirtualDriveDeleteReply reply;
  // All three are reported as failed, so no success line may appear in the output below.
  for (uint32_t id : {3u, 2u, 1u}) {
    *reply.add_failed_vds() = Failed(id, 5, "VD" + std::to_string(id) + " does not exist in DG0");
  }
  EXPECT_CALL(daemon.api(), VirtualDriveDelete(_, EqualsProto(want), _))
      .WillOnce(DoAll(SetArgPointee<2>(reply), Return(grpc::Status::OK)));
  Ran r = daemon.Tolvactl({"delete", "vd", "0", "1", "3", "2", "1-2"});
  // Each line names the drive as group and VD together, with the group taken from the command,
  // since the failed entry holds just the VD's ID.
  EXPECT_EQ(r.err,
            "Delete virtual drive failed: Failed to delete some VDs.\n"
            "Delete virtual drive DG0/VD3 failed: VD3 does not exist in DG0\n"
            "Delete virtual drive DG0/VD2 failed: VD2 does not exist in DG0\n"
            "Delete virtual drive DG0/VD1 failed: VD1 does not exist in DG0\n");
  // The call returned OK, yet the status is 1001: failures listed in a reply count as a partial
  // failure even when nothing was deleted.
  EXPECT_EQ(r.status, 1001);

  // want is reused with its DG ID still 0, so the old VD IDs have to be cleared before 5 is added.
  want.clear_vd_ids();
  want.add_vd_ids(5);
  // Without this the three earlier failures would be reported again beside VD5.
  reply.Clear();
  *reply.add_failed_vds() = Failed(5, 5, "VD5 does not exist in DG0");
  // gMock tries the newest expectation first, so this one takes the next call ahead of the one
  // already used up.
  EXPECT_CALL(daemon.api(), VirtualDriveDelete(_, EqualsProto(want), _))
      .WillOnce(DoAll(SetArgPointee<2>(reply), Return(grpc::Status::OK)));
  r = daemon.Tolvactl({"delete", "vd", "0", "5", "--format", "json"});
  // The list of successes is empty rather than null here, unlike the one edit physical_drive
  // writes. ErrorCode is the 5 given in the daemon's entry, while the document's own code is 1001.
  EXPECT_EQ(r.out, Doc(1001, "Failed to delete some VDs.",
                       "{\n        \"DgId\": 0,\n        \"SuccessfulVdIds\": [],\n"
                       "        \"FailedVdIds\": [\n            {\n                \"Id\": 5,\n"
                       "                \"ErrorCode\": 5,\n"
                       "                \"ErrorMessage\": \"VD5 does not exist in DG0\"\n"
                       "            }\n        ]\n    }"));

  // A negative DG ID is sent as its two's-complement value.
  want.set_dg_id(4294967295u);
  // The DG ID set above is 2^32 - 1, which is what -1 becomes in an unsigned 32-bit field.
  want.clear_vd_ids();
  want.add_vd_ids(0);
  EXPECT_CALL(daemon.api(), VirtualDriveDelete(_, EqualsProto(want), _))
      .WillOnce(Return(Refused(grpc::StatusCode::NOT_FOUND, "DG-1 does not exist")));
  // -1 is read as an ID and not as a flag, and it passes the local checks that refuse -9, so the
  // daemon is the one to answer.
  r = daemon.Tolvactl({"delete", "vd", "-1", "0"});
  EXPECT_EQ(r.err, "Delete virtual drive failed: DG-1 does not exist\n");
  // The whole call was refused, so the status is gRPC's NOT_FOUND, 5, and not the 1001 of a
  // partial failure.
  EXPECT_EQ(r.status, 5);
}

// A refused call ends the command with the daemon's code and message, in either format.
TEST(VirtualDriveNouns, DaemonErrorsPassThrough) {
  MockDaemon daemon;
  // Two calls are expected for each method, because the loop runs a row once as text and once as
  // JSON.
  EXPECT_CALL(daemon.api(), VirtualDriveCreate(_, _, _))
      .Times(2)
      .WillRepeatedly(Return(Refused(grpc::StatusCode::RESOURCE_EXHAUSTED, "out of VD slots")));
  EXPECT_CALL(daemon.api(), VirtualDriveList(_, _, _))
      .Times(2)
      .WillRepeatedly(Return(Refused(grpc::StatusCode::UNAVAILABLE, "list unavailable")));
  EXPECT_CALL(daemon.api(), VirtualDriveDescribe(_, _, _))
      .Times(2)
      .WillRepeatedly(Return(Refused(grpc::StatusCode::DEADLINE_EXCEEDED, "deadline")));
  EXPECT_CALL(daemon.api(), VirtualDriveDelete(_, _, _))
      .Times(2)
      .WillRepeatedly(Return(Refused(grpc::StatusCode::FAILED_PRECONDITION, "DG0 is busy")));
  // verdict is the opening of the status line, which the loop completes with " failed: " and the
  // message.
  struct Case {
    std::vector<std::string> args;
    std::string message;
    std::string verdict;
    int status;
  };
  // The statuses are the gRPC numbers of the refusals set up above: RESOURCE_EXHAUSTED 8,
  // UNAVAILABLE 14, DEADLINE_EXCEEDED 4 and FAILED_PRECONDITION 9.
  const Case cases[] = {
      {{"create", "vd", "0"}, "out of VD slots", "Create virtual drive", 8},
      {{"list", "vd"}, "list unavailable", "List virtual drive", 14},
      {{"describe", "vd", "0", "0"}, "deadline", "Describe virtual drive", 4},
      {{"delete", "vd", "0", "0"}, "DG0 is busy", "Delete virtual drive", 9},
  };
  // The host holds no MD record: the daemon's groups alone.
  support::TempHost host;
  for (const auto& c : cases) {
    Ran r = daemon.Tolvactl(c.args);
    EXPECT_EQ(r.err, c.verdict + " failed: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, c.status);
    r = daemon.Tolvactl(Cat(c.args, {"--format", "json"}));
    // The same code and message now stand in the document on standard output, with null for the
    // data.
    EXPECT_EQ(r.out, Doc(c.status, c.message, "null"));
  }
  // Imported groups never reach the daemon.
  Ran r = daemon.Tolvactl({"list", "vd", "--dg-id=4"});
  // The loop has already used both calls VirtualDriveList allows, so a third one would fail the
  // test; that is how this run shows that nothing is sent for DG4. An empty result is still a
  // success, with a note in place of a table.
  EXPECT_EQ(r.err, "List virtual drive successfully.\nNo VDs can be listed\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
