// The screen of `status`: the status line, the problems and notes, the drive groups with their
// work and hotspares, the drives needing attention, the consistency check and the latest events.
#pragma once

#include <ostream>

#include "tolvamon/status_result.h"

namespace tolvamon {

// Writes the screen of a result judged with a snapshot.
void PrintScreen(std::ostream& out, const StatusInput& in, const StatusResult& result);

}  // namespace tolvamon
