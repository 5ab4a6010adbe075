// Wording of physical-drive and drive-group states, shared by every listing that shows them.
#pragma once

#include <string>
#include <string_view>

#include "tolvaapi.pb.h"

namespace wording {

// A state as listings show it: the state word, the progress ("42.17%", may be empty) and the
// status ("in-progress", "pending", "failed", may be empty). How the three are joined on screen is
// each listing's business.
struct StateText {
  std::string state;
  std::string progress;
  std::string status;

  bool operator==(const StateText&) const = default;
};

// The text after the first "_" of an enumeration value name (PDS_ONLINE gives ONLINE, DGM_RAID10
// gives RAID10); a name without "_" is returned whole.
std::string TransformState(std::string_view name);

// The state word of a PhysicalDriveState / DriveGroupState value. A number the enumeration does
// not name (a daemon newer than this client) is worded "UNKNOWN(<number>)".
std::string PDStateWord(int state);
std::string DGStateWord(int state);

// The mode text of a DriveGroupMode value (DGM_RAID5 gives RAID5); a number the enumeration does
// not name is shown as its decimal number.
std::string DGModeWord(int mode);
// The state word of a virtual drive, whose state is a DriveGroupState: TransformState of the
// value's name, where a number the enumeration does not name stands as its decimal text (so 10
// gives "10", not a made-up word).
std::string VDStateWord(int state);

// cur / end * 100 in double precision, formatted "%2.2f%%". 0/0 gives "NaN%", x/0 gives "+Inf%".
std::string ProgressPercent(uint64_t cur, uint64_t end);

// Physical drive: while rebuilding, the progress of the rebuild and a status chosen by the drive
// group's state.
StateText GetPDIState(const tvapi::PhysicalDriveInfo& pd);
StateText GetPDAState(const tvapi::PhysicalDriveAbstract& pd);
// A physical drive's state as its listing and description show it: with a progress,
// "state (progress status)", as in REBUILD (45.20% in-progress); otherwise the state word alone.
std::string PDStateText(const StateText& s);

// Drive group: the state word with "(cc)", "(cc!)" or "(!)" for a running or failed consistency
// check; progress and status while initialising or resyncing, status while recovering.
StateText GetDGIState(const tvapi::DriveGroupInfo& dg);
StateText GetDGAState(const tvapi::DriveGroupAbstract& dg);

}  // namespace wording
