// Health levels in the monitoring-plugin convention, and the exit codes of tolvamon's commands.
#pragma once

#include <string_view>

namespace tolvamon {

// The state of a check, numbered as monitoring plugins exit: 0 OK, 1 WARNING, 2 CRITICAL,
// 3 UNKNOWN (the state could not be determined).
enum class Level { kOk = 0, kWarning = 1, kCritical = 2, kUnknown = 3 };

// "OK", "WARNING", "CRITICAL", "UNKNOWN".
std::string_view LevelWord(Level level);

// The graver of two levels: OK < UNKNOWN < WARNING < CRITICAL. A known problem outweighs an
// unknown one, so one group in an unknown state does not hide another group's failure.
Level Graver(Level a, Level b);

// Exit codes shared by the commands: usage errors and an unreachable daemon are UNKNOWN (3), as
// monitoring plugins report them.
inline constexpr int kExitUnknown = 3;

// Exit codes of `wait`.
inline constexpr int kWaitDone = 0;
inline constexpr int kWaitFailed = 1;
inline constexpr int kWaitTimeout = 2;
inline constexpr int kWaitInterrupted = 130;

// Exit codes of `metrics`.
inline constexpr int kMetricsWritten = 0;
inline constexpr int kMetricsNotWritten = 1;

}  // namespace tolvamon
