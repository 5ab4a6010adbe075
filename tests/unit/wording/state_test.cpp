/*
 * Checks the exact text that the wording functions produce for drive and drive group states, modes
 * and progress. The functions that take plain values come first, run against tables of a number or
 * a pair of positions and the text it must give. The later tests fill whole messages and compare a
 * StateText, which holds the state word, the progress and the status as three separate strings.
 * Each of those cases is loaded into two message types, and both must be worded alike. The tests
 * share no mutable state, so they can run in any order.
 */
#include "wording/state.h"

#include <gtest/gtest.h>

#include <string>

namespace tvoutput {
namespace {

TEST(TransformState, DropsTheTextUpToTheFirstUnderscore) {
  EXPECT_EQ(wording::TransformState("PDS_ONLINE"), "ONLINE");
  EXPECT_EQ(wording::TransformState("DGM_RAID10"), "RAID10");
  // Only the first underscore splits the text, so later ones stay part of the word. Cutting at the
  // last one would leave just GOOD here.
  EXPECT_EQ(wording::TransformState("PDS_UNCONFIGURED_GOOD"), "UNCONFIGURED_GOOD");
  EXPECT_EQ(wording::TransformState("_X"), "X");
  // An underscore at the end leaves nothing after it, so the result is empty. That differs from a
  // text with no underscore, which comes back whole.
  EXPECT_EQ(wording::TransformState("X_"), "");
  EXPECT_EQ(wording::TransformState("NOUNDERSCORE"), "NOUNDERSCORE");
  EXPECT_EQ(wording::TransformState(""), "");
}

struct WordCase {
  // Signed, because the tables below also pass negative numbers, which must keep their minus sign
  // in the text.
  int value;
  std::string word;
};

class PDStateWordTest : public testing::TestWithParam<WordCase> {};
TEST_P(PDStateWordTest, Words) {
  EXPECT_EQ(wording::PDStateWord(GetParam().value), GetParam().word);
}
// The named values run from 0 to 8. A number outside them keeps its value in parentheses, while 0
// gives the plain word, so the two kinds of unknown can be told apart.
INSTANTIATE_TEST_SUITE_P(EveryValue, PDStateWordTest,
                         testing::Values(WordCase{0, "UNKNOWN"}, WordCase{1, "ONLINE"},
                                         WordCase{2, "HOTSPARE"}, WordCase{3, "FAILED"},
                                         WordCase{4, "OFFLINE"}, WordCase{5, "REBUILD"},
                                         WordCase{6, "MISSING"}, WordCase{7, "UNCONFIGURED_GOOD"},
                                         WordCase{8, "UNCONFIGURED_BAD"},
                                         // values a newer daemon may send
                                         WordCase{9, "UNKNOWN(9)"}, WordCase{-1, "UNKNOWN(-1)"}));

class DGStateWordTest : public testing::TestWithParam<WordCase> {};
TEST_P(DGStateWordTest, Words) {
  EXPECT_EQ(wording::DGStateWord(GetParam().value), GetParam().word);
}
// The numbering is separate from that of the drive states: OFFLINE is 1 here but 4 there, so the
// two word functions are not interchangeable. The largest 32-bit signed value checks that a long
// number is printed in full.
INSTANTIATE_TEST_SUITE_P(EveryValue, DGStateWordTest,
                         testing::Values(WordCase{0, "UNKNOWN"}, WordCase{1, "OFFLINE"},
                                         WordCase{2, "OPTIMAL"}, WordCase{3, "DEGRADED"},
                                         WordCase{4, "PARTIALLY_DEGRADED"}, WordCase{5, "RECOVERY"},
                                         WordCase{6, "FAILED"}, WordCase{7, "INIT"},
                                         WordCase{8, "RESYNC"}, WordCase{9, "RESCUE"},
                                         WordCase{10, "UNKNOWN(10)"},
                                         WordCase{2147483647, "UNKNOWN(2147483647)"}));

class DGModeWordTest : public testing::TestWithParam<WordCase> {};
TEST_P(DGModeWordTest, Words) { EXPECT_EQ(wording::DGModeWord(GetParam().value), GetParam().word); }
INSTANTIATE_TEST_SUITE_P(EveryValue, DGModeWordTest,
                         testing::Values(WordCase{0, "UNKNOWN"}, WordCase{1, "RAID0"},
                                         WordCase{2, "RAID1"}, WordCase{3, "RAID10"},
                                         WordCase{4, "RAID5"}, WordCase{5, "RAID6"},
                                         // values a newer daemon may send: the bare number
                                         WordCase{6, "6"}, WordCase{-3, "-3"}));

class VDStateWordTest : public testing::TestWithParam<WordCase> {};
TEST_P(VDStateWordTest, Words) {
  EXPECT_EQ(wording::VDStateWord(GetParam().value), GetParam().word);
}
// Where a value is listed here, its word is the same as the drive group word for that number. The
// fallback differs: 10 gives 10 here, but UNKNOWN(10) for a drive group.
INSTANTIATE_TEST_SUITE_P(EveryValue, VDStateWordTest,
                         testing::Values(WordCase{0, "UNKNOWN"}, WordCase{2, "OPTIMAL"},
                                         WordCase{4, "PARTIALLY_DEGRADED"}, WordCase{9, "RESCUE"},
                                         // values the enumeration does not name: the number
                                         WordCase{10, "10"}, WordCase{-1, "-1"}));

struct ProgressCase {
  uint64_t cur;
  uint64_t end;
  std::string want;
};

class ProgressPercentTest : public testing::TestWithParam<ProgressCase> {};
TEST_P(ProgressPercentTest, Formats) {
  EXPECT_EQ(wording::ProgressPercent(GetParam().cur, GetParam().end), GetParam().want);
}
// The percentage is cur / end * 100 with two decimals, so 4217 of 10000 gives 42.17%. A zero end
// must not fail: 0 of 0 gives NaN% and 5 of 0 gives +Inf%, spelled unlike the nan and inf of
// printf. UINT64_MAX of 1 would overflow if multiplied by 100 as a 64-bit integer. The expected
// digits are 2^64 * 100, since UINT64_MAX rounds up to 2^64 as a double.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressPercentTest,
    testing::Values(ProgressCase{1, 3, "33.33%"}, ProgressCase{10, 10, "100.00%"},
                    ProgressCase{0, 10, "0.00%"}, ProgressCase{4217, 10000, "42.17%"},
                    ProgressCase{1, 1000, "0.10%"}, ProgressCase{0, 0, "NaN%"},
                    ProgressCase{5, 0, "+Inf%"},
                    ProgressCase{UINT64_MAX, 1, "1844674407370955161600.00%"}));

TEST(PDStateText, ProgressAndStatusInParenthesesOnlyWithAProgress) {
  EXPECT_EQ(wording::PDStateText({"REBUILD", "45.20%", "in-progress"}),
            "REBUILD (45.20% in-progress)");
  // The space after the progress stays even when the status is empty.
  EXPECT_EQ(wording::PDStateText({"REBUILD", "12.50%", ""}), "REBUILD (12.50% )");
  // Without a progress the status is dropped as well, so pending does not show.
  EXPECT_EQ(wording::PDStateText({"ONLINE", "", "pending"}), "ONLINE");
  EXPECT_EQ(wording::PDStateText({"MISSING", "", ""}), "MISSING");
}

// One physical drive, worded through both message forms.
struct PDCase {
  // Becomes the last part of the test name, so it must be unique within the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  tvapi::PhysicalDriveState state;
  tvapi::DriveGroupState dg_state;
  // The cases are filled by position, and the four numbers from here on are all integers. Swapping
  // two of them would still compile but test something else.
  uint64_t cur;
  uint64_t end;
  int32_t dg_id;
  int32_t rebuilding_dg_id;
  wording::StateText want;
};

class PDStateTest : public testing::TestWithParam<PDCase> {};

TEST_P(PDStateTest, WordsBothForms) {
  const PDCase& c = GetParam();
  tvapi::PhysicalDriveInfo info;
  info.set_state(c.state);
  info.set_dg_state(c.dg_state);
  info.set_rebuild_cur_pos(c.cur);
  info.set_rebuild_end_pos(c.end);
  info.set_dg_id(c.dg_id);
  info.set_rebuilding_dg_id(c.rebuilding_dg_id);
  // positions that are not the rebuild's must not matter
  info.set_sync_cur_pos(7);
  // If these were read in place of the rebuild positions, 7 of 9 would show as 77.78%, which no
  // case expects.
  info.set_sync_end_pos(9);
  tvapi::PhysicalDriveAbstract abs;
  abs.set_state(c.state);
  abs.set_dg_state(c.dg_state);
  abs.set_rebuild_cur_pos(c.cur);
  abs.set_rebuild_end_pos(c.end);
  abs.set_dg_id(c.dg_id);
  abs.set_rebuilding_dg_id(c.rebuilding_dg_id);
  EXPECT_EQ(wording::GetPDIState(info), c.want);
  EXPECT_EQ(wording::GetPDAState(abs), c.want);
}

// A number outside the named values, used to check that the state word falls back to UNKNOWN(42).
const auto kUnknownPD = static_cast<tvapi::PhysicalDriveState>(42);
const auto kUnknownDG = static_cast<tvapi::DriveGroupState>(42);

// Only a drive in REBUILD gets a progress and a status; Online has positions 1 of 2 and still
// shows neither. The group state then picks the status. In RECOVERY the two group ids decide: 1
// and 1 give in-progress, 1 and 2 give pending. FAILED and RESCUE give failed, and RESYNC gives
// pending even with equal ids. DEGRADED and an unknown group state give in-progress although the
// ids 0 and 3 differ.
INSTANTIATE_TEST_SUITE_P(
    Cases, PDStateTest,
    testing::Values(
        PDCase{"Online", tvapi::PDS_ONLINE, tvapi::DGS_OPTIMAL, 1, 2, 0, 0, {"ONLINE", "", ""}},
        PDCase{"Unconfigured",
               tvapi::PDS_UNCONFIGURED_GOOD,
               tvapi::DGS_UNKNOWN,
               0,
               0,
               0,
               0,
               {"UNCONFIGURED_GOOD", "", ""}},
        PDCase{"RecoveryOwnGroup",
               tvapi::PDS_REBUILD,
               tvapi::DGS_RECOVERY,
               1,
               3,
               1,
               1,
               {"REBUILD", "33.33%", "in-progress"}},
        PDCase{"RecoveryOtherGroup",
               tvapi::PDS_REBUILD,
               tvapi::DGS_RECOVERY,
               1,
               3,
               1,
               2,
               {"REBUILD", "33.33%", "pending"}},
        PDCase{"GroupFailed",
               tvapi::PDS_REBUILD,
               tvapi::DGS_FAILED,
               5,
               10,
               0,
               1,
               {"REBUILD", "50.00%", "failed"}},
        PDCase{"GroupRescue",
               tvapi::PDS_REBUILD,
               tvapi::DGS_RESCUE,
               5,
               10,
               0,
               0,
               {"REBUILD", "50.00%", "failed"}},
        PDCase{"GroupResync",
               tvapi::PDS_REBUILD,
               tvapi::DGS_RESYNC,
               10,
               10,
               0,
               0,
               {"REBUILD", "100.00%", "pending"}},
        PDCase{"GroupDegraded",
               tvapi::PDS_REBUILD,
               tvapi::DGS_DEGRADED,
               0,
               10,
               0,
               3,
               {"REBUILD", "0.00%", "in-progress"}},
        PDCase{"GroupStateUnknown",
               tvapi::PDS_REBUILD,
               kUnknownDG,
               0,
               10,
               0,
               3,
               {"REBUILD", "0.00%", "in-progress"}},
        PDCase{"NothingRebuiltYet",
               tvapi::PDS_REBUILD,
               tvapi::DGS_RECOVERY,
               0,
               0,
               0,
               0,
               {"REBUILD", "NaN%", "in-progress"}},
        PDCase{"NoEndPosition",
               tvapi::PDS_REBUILD,
               tvapi::DGS_RECOVERY,
               3,
               0,
               0,
               0,
               {"REBUILD", "+Inf%", "in-progress"}},
        PDCase{
            "StateUnknown", kUnknownPD, tvapi::DGS_RECOVERY, 3, 0, 0, 0, {"UNKNOWN(42)", "", ""}}),
    [](const testing::TestParamInfo<PDCase>& info) { return info.param.name; });

// One drive group, worded through both message forms.
struct DGCase {
  // Used as the test name suffix, under the same naming rules as in the drive table.
  const char* name;
  tvapi::DriveGroupState state;
  uint64_t cur;
  uint64_t end;
  int32_t dg_id;
  int32_t rebuilding_dg_id;
  // The two flags are independent and affect only the state word, by adding a suffix to it.
  bool cc_running;
  bool cc_error;
  wording::StateText want;
};

class DGStateTest : public testing::TestWithParam<DGCase> {};

TEST_P(DGStateTest, WordsBothForms) {
  const DGCase& c = GetParam();
  tvapi::DriveGroupInfo info;
  info.set_state(c.state);
  info.set_sync_cur_pos(c.cur);
  info.set_sync_end_pos(c.end);
  info.set_dg_id(c.dg_id);
  info.set_rebuilding_dg_id(c.rebuilding_dg_id);
  info.set_cc_running(c.cc_running);
  info.set_cc_error(c.cc_error);
  tvapi::DriveGroupAbstract abs;
  abs.set_state(c.state);
  abs.set_sync_cur_pos(c.cur);
  abs.set_sync_end_pos(c.end);
  abs.set_dg_id(c.dg_id);
  abs.set_rebuilding_dg_id(c.rebuilding_dg_id);
  abs.set_cc_running(c.cc_running);
  abs.set_cc_error(c.cc_error);
  EXPECT_EQ(wording::GetDGIState(info), c.want);
  EXPECT_EQ(wording::GetDGAState(abs), c.want);
}

// INIT and RESYNC show progress and status, RECOVERY shows a status only, even with positions 1 of
// 2, and the other states here show neither. The status compares the ids: 2 and 2 give
// in-progress, 2 and 0 give pending. Unlike for a drive, a RESYNC with equal ids is in-progress.
// The flags add (cc) when running, (!) on error and (cc!) for both. The suffix follows whatever
// word comes first, so an unknown state with an error reads UNKNOWN(42)(!).
INSTANTIATE_TEST_SUITE_P(
    Cases, DGStateTest,
    testing::Values(
        DGCase{"Optimal", tvapi::DGS_OPTIMAL, 1, 2, 0, 0, false, false, {"OPTIMAL", "", ""}},
        DGCase{"CcRunning", tvapi::DGS_OPTIMAL, 0, 0, 0, 0, true, false, {"OPTIMAL(cc)", "", ""}},
        DGCase{"CcRunningWithError",
               tvapi::DGS_OPTIMAL,
               0,
               0,
               0,
               0,
               true,
               true,
               {"OPTIMAL(cc!)", "", ""}},
        DGCase{"CcError", tvapi::DGS_DEGRADED, 0, 0, 0, 0, false, true, {"DEGRADED(!)", "", ""}},
        DGCase{"RecoveryOwn",
               tvapi::DGS_RECOVERY,
               1,
               2,
               2,
               2,
               false,
               false,
               {"RECOVERY", "", "in-progress"}},
        DGCase{"RecoveryOther",
               tvapi::DGS_RECOVERY,
               1,
               2,
               2,
               0,
               false,
               false,
               {"RECOVERY", "", "pending"}},
        DGCase{
            "Init", tvapi::DGS_INIT, 1, 3, 0, 0, false, false, {"INIT", "33.33%", "in-progress"}},
        DGCase{"ResyncPending",
               tvapi::DGS_RESYNC,
               3,
               3,
               1,
               0,
               true,
               false,
               {"RESYNC(cc)", "100.00%", "pending"}},
        DGCase{"InitNoPositions",
               tvapi::DGS_INIT,
               0,
               0,
               0,
               0,
               false,
               false,
               {"INIT", "NaN%", "in-progress"}},
        DGCase{"ResyncNoEnd",
               tvapi::DGS_RESYNC,
               1,
               0,
               0,
               0,
               false,
               false,
               {"RESYNC", "+Inf%", "in-progress"}},
        DGCase{"Rescue", tvapi::DGS_RESCUE, 1, 3, 0, 0, false, false, {"RESCUE", "", ""}},
        DGCase{"StateUnknown", kUnknownDG, 1, 3, 0, 0, false, true, {"UNKNOWN(42)(!)", "", ""}}),
    [](const testing::TestParamInfo<DGCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tvoutput
