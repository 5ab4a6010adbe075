/*
 * Checks that a model survives being written to a configuration message and read into another
 * model. ToConfig fills a copy of a base message from the model; FromConfig loads the message into
 * a new model and returns an empty string, or the reason it refused. The receiving model is built
 * on its own list of drives, so loading also has to match saved PDs with the drives present.
 */
#include "persistence.h"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include "fixture.h"

namespace sim::testing {
namespace {

using PersistenceTest = ModelTest;

TEST_F(PersistenceTest, ConfigurationRoundTrip) {
  MakePds({0, 1, 2, 3, 4});
  int dg = -1;
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID5, {0, 1, 2}, &dg).ok());
  // The init is under way but unfinished, so the restored group must still report DGS_INIT below.
  Run(100);
  ASSERT_TRUE(EditPd(3, "hotspare", "0").ok());
  ASSERT_TRUE(EditPd(4, "hotspare", "global").ok());
  ASSERT_TRUE(EditDg(dg, "rebuild_speed", "low").ok());
  tvapi::VirtualDriveCreateRequest vr;
  vr.set_dg_id(dg);
  vr.set_size(10ull << 30);
  tvapi::VirtualDriveCreateReply vrep;
  ASSERT_TRUE(model_.VdCreate(vr, &vrep).ok());
  // Sent twice on purpose: only the second drive is exported, which gives the two drives but
  // single subsystem expected below.
  ASSERT_TRUE(model_.VdCreate(vr, &vrep).ok());
  tvapi::ConfigEditRequest sed;
  sed.set_type(tvapi::CT_SED);
  (*(*sed.mutable_sed_conf()->mutable_key_map())["nqn.2014-08.org.example:a"]
        .mutable_range_key())[0] = "k1";
  tvapi::ConfigEditReply er;
  ASSERT_TRUE(model_.ConfigEdit(sed, &er).ok());

  tvapi::TolvaConfig base;
  // A field this daemon does not know survives being read and written back.
  base.GetReflection()->MutableUnknownFields(&base)->AddVarint(99, 12345);
  tvapi::TolvaConfig cfg = ToConfig(model_, base);
  EXPECT_EQ(cfg.pd_map_size(), 5);
  EXPECT_EQ(cfg.dg_map().at(dg).physical_drives_map_size(), 3);
  EXPECT_EQ(cfg.dg_map().at(dg).virtual_drives_map_size(), 2);
  // Key -1 holds the global spare, PD 4. PD 3 is dedicated to group 0 and is not counted here.
  EXPECT_EQ(cfg.hotspares().at(-1).pd_guids_size(), 1);
  EXPECT_EQ(cfg.exported_map().at(kExportPort).subsystems_size(), 1);

  // Starts at the first clock's current time, so the restored model sees no gap.
  ManualClock clock2(clock_.Now());
  Model back(Drives(), &clock2);
  ASSERT_EQ(FromConfig(cfg, &back), "");
  tvapi::TolvaConfig again = ToConfig(back, base);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(again, cfg));
  // Shows that the unknown field was really carried along, not lost from both messages alike.
  EXPECT_EQ(again.GetReflection()->GetUnknownFields(again).field_count(), 1);
  EXPECT_EQ(back.DgState(back.dgs().at(dg)), tvapi::DGS_INIT);
  EXPECT_TRUE(back.pds().at(4).global_spare);
  EXPECT_EQ(back.pds().at(3).spare_for, std::set<int>{0});
}

TEST_F(PersistenceTest, MissingDrivesComeBackAsMissingPds) {
  MakePds({0, 1});
  ASSERT_TRUE(MakeDg(tvapi::DGM_RAID1, {0, 1}, nullptr, tvapi::DGIT_FORCE_CLEAN).ok());
  tvapi::TolvaConfig cfg = ToConfig(model_, {});
  std::vector<NvmeDrive> swapped = Drives();
  // The bay is still filled, but PDs are matched by NQN, so PD 0 counts as missing and the mirror
  // runs on PD 1 alone.
  swapped[0].nqn = "nqn.2021-03.example.nordvik:nvm-subsys-sn-OTHER";  // another drive in bay 0
  Model back(swapped, &clock_);
  ASSERT_EQ(FromConfig(cfg, &back), "");
  EXPECT_EQ(back.PdState(back.pds().at(0)), tvapi::PDS_MISSING);
  EXPECT_EQ(back.DgState(back.dgs().at(0)), tvapi::DGS_DEGRADED);
}

TEST_F(PersistenceTest, RefusesIdsOutsideTheirRanges) {
  tvapi::TolvaConfig cfg;
  (*cfg.mutable_pd_map_v3())[40].set_pd_id(40);
  Model back(Drives(), &clock_);
  EXPECT_EQ(FromConfig(cfg, &back), "the configuration holds PD ID 40, outside 0-31");
}

}  // namespace
}  // namespace sim::testing
