// Durations as operators type and read them: "90s", "5m", "1h30m", "500ms"; "1h02m", "3m05s".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tolvamon {

// The longest duration accepted: a year and a day.
inline constexpr std::chrono::milliseconds kMaxDuration{366LL * 24 * 3600 * 1000};

// Reads a duration: one or more numbers, each with a unit "ms", "s", "m", "h" or "d" ("1h30m",
// "1.5m", "500ms"); a single number without a unit counts seconds ("90"). Fractions below a
// millisecond are cut off. Refused: empty text, signs, blanks, unknown units, a unit given twice
// and anything above kMaxDuration, with a message that quotes the text.
base::Result<std::chrono::milliseconds> ParseDuration(std::string_view text);

// The start of a time window, in seconds since 1970: a UTC date-time "yyyy-MM-dd hh:mm:ss", or a
// duration back from `now` ("90m", "2d"). Instants before 1970 count as 1970. The message of a
// refusal names both forms.
base::Result<uint64_t> ParseSince(std::string_view text, int64_t now);

// A duration in whole seconds, rounded, in its two largest units: "42s", "3m05s", "1h02m",
// "2d03h". Negative or not-a-number durations give "?".
std::string DurationText(double seconds);

}  // namespace tolvamon
