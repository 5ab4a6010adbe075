// The words of consistency-check settings and the parsing of a schedule: a mode word and, for
// the periodic modes, a base date "year/month/day" and hour in the host's local time zone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace cc {

// Schedule mode words by their value (CCScheduleMode: off 0 ... monthly 5).
inline constexpr std::array<std::string_view, 6> kScheduleModeWords = {
    "off", "continuously", "hourly", "daily", "weekly", "monthly"};
// Policy words; the value of each is its position plus one (CCPolicy: stop_on_error 1,
// auto_fix 2; CCP_NONE 0 has no word).
inline constexpr std::array<std::string_view, 2> kPolicyWords = {"stop_on_error", "auto_fix"};

// The word of a schedule mode or policy value; "" for a value without one.
std::string ScheduleModeWord(int64_t value);
std::string PolicyWord(int64_t value);

struct ScheduledMode {
  int32_t mode = 0;
  // Seconds since 1970-01-01 UTC of the base date and hour; an instant before 1970 is carried as
  // the two's-complement bit pattern of its negative count. 0 for off and continuously.
  uint64_t base_epoch = 0;
};

// parseScheduledMode: `args` are the arguments of `set consistency_check`, "schedule_mode"
// first, then the mode word and, for hourly, daily, weekly and monthly, the base date and hour.
// The error's text is the message of the refusal ("Unknown schedule_mode value: Daily",
// "Need exactly 4 arguments", "Invalid date: 2022/02/30", ...).
base::Result<ScheduledMode> ParseScheduledMode(const std::vector<std::string>& args);

// The policy word of `set consistency_check policy <word>` (`args` as above, exactly two).
base::Result<int32_t> ParseSetPolicy(const std::vector<std::string>& args);

// The policy flag of `start consistency_check`: empty gives 0 (no policy), otherwise a policy
// word.
base::Result<int32_t> ParseStartPolicy(const std::string& word);

}  // namespace cc
