// The output of `status` as a monitoring plugin's: the status line, "TOLVA <LEVEL> - <what> |
// <performance data>", and with -x the problems after it, one line each.
#pragma once

#include <ostream>
#include <string>

#include "tolvamon/status_result.h"

namespace tolvamon {

// "all drive groups and drives are healthy": what -x prints when nothing is wrong.
inline constexpr const char* kAllHealthy = "all drive groups and drives are healthy";

// Text for a line of the report: one line, and no '|', which would begin the performance data in
// the status line and in a plugin's long output after it; no control character, so no escape
// sequence either (a drive's serial number and an event's text are the daemon's to say). Every
// text of the daemon's in the report gets it.
std::string OneLine(const std::string& text);

// The first line: the level and the gravest problem with the count of the others (or, without a
// snapshot, the error), and after " | " the performance data.
std::string StatusLine(const StatusInput& in, const StatusResult& result);

// The status line and each problem after it: the text of -x, and of a run without a snapshot.
void PrintProblems(std::ostream& out, const StatusInput& in, const StatusResult& result);

}  // namespace tolvamon
