/*
 * Checks how a snapshot of drive groups, drives, spares and SMART logs is turned into levels,
 * findings and notes. Most tests start from a healthy snapshot, break one or two things by id,
 * pass it to Evaluate and compare the rendered findings word for word, so wording and order are
 * both pinned. The mappings from a state or a SMART log to a level are also tested directly, in
 * tables. The last test covers how a drive's hotspare attribute becomes the role that the spare
 * matching relies on.
 */
#include "tolvamon/health.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace tolvamon {
namespace {

using testing::AddDg;
using testing::AddPd;
using testing::AddSpare;

// A redundant group of three drives with a global spare: nothing to report.
Snapshot Healthy() {
  // The tests below change this snapshot by id and count on its layout: PD0 to PD2 are the members
  // of DG0, PD3 is the spare, and ids from 4 up are free to add.
  Snapshot s;
  AddDg(s, 0, tvapi::DGM_RAID5, tvapi::DGS_OPTIMAL, {0, 1, 2});
  for (uint32_t i = 0; i < 3; ++i) AddPd(s, i, 0, tvapi::PDS_ONLINE);
  AddSpare(s, 3, SpareRole{true, {}});
  return s;
}

// Renders findings as "LEVEL object: message" in the order Evaluate gave them, so a comparison
// checks the sorting too. Notes are left out and need their own expectations.
std::vector<std::string> Lines(const Health& h) {
  std::vector<std::string> out;
  for (const Finding& f : h.findings) {
    out.push_back(std::string(LevelWord(f.level)) + " " + f.object + ": " + f.message);
  }
  return out;
}

TEST(Health, HealthyArrays) {
  Health h = Evaluate(Healthy(), {}, {});
  EXPECT_EQ(h.level, Level::kOk);
  EXPECT_TRUE(h.findings.empty());
  // The spares are listed per drive group by drive id: the global PD3 counts for DG0.
  EXPECT_EQ(h.spares.at(0), (std::vector<uint32_t>{3}));
  // Initialising is normal work, and an unconfigured drive is just free.
  Snapshot s = Healthy();
  s.dgs[0].set_state(tvapi::DGS_INIT);
  // A drive group of -1 means that the drive belongs to none.
  AddPd(s, 4, -1, tvapi::PDS_UNCONFIGURED_GOOD);
  EXPECT_EQ(Evaluate(s, {}, {}).level, Level::kOk);
  // No drive groups at all.
  EXPECT_EQ(Evaluate(Snapshot{}, {}, {}).level, Level::kOk);
}

TEST(Health, LevelsOfStates) {
  struct Case {
    tvapi::DriveGroupState state;
    Level level;
  } dgs[] = {{tvapi::DGS_OPTIMAL, Level::kOk},
             {tvapi::DGS_INIT, Level::kOk},
             // No redundancy left: CRITICAL unless the site chooses WARNING (below).
             {tvapi::DGS_DEGRADED, Level::kCritical},
             {tvapi::DGS_PARTIALLY_DEGRADED, Level::kWarning},
             {tvapi::DGS_RECOVERY, Level::kWarning},
             {tvapi::DGS_RESYNC, Level::kWarning},
             {tvapi::DGS_FAILED, Level::kCritical},
             {tvapi::DGS_OFFLINE, Level::kCritical},
             {tvapi::DGS_RESCUE, Level::kCritical},
             {tvapi::DGS_UNKNOWN, Level::kUnknown},
             {static_cast<tvapi::DriveGroupState>(42), Level::kUnknown}};
  // The values 42 and 99 in the tables are in no enumeration: a state that cannot be named must
  // come out as UNKNOWN, not as OK.
  for (const Case& c : dgs) EXPECT_EQ(DriveGroupLevel(c.state), c.level) << c.state;
  // The second argument replaces the level of DEGRADED alone. Running the whole table again shows
  // that FAILED, for one, stays CRITICAL when the site chooses WARNING.
  for (const Case& c : dgs) {
    Level want = c.state == tvapi::DGS_DEGRADED ? Level::kWarning : c.level;
    EXPECT_EQ(DriveGroupLevel(c.state, Level::kWarning), want) << c.state;
  }
  // Judged alone, a failed or offline drive is a WARNING and a missing one CRITICAL. The loss of
  // redundancy is reported through the state of the group.
  struct PdCase {
    tvapi::PhysicalDriveState state;
    Level level;
  } pds[] = {{tvapi::PDS_ONLINE, Level::kOk},
             {tvapi::PDS_HOTSPARE, Level::kOk},
             {tvapi::PDS_UNCONFIGURED_GOOD, Level::kOk},
             {tvapi::PDS_REBUILD, Level::kOk},
             {tvapi::PDS_OFFLINE, Level::kWarning},
             {tvapi::PDS_FAILED, Level::kWarning},
             {tvapi::PDS_UNCONFIGURED_BAD, Level::kWarning},
             {tvapi::PDS_MISSING, Level::kCritical},
             {tvapi::PDS_UNKNOWN, Level::kUnknown},
             {static_cast<tvapi::PhysicalDriveState>(99), Level::kUnknown}};
  for (const PdCase& c : pds) EXPECT_EQ(PhysicalDriveLevel(c.state), c.level) << c.state;
}

TEST(Health, RebuildOntoTheSpareIsAWarningWithItsProgress) {
  Snapshot s = Healthy();
  s.dgs[0].set_state(tvapi::DGS_RECOVERY);
  s.dgs[0].set_rebuilding_dg_id(0);
  // PD1 went bad; the spare PD3 took its place and is being rebuilt.
  s.pds[1].set_dg_id(-1);
  s.pds[1].set_state(tvapi::PDS_UNCONFIGURED_BAD);
  // The padding must not reach the message, which shows the serial as S1X0.
  s.pds[1].set_serial("S1X0   ");
  s.pds[3].set_dg_id(0);
  s.pds[3].set_state(tvapi::PDS_REBUILD);
  // 452 of 1000 is the 45.20% expected below.
  s.pds[3].set_rebuild_cur_pos(452);
  s.pds[3].set_rebuild_end_pos(1000);
  // PD3 is a member now and no longer stands by, which leaves DG0 without a spare and brings up
  // the note checked below.
  s.spares.clear();
  std::vector<Progress> progress;
  for (const Activity& a : Activities(s)) {
    // The estimate is a rate in bytes per second and the seconds left: 262e6 prints as 262 MB/s,
    // in decimal units, and 65 as 1m05s.
    progress.push_back({a, RateTracker::Estimate{262e6, 65}});
  }
  Health h = Evaluate(s, progress, {});
  EXPECT_EQ(h.level, Level::kWarning);
  // PD3 has no line of its own, since a rebuilding drive is OK; it is named in the line of its
  // group.
  EXPECT_EQ(Lines(h), (std::vector<std::string>{
                          "WARNING DG0: DG0 (RAID5) is RECOVERY: rebuild 45.20%, 262 MB/s, 1m05s "
                          "left onto PD3",
                          "WARNING PD1: PD1 (serial S1X0) is UNCONFIGURED_BAD: marked bad, replace "
                          "or delete it"}));
  // Arrays run without spares by choice: the missing spare is a note, unless the site requires
  // one.
  ASSERT_EQ(h.notes.size(), 1u);
  EXPECT_EQ(h.notes[0].message, "DG0 (RAID5) has no usable hotspare");
  EXPECT_EQ(h.notes[0].level, Level::kOk);
  HealthOptions require;
  require.require_spare = true;
  Health strict = Evaluate(s, progress, require);
  // With the requirement set, the message moves from the notes to the findings, right after the
  // other finding of DG0 and before PD1.
  EXPECT_EQ(Lines(strict)[1], "WARNING DG0: DG0 (RAID5) has no usable hotspare");
  EXPECT_TRUE(strict.notes.empty());
}

TEST(Health, GravestFirstAndMissingDrivesAreCritical) {
  Snapshot s = Healthy();
  s.dgs[0].set_state(tvapi::DGS_DEGRADED);
  s.pds[2].set_state(tvapi::PDS_MISSING);
  s.pds[2].set_devpath("");
  // The second group gives findings of equal gravity on several objects, so the order within one
  // level shows: groups come before drives.
  AddDg(s, 1, tvapi::DGM_RAID0, tvapi::DGS_FAILED, {5, 6});
  AddPd(s, 5, 1, tvapi::PDS_ONLINE);
  AddPd(s, 6, 1, tvapi::PDS_FAILED);
  Health h = Evaluate(s, {}, {});
  EXPECT_EQ(h.level, Level::kCritical);
  // A group's message names the members that are not serving, and these drives get findings of
  // their own as well.
  EXPECT_EQ(Lines(h),
            (std::vector<std::string>{"CRITICAL DG0: DG0 (RAID5) is DEGRADED: PD2 MISSING",
                                      "CRITICAL DG1: DG1 (RAID0) is FAILED: PD6 FAILED",
                                      "CRITICAL PD2: PD2 (DG0) is MISSING",
                                      "WARNING PD6: PD6 (DG1) is FAILED"}));
  EXPECT_EQ(h.dg_level.at(0), Level::kCritical);
  EXPECT_EQ(h.dg_level.at(1), Level::kCritical);
  EXPECT_EQ(h.pd_level.at(2), Level::kCritical);
  // A RAID0 group has no use for spares; the degraded RAID5 keeps its spare.
  EXPECT_FALSE(h.spares.count(1));
  EXPECT_EQ(h.spares.at(0), (std::vector<uint32_t>{3}));
  // A site may page later: the degraded group as a WARNING.
  HealthOptions lenient;
  lenient.degraded = Level::kWarning;
  h = Evaluate(s, {}, lenient);
  // Lowered to WARNING, DG0 sorts behind both CRITICAL findings, DG1 and PD2, but still ahead of
  // PD6.
  EXPECT_EQ(Lines(h)[2], "WARNING DG0: DG0 (RAID5) is DEGRADED: PD2 MISSING");
  EXPECT_EQ(h.dg_level.at(0), Level::kWarning);
}

// A drive that serves but reports trouble in its SMART log is seen before its group degrades.
TEST(Health, DriveHealthFromSmart) {
  // Rows come in pairs around a limit where there is one: 70°C is still OK and 71°C warns, 90% of
  // life used is OK and 91% warns. The last row sets two bits at once, 0x0c being 0x04 and 0x08,
  // and expects the reasons joined by semicolons, under the gravest level among them.
  struct Case {
    uint32_t critical_warning, temperature, available_spare, percent_used;
    Level level;
    std::string reason;
  } cases[] = {
      {0, 40, 100, 3, Level::kOk, ""},
      {0x01, 40, 5, 3, Level::kCritical, "available spare 5% is below its threshold of 10%"},
      {0x04, 40, 100, 3, Level::kCritical, "reliability degraded"},
      {0x08, 40, 100, 3, Level::kCritical, "read-only"},
      {0x10, 40, 100, 3, Level::kCritical, "volatile memory backup failed"},
      {0x02, 40, 100, 3, Level::kWarning, "temperature beyond the drive's threshold"},
      {0, 70, 100, 3, Level::kOk, ""},
      {0, 71, 100, 3, Level::kWarning, "temperature 71°C is over 70°C"},
      // The temperature bit with the temperature over the limit says it once.
      {0x02, 80, 100, 3, Level::kWarning, "temperature 80°C is over 70°C"},
      {0, 40, 100, 90, Level::kOk, ""},
      {0, 40, 100, 91, Level::kWarning, "91% of its rated life used"},
      {0x0c, 75, 100, 255, Level::kCritical,
       "reliability degraded; read-only; temperature 75°C is over 70°C; 255% of its rated life "
       "used"},
  };
  for (const Case& c : cases) {
    tvapi::NVMeSMARTLog log;
    log.set_critical_warning(c.critical_warning);
    log.set_temperature(c.temperature);
    log.set_available_spare(c.available_spare);
    // Fixed for all rows; the reason of the 0x01 row quotes it as the threshold of 10%.
    log.set_spare_thresh(10);
    log.set_percent_used(c.percent_used);
    DriveHealth dh = SmartHealth(log, kTemperatureLimit);
    EXPECT_EQ(dh.level, c.level) << c.reason;
    EXPECT_EQ(dh.reason, c.reason);
  }
}

TEST(Health, SmartTroubleOnAMemberIsCriticalOnASpareAWarning) {
  Snapshot s = Healthy();
  AddPd(s, 4, -1, tvapi::PDS_UNCONFIGURED_GOOD);
  // Logs are keyed by drive id. Either of the bits 0x04 and 0x08 alone makes SmartHealth return
  // CRITICAL, so the WARNING expected for PD3 comes from its being a spare, not from a milder
  // fault.
  s.smart[1].set_critical_warning(0x04);
  s.smart[3].set_critical_warning(0x08);  // the spare
  s.smart[4].set_temperature(85);
  s.smart[0].set_temperature(40);
  // A failed drive is judged by its state, not its log.
  AddPd(s, 5, -1, tvapi::PDS_UNCONFIGURED_BAD);
  s.smart[5].set_critical_warning(0x04);
  Health h = Evaluate(s, {}, {});
  EXPECT_EQ(h.level, Level::kCritical);
  EXPECT_EQ(Lines(h),
            (std::vector<std::string>{
                "CRITICAL PD1: PD1 (DG0) is ONLINE: reliability degraded",
                "WARNING PD3: PD3 is HOTSPARE: read-only",
                "WARNING PD4: PD4 is UNCONFIGURED_GOOD: temperature 85°C is over 70°C",
                "WARNING PD5: PD5 is UNCONFIGURED_BAD: marked bad, replace or delete it"}));
  EXPECT_EQ(h.pd_level.at(1), Level::kCritical);
  EXPECT_EQ(h.pd_level.at(0), Level::kOk);
  // SMART trouble on a member raises the drive and the overall level, but the group still has all
  // its drives and stays OK.
  EXPECT_EQ(h.dg_level.at(0), Level::kOk);
  // The site's own temperature limit.
  HealthOptions cool;
  cool.temperature_limit = 30;
  // PD0 reports 40°C, below the default limit and above this one.
  EXPECT_EQ(Evaluate(s, {}, cool).pd_level.at(0), Level::kWarning);
}

TEST(Health, UnknownStatesDoNotHideKnownProblems) {
  Snapshot s = Healthy();
  // A number without a name is printed in the message, as UNKNOWN(12).
  s.dgs[0].set_state(static_cast<tvapi::DriveGroupState>(12));
  Health h = Evaluate(s, {}, {});
  EXPECT_EQ(h.level, Level::kUnknown);
  EXPECT_EQ(Lines(h), (std::vector<std::string>{
                          "UNKNOWN DG0: DG0 (RAID5) is in state UNKNOWN(12), which tolvamon does "
                          "not know"}));
  AddPd(s, 9, -1, tvapi::PDS_UNCONFIGURED_BAD);
  // UNKNOWN ranks above OK but below WARNING, so a known problem decides the overall level even
  // while DG0 is still in a state that cannot be judged.
  EXPECT_EQ(Evaluate(s, {}, {}).level, Level::kWarning);
  EXPECT_EQ(Graver(Level::kUnknown, Level::kOk), Level::kUnknown);
  EXPECT_EQ(Graver(Level::kUnknown, Level::kWarning), Level::kWarning);
  EXPECT_EQ(Graver(Level::kCritical, Level::kWarning), Level::kCritical);
}

TEST(Health, ConsistencyCheckErrorsWarn) {
  Snapshot s = Healthy();
  // The group stays OPTIMAL, so the flag alone must raise the WARNING, and the message names no
  // state.
  s.dgs[0].set_cc_error(true);
  Health h = Evaluate(s, {}, {});
  EXPECT_EQ(h.level, Level::kWarning);
  EXPECT_EQ(Lines(h),
            (std::vector<std::string>{"WARNING DG0: DG0 (RAID5): the consistency check found "
                                      "inconsistencies"}));
}

TEST(Health, UsableSparesByRoleAndSize) {
  Snapshot s;
  AddDg(s, 0, tvapi::DGM_RAID1, tvapi::DGS_OPTIMAL, {0, 1});
  // The smallest member sets the size a spare must have: 4000 is enough for DG0 although PD1 has
  // 5000, and 3999 is not.
  AddPd(s, 0, 0, tvapi::PDS_ONLINE, 4000);
  AddPd(s, 1, 0, tvapi::PDS_ONLINE, 5000);
  AddDg(s, 1, tvapi::DGM_RAID10, tvapi::DGS_OPTIMAL, {2, 3, 4, 5});
  for (uint32_t i = 2; i < 6; ++i) AddPd(s, i, 1, tvapi::PDS_ONLINE, 8000);
  AddSpare(s, 6, SpareRole{false, {0}}, 4000);  // dedicated to DG0, just large enough
  AddSpare(s, 7, SpareRole{false, {1}}, 7999);  // dedicated to DG1, too small
  AddSpare(s, 8, SpareRole{true, {}}, 3999);    // global, too small for anyone
  // A spare whose drive went missing stands by for nobody.
  auto& gone = AddSpare(s, 9, SpareRole{true, {}}, 9000);
  // PD9 is global and larger than any member, so nothing but its state can keep it out of both
  // lists.
  gone.set_state(tvapi::PDS_MISSING);
  Health h = Evaluate(s, {}, {});
  EXPECT_EQ(h.spares.at(0), (std::vector<uint32_t>{6}));
  // A redundant group without a usable spare keeps an empty list, whereas a RAID0 group has no
  // entry at all.
  EXPECT_TRUE(h.spares.at(1).empty());
  EXPECT_EQ(Lines(h), (std::vector<std::string>{"CRITICAL PD9: PD9 is MISSING"}));
  ASSERT_EQ(h.notes.size(), 1u);
  EXPECT_EQ(h.notes[0].message, "DG1 (RAID10) has no usable hotspare");
}

TEST(ParseSpareRole, FromTheHotspareAttribute) {
  auto role = [](const char* attr, tvapi::PhysicalDriveState state) {
    tvapi::PhysicalDriveInfo pd;
    pd.set_state(state);
    // A null pointer leaves the attribute unset, which is a different case from the text "none".
    if (attr) (*pd.mutable_attrs())["hotspare"] = attr;
    return ParseSpareRole(pd);
  };
  EXPECT_TRUE(role("global", tvapi::PDS_HOTSPARE)->global);
  auto dedicated = role("0,2", tvapi::PDS_HOTSPARE);
  // Stops here when there is no role, since the next lines dereference it.
  ASSERT_TRUE(dedicated);
  EXPECT_FALSE(dedicated->global);
  EXPECT_EQ(dedicated->dgs, (std::vector<int32_t>{0, 2}));
  EXPECT_FALSE(role("none", tvapi::PDS_UNCONFIGURED_GOOD));
  EXPECT_FALSE(role(nullptr, tvapi::PDS_ONLINE));
  // A spare whose role cannot be read stands by for every group.
  EXPECT_TRUE(role(nullptr, tvapi::PDS_HOTSPARE)->global);
  EXPECT_TRUE(role("0,,2", tvapi::PDS_HOTSPARE)->global);
  // The number does not fit the int32_t of a group id, and the empty item in "0,,2" is no number.
  // Neither list is used in part: the whole role falls back to global.
  EXPECT_TRUE(role("99999999999", tvapi::PDS_HOTSPARE)->global);
}

}  // namespace
}  // namespace tolvamon
