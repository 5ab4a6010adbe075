/*
 * Drives the model's physical drive calls (create, list, describe, edit, delete) with the same
 * request and reply messages a client would use. Create and delete take a batch: the call itself
 * returns ok, and refusals are reported per item inside the reply, so the tests check the call
 * first and then walk the entries. Rows of a table share one model, so an earlier row can change
 * what a later one sees and the order of rows matters.
 */
#include <gtest/gtest.h>

#include "fixture.h"

namespace sim::testing {
namespace {

using PdTest = ModelTest;

TEST_F(PdTest, CreateAnswersPerDevice) {
  MakePds({0});
  std::string nqn1 = model_.drives()[1].nqn;
  // Cuts trailing spaces by keeping everything up to the last other character. An NQN of spaces
  // alone would give npos + 1 = 0 and so an empty string.
  std::string trimmed1 = nqn1.substr(0, nqn1.find_last_not_of(' ') + 1);
  struct Case {
    std::string device;
    int code;
  };
  // The rows become one request, handled in order. Code 6 answers a drive that already is a PD, 5
  // a name that leads to no namespace, and 9 a drive that is in use elsewhere.
  const std::vector<Case> cases = {
      {"/dev/nvme0n1", 6},  // already PD0
      {trimmed1, 0},        // NQN without the identify padding
      {"/dev/nvme2", 0},    // the controller names its namespace
      {"uuid." + model_.drives()[3].ns_uuid, 0},
      {"/dev/nvme3n1", 6},  // made from its UUID just above
      {"/dev/nvme9n1", 5},
      {"/dev/nvme4n2", 5},
      {"/dev/sda", 5},
      {"nqn.2014-08.org.example:none", 5},
      {"/dev/nvme7n1", 9},  // held by the host
  };
  tvapi::PhysicalDriveCreateRequest req;
  for (const Case& c : cases) req.add_nvme_devs(c.device);
  tvapi::PhysicalDriveCreateReply rep;
  // Seven of the ten items are refused, yet the call as a whole succeeds.
  ASSERT_TRUE(model_.PdCreate(req, &rep).ok());
  // Fatal on a mismatch, because the loop below pairs replies with cases by index.
  ASSERT_EQ(rep.pds_size(), static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& r = rep.pds(static_cast<int>(i));
    EXPECT_EQ(r.reqname(), cases[i].device);
    EXPECT_EQ(r.code(), cases[i].code) << cases[i].device << ": " << r.error_message();
    // A GUID is filled in exactly when the item succeeded.
    EXPECT_EQ(r.code() == 0, !r.guid().empty());
    if (r.code() != 0) {
      EXPECT_FALSE(r.error_message().empty());
    }
  }
  // MakePds took ID 0, so the successes at positions 1, 2 and 3 get IDs 1, 2 and 3. The GUID is
  // the NQN as the model holds it, not the trimmed text of the request.
  EXPECT_EQ(rep.pds(1).pd_id(), 1);  // lowest free IDs in request order
  EXPECT_EQ(rep.pds(1).guid(), nqn1);
  EXPECT_EQ(rep.pds(3).pd_id(), 3);
}

// IDs in pd_ids belong to the devices at the same positions. The second 7 collides with the drive
// made just before it in this request (code 6), and 40 lies outside 0-31 (code 3).
TEST_F(PdTest, ChosenIdsAndRestrictedSize) {
  tvapi::PhysicalDriveCreateRequest req;
  req.add_nvme_devs("/dev/nvme0n1");
  req.add_pd_ids(7);
  req.add_nvme_devs("/dev/nvme1n1");
  req.add_pd_ids(7);
  req.add_nvme_devs("/dev/nvme2n1");
  req.add_pd_ids(40);
  tvapi::PhysicalDriveCreateReply rep;
  ASSERT_TRUE(model_.PdCreate(req, &rep).ok());
  EXPECT_EQ(rep.pds(0).pd_id(), 7);
  EXPECT_EQ(rep.pds(1).code(), 6);
  EXPECT_EQ(rep.pds(2).code(), 3);

  tvapi::PhysicalDriveCreateRequest small;
  small.add_nvme_devs("/dev/nvme3n1");
  // 100 GiB is 107374182400 bytes, so the describe call below must report 209715200 sectors of 512
  // bytes. No ID is chosen here, hence the ID is taken from the reply.
  small.set_restricted_size(100ull << 30);
  tvapi::PhysicalDriveCreateReply r2;
  ASSERT_TRUE(model_.PdCreate(small, &r2).ok());
  EXPECT_EQ(r2.pds(0).code(), 0);
  tvapi::PhysicalDriveDescribeRequest d;
  d.set_pd_id(r2.pds(0).pd_id());
  tvapi::PhysicalDriveDescribeReply dr;
  ASSERT_TRUE(model_.PdDescribe(d, &dr).ok());
  EXPECT_EQ(dr.physical_drive().sector_num(), (100ull << 30) / 512);
}

TEST_F(PdTest, ListFilters) {
  auto ids = MakePds({0, 1, 2, 3, 4});
  int dg = -1;
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID1, {ids[0], ids[1]}, &dg).ok());
  ASSERT_TRUE(EditPd(ids[4], "hotspare", "global").ok());
  struct Case {
    int32_t dg_id;
    bool all, free;
    std::vector<uint32_t> pds;
    Code code;
  };
  // A dg_id of -1 means no group filter. Free leaves PDs 2 and 3: 0 and 1 are members and 4 is a
  // global spare. Group 2 is a valid ID without a group, while 9 is out of range.
  const Case cases[] = {
      {-1, true, false, {0, 1, 2, 3, 4}, Code::kOk}, {-1, false, true, {2, 3}, Code::kOk},
      {0, false, false, {0, 1}, Code::kOk},          {2, false, false, {}, Code::kNotFound},
      {9, false, false, {}, Code::kInvalidArgument},
  };
  for (const Case& c : cases) {
    tvapi::PhysicalDriveListRequest req;
    req.set_dg_id(c.dg_id);
    req.set_all(c.all);
    req.set_free(c.free);
    tvapi::PhysicalDriveListReply rep;
    EXPECT_EQ(model_.PdList(req, &rep).code, c.code) << c.dg_id;
    std::vector<uint32_t> got;
    // The list is compared for refused calls too, so an error must leave the reply empty.
    for (const auto& p : rep.physical_drives()) got.push_back(p.pd_id());
    EXPECT_EQ(got, c.pds) << c.dg_id << " all " << c.all << " free " << c.free;
  }
}

TEST_F(PdTest, EditRefusals) {
  auto ids = MakePds({0, 1, 2, 3});
  int dg = -1;
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID0, {ids[0], ids[1]}, &dg).ok());
  struct Case {
    int pd;
    std::string attr, val;
    Code code;
  };
  // Rows run in order on one model: PD 3 can be marked good only because the row before marked it
  // bad. PD 9 is in range but absent, whereas 32 is the first ID past the range.
  const Case cases[] = {
      {0, "marker", "offline", Code::kFailedPrecondition},  // would fail a RAID0
      {2, "marker", "offline", Code::kFailedPrecondition},  // not a member
      {2, "marker", "good", Code::kFailedPrecondition},     // not bad
      {2, "marker", "broken", Code::kInvalidArgument},
      {0, "hotspare", "global", Code::kFailedPrecondition},  // a member
      {2, "hotspare", "0", Code::kFailedPrecondition},       // RAID0 cannot rebuild
      {2, "hotspare", "3", Code::kNotFound},
      {2, "hotspare", "x", Code::kInvalidArgument},
      {2, "colour", "red", Code::kInvalidArgument},
      {9, "locating", "start", Code::kNotFound},
      {32, "locating", "start", Code::kInvalidArgument},
      {2, "locating", "start", Code::kOk},
      {3, "marker", "bad", Code::kOk},
      {3, "marker", "good", Code::kOk},
  };
  for (const Case& c : cases) {
    Status st = EditPd(c.pd, c.attr, c.val);
    EXPECT_EQ(st.code, c.code) << c.pd << " " << c.attr << " " << c.val << ": " << st.message;
    if (!st.ok()) {
      EXPECT_FALSE(st.message.empty());
    }
  }
}

TEST_F(PdTest, DeleteReportsEachRefusal) {
  auto ids = MakePds({0, 1, 2});
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID1, {ids[0], ids[1]}, nullptr).ok());
  tvapi::PhysicalDriveDeleteRequest req;
  for (uint32_t id : {0u, 2u, 5u}) req.add_pd_ids(id);
  tvapi::PhysicalDriveDeleteReply rep;
  ASSERT_TRUE(model_.PdDelete(req, &rep).ok());
  // Only refusals are listed, so the indexes below count failures, not request positions: PD 0 is
  // a group member, PD 5 does not exist, and PD 2 is deleted in spite of both.
  ASSERT_EQ(rep.failed_pds_size(), 2);
  EXPECT_EQ(rep.failed_pds(0).id(), 0u);
  EXPECT_EQ(rep.failed_pds(0).code(), 9u);
  EXPECT_EQ(rep.failed_pds(1).id(), 5u);
  EXPECT_EQ(rep.failed_pds(1).code(), 5u);
  EXPECT_FALSE(model_.pds().count(2));
  // The deleted drive alone is queued for wiping; the refused IDs add nothing.
  EXPECT_EQ(model_.TakeWipedDrives(), std::vector<int>{2});
}

}  // namespace
}  // namespace sim::testing
