// What `wait` waits for, and how each drive group stands against it: still working, done, or
// failed (it can no longer get there).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tolvamon/activity.h"

namespace tolvamon {

// The work waited for: every kind (kAll), one kind, or the OPTIMAL state.
enum class Goal { kAll, kInit, kResync, kRebuild, kCc, kOptimal };

// "init", "resync", "rebuild", "cc", "optimal"; nullopt for any other word. The empty word is
// kAll.
std::optional<Goal> ParseGoal(const std::string& word);
// What the goal waits for, in a sentence: "rebuild", "all work", "OPTIMAL".
std::string GoalText(Goal goal);

enum class Outcome { kWaiting, kDone, kFailed };
// "waiting", "done", "failed".
const char* OutcomeWord(Outcome o);

struct GroupView {
  int32_t dg = -1;
  std::string mode;   // "" when the group is gone
  std::string state;  // state word, "" when gone
  Outcome outcome = Outcome::kWaiting;
  std::string reason;                // why done or failed
  std::optional<Progress> progress;  // the awaited work shown for the group
};

// Judges group `dg` (nullptr: it no longer exists) with its activities against `goal`. A group
// that is FAILED, OFFLINE or in RESCUE mode, or that is gone, has failed; one without the awaited
// work (or, for kOptimal, in the OPTIMAL state) is done; any other is waiting. The shown progress
// is the first running activity of the awaited kind, else the first pending one.
GroupView Judge(int32_t dg, const tvapi::DriveGroupAbstract* group,
                const std::vector<Progress>& progress, Goal goal);

// One line of the terminal display, at most `width` characters (0: no limit):
// "DG0  RAID5   RECOVERY   rebuild [#########           ]  45.20%  262 MB/s  1m05s left".
std::string GroupLine(const GroupView& g, Goal goal, size_t width);

}  // namespace tolvamon
