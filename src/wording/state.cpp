/*
 * Turns state numbers and progress positions from the daemon's messages into the words listings
 * show. Each getter copies the fields of its message into PDFields or DGFields, so that PDState
 * and DGState hold the rules once for both the Info and the Abstract message. Those two take the
 * word from the enumeration name, then add a percentage and a status where the state calls for
 * them.
 */
#include "wording/state.h"

#include <cmath>
#include <cstdio>

#include "tvapi_enum_names.h"

namespace wording {
namespace {

constexpr char kInProgress[] = "in-progress";
constexpr char kPending[] = "pending";
constexpr char kFailed[] = "failed";

std::string UnknownStateWord(int state) { return "UNKNOWN(" + std::to_string(state) + ")"; }

// The fields both physical-drive messages share.
struct PDFields {
  // The getters fill this by position. Neighbours of the same type, such as state and dg_state,
  // would swap without a compile error if the order here changed.
  int state;
  int dg_state;
  uint64_t rebuild_cur_pos;
  uint64_t rebuild_end_pos;
  int32_t dg_id;
  int32_t rebuilding_dg_id;
};

StateText PDState(const PDFields& pd) {
  StateText out;
  out.state = PDStateWord(pd.state);
  // Outside a rebuild, progress and status stay empty, and PDStateText then shows the bare word.
  if (pd.state != tvapi::PDS_REBUILD) return out;
  out.progress = ProgressPercent(pd.rebuild_cur_pos, pd.rebuild_end_pos);
  switch (pd.dg_state) {
    case tvapi::DGS_RECOVERY:
      // In a recovering group the drive counts as in progress when its group is the one named as
      // rebuilding; otherwise it waits its turn.
      out.status = pd.dg_id == pd.rebuilding_dg_id ? kInProgress : kPending;
      break;
    case tvapi::DGS_FAILED:
    case tvapi::DGS_RESCUE:
      out.status = kFailed;
      break;
    case tvapi::DGS_RESYNC:
      out.status = kPending;
      break;
    default:
      // Also taken for a group state number the enumeration does not name.
      out.status = kInProgress;
      break;
  }
  return out;
}

// The fields both drive-group messages share.
struct DGFields {
  int state;
  uint64_t sync_cur_pos;
  uint64_t sync_end_pos;
  int32_t dg_id;
  int32_t rebuilding_dg_id;
  bool cc_running;
  bool cc_error;
};

StateText DGState(const DGFields& dg) {
  std::string word = DGStateWord(dg.state);
  // One pair of brackets holds both marks: a recovering group with both flags set reads
  // "RECOVERY(cc!)".
  if (dg.cc_running || dg.cc_error) {
    word += '(';
    if (dg.cc_running) word += "cc";
    if (dg.cc_error) word += '!';
    word += ')';
  }
  // Computed for any state, but returned just for the three cases below that use it.
  std::string status = dg.dg_id == dg.rebuilding_dg_id ? kInProgress : kPending;
  switch (dg.state) {
    case tvapi::DGS_RECOVERY:
      // The sync positions are left out here; during a recovery the percentage comes from the
      // drives, through PDState.
      return {word, "", status};
    case tvapi::DGS_INIT:
    case tvapi::DGS_RESYNC:
      return {word, ProgressPercent(dg.sync_cur_pos, dg.sync_end_pos), status};
    default:
      return {word, "", ""};
  }
}

}  // namespace

// Cuts at the first underscore, so later ones stay: "A_B_C" gives "B_C".
std::string TransformState(std::string_view name) {
  size_t underscore = name.find('_');
  if (underscore == std::string_view::npos) return std::string(name);
  return std::string(name.substr(underscore + 1));
}

std::string PDStateWord(int state) {
  if (!tvapi::PhysicalDriveState_IsValid(state)) return UnknownStateWord(state);
  return TransformState(tvapi::EnumName(static_cast<tvapi::PhysicalDriveState>(state)));
}

std::string DGStateWord(int state) {
  if (!tvapi::DriveGroupState_IsValid(state)) return UnknownStateWord(state);
  return TransformState(tvapi::EnumName(static_cast<tvapi::DriveGroupState>(state)));
}

std::string DGModeWord(int mode) {
  if (!tvapi::DriveGroupMode_IsValid(mode)) return std::to_string(mode);
  return TransformState(tvapi::EnumName(static_cast<tvapi::DriveGroupMode>(mode)));
}

std::string VDStateWord(int state) {
  if (!tvapi::DriveGroupState_IsValid(state)) return std::to_string(state);
  return TransformState(tvapi::EnumName(static_cast<tvapi::DriveGroupState>(state)));
}

std::string ProgressPercent(uint64_t cur, uint64_t end) {
  // Division by zero is no trap in floating point; it yields the NaN or infinity handled below.
  // The ratio is not capped: 3 of 2 gives "150.00%".
  double ratio = static_cast<double>(cur) / static_cast<double>(end) * 100;
  // The C library spells these "nan" and "inf"; listings show "NaN" and "+Inf". Both positions
  // are unsigned, so negative infinity cannot occur.
  if (std::isnan(ratio)) return "NaN%";
  if (std::isinf(ratio)) return "+Inf%";
  char buf[64];
  // The largest finite ratio has 22 digits before the point, so the buffer is ample.
  std::snprintf(buf, sizeof buf, "%2.2f%%", ratio);
  return buf;
}

StateText GetPDIState(const tvapi::PhysicalDriveInfo& pd) {
  return PDState({pd.state(), pd.dg_state(), pd.rebuild_cur_pos(), pd.rebuild_end_pos(), pd.dg_id(),
                  pd.rebuilding_dg_id()});
}

StateText GetPDAState(const tvapi::PhysicalDriveAbstract& pd) {
  return PDState({pd.state(), pd.dg_state(), pd.rebuild_cur_pos(), pd.rebuild_end_pos(), pd.dg_id(),
                  pd.rebuilding_dg_id()});
}

std::string PDStateText(const StateText& s) {
  // Progress decides, not status. A recovering group has a status without progress, which this
  // text would drop, so it suits drives.
  if (s.progress.empty()) return s.state;
  return s.state + " (" + s.progress + " " + s.status + ")";
}

StateText GetDGIState(const tvapi::DriveGroupInfo& dg) {
  return DGState({dg.state(), dg.sync_cur_pos(), dg.sync_end_pos(), dg.dg_id(),
                  dg.rebuilding_dg_id(), dg.cc_running(), dg.cc_error()});
}

// Must pass the fields in the same order as GetDGIState, or the two messages would be worded
// differently.
StateText GetDGAState(const tvapi::DriveGroupAbstract& dg) {
  return DGState({dg.state(), dg.sync_cur_pos(), dg.sync_end_pos(), dg.dg_id(),
                  dg.rebuilding_dg_id(), dg.cc_running(), dg.cc_error()});
}

}  // namespace wording
