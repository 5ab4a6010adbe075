// What tolvamon's commands share: their outcome as an exit code, interruptible
// sleeps, deadlines and one-line JSON.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tolvamon {

// The version of the layout of every JSON document tolvamon writes, in its "SchemaVersion"
// field; the schemas are in contrib/tolvamon/schema/.
inline constexpr int32_t kSchemaVersion = 1;

// The outcome of a command whose report is already written: only the exit code is left.
base::MaybeError ExitWith(int code);

// Set by SIGINT and SIGTERM once InstallStopSignals ran; the signal's number.
extern std::atomic<int> g_stop_signal;
// Makes SIGINT and SIGTERM set g_stop_signal instead of ending the process, so that a command can
// finish its output first.
void InstallStopSignals();

// Ends the process after `d` unless it ended before: `report` (whole lines, at most 8 KiB) on
// standard output, exit status 3 (UNKNOWN). For a monitoring system's check, which must answer in
// its own time whatever the daemon does. The report is written from a timer signal with write(2),
// past any buffered one; a run that already wrote its report ends before the timer fires.
void EndRunAfter(std::chrono::milliseconds d, const std::string& report);

// Sleeps for `d`, or less when a stop signal arrives. Returns false when stopped.
bool SleepUnlessStopped(std::chrono::milliseconds d);

// A document of the JSON writer on one line: the blanks and line breaks between its tokens are
// dropped; strings are kept as they are.
std::string OneLineJson(std::string_view doc);

// A number of a JSON document with `decimals` decimals (45.2, not 45.19999999); nullopt for none
// or for a number that is not finite.
std::optional<double> Rounded(std::optional<double> v, int decimals);
// A ratio of a JSON document: held to 0..1, four decimals (0.452).
std::optional<double> RatioOf(std::optional<double> v);

// Seconds of a steady clock, for rates.
double SteadySeconds(std::chrono::steady_clock::time_point t);

}  // namespace tolvamon
