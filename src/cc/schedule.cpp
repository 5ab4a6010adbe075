/*
 * Turns the words of consistency-check settings into numbers and back, with the header's word
 * arrays serving both directions. A schedule is checked in steps: mode word, argument count, year,
 * month, day, hour, then the date as a whole. The first step that fails returns its refusal, so
 * their order decides which message the user sees.
 */
#include "cc/schedule.h"

#include "common/calendar.h"

namespace cc {
namespace {

base::Error Refusal(std::string text) { return base::Error::Plain(std::move(text)); }

std::optional<int32_t> InRange(const std::string& text, int32_t min, int32_t max) {
  auto v = common::ParseInt32Text(text);
  if (!v || *v < min || *v > max) return std::nullopt;
  return v;
}

base::Result<int32_t> PolicyValue(const std::string& word) {
  for (size_t i = 0; i < kPolicyWords.size(); ++i) {
    // Position 1, "auto_fix", gives 2; 0 stays free for the "no policy" answer of
    // ParseStartPolicy.
    if (word == kPolicyWords[i]) return static_cast<int32_t>(i + 1);
  }
  return Refusal("Unknown consistency check policy: " + word);
}

}  // namespace

std::string ScheduleModeWord(int64_t value) {
  if (value < 0 || value >= static_cast<int64_t>(kScheduleModeWords.size())) return "";
  return std::string(kScheduleModeWords[static_cast<size_t>(value)]);
}

std::string PolicyWord(int64_t value) {
  if (value < 1 || value > static_cast<int64_t>(kPolicyWords.size())) return "";
  return std::string(kPolicyWords[static_cast<size_t>(value - 1)]);
}

base::Result<ScheduledMode> ParseScheduledMode(const std::vector<std::string>& args) {
  // A missing mode word becomes "" and is refused as an unknown mode, before the argument count is
  // looked at.
  const std::string word = args.size() > 1 ? args[1] : "";
  ScheduledMode out;
  bool known = false;
  for (size_t i = 0; i < kScheduleModeWords.size(); ++i) {
    if (word == kScheduleModeWords[i]) {
      out.mode = static_cast<int32_t>(i);
      known = true;
    }
  }
  if (!known) return Refusal("Unknown schedule_mode value: " + word);
  // Off (0) and continuously (1) take no base date, so base_epoch keeps its 0.
  if (out.mode <= 1) {
    if (args.size() != 2) return Refusal("Need exactly 2 arguments");
    return out;
  }
  if (args.size() != 4) return Refusal("Need exactly 4 arguments");
  const std::string& date = args[2];
  std::vector<std::string> parts = common::SplitDateParts(date);
  if (parts.size() != 3) return Refusal("Failed to parse date: " + date);
  auto year = InRange(parts[0], INT32_MIN, INT32_MAX);
  if (!year) return Refusal("Invalid year: " + parts[0]);
  auto month = InRange(parts[1], 1, 12);
  if (!month) return Refusal("Invalid month: " + parts[1]);
  auto day = InRange(parts[2], 1, 31);
  if (!day) return Refusal("Invalid day: " + parts[2]);
  auto hour = InRange(args[3], 0, 23);
  if (!hour) return Refusal("Invalid hour: " + args[3]);
  auto instant = common::LocalDateHour(*year, *month, *day, *hour);
  // 30 February passes the 1 to 31 check above; it is caught here, by a missing instant or by a
  // day that differs from the one typed.
  if (!instant || instant->day_of_month != *day) return Refusal("Invalid date: " + date);
  out.base_epoch = static_cast<uint64_t>(instant->epoch);
  return out;
}

base::Result<int32_t> ParseSetPolicy(const std::vector<std::string>& args) {
  if (args.size() != 2) return Refusal("Need exactly 2 arguments");
  return PolicyValue(args[1]);
}

base::Result<int32_t> ParseStartPolicy(const std::string& word) {
  if (word.empty()) return 0;
  return PolicyValue(word);
}

}  // namespace cc
