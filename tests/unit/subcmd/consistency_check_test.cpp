// The consistency_check nouns (set, start, stop) in this process against the mocked daemon: the
// arguments each refuses before anything is sent (the mock fails any call but the ping), and the
// schedule a year with a sign sends.
#include <gtest/gtest.h>

#include "support/mock_daemon.h"
#include "support/text.h"
#include "support/tz_scope.h"

namespace {

using support::Doc;
using support::EqualsProto;
using support::MockDaemon;
using support::Ran;
using ::testing::_;
using ::testing::Return;

// Searching backwards from position 0 can match only at the start, so the rest of the string is
// not scanned.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Syntax errors: code 3 with the verb's usage.
TEST(ConsistencyCheckNouns, RefusalsReachNoDaemon) {
  // The verb is the first argument, which the loop uses to build the usage line it expects.
  struct Case {
    std::vector<std::string> args;
    std::string failure;  // the status line
  };
  // The schedule rows separate several stages. The mode off takes exactly two arguments, the
  // repeating modes four. 2022-05-01 and 2022/2 do not parse as dates; 2022/02/30 parses but names
  // no real day. In 0/0/0 the year passes and the month is the first part refused, and 2147483648
  // is one more than a signed 32-bit year can hold. Hours run from 0 to 23 and must be numbers to
  // the last character, so 24, -1 and 08x all fail.
  const Case cases[] = {
      {{"set", "cc"}, "Set consistency check failed: Requires at least 2 argument(s)"},
      {{"set", "cc", "policy"}, "Set consistency check failed: Requires at least 2 argument(s)"},
      {{"set", "cc", "Policy", "auto_fix"},
       "Set consistency check failed: Unknown consistency check config: Policy"},
      {{"set", "cc", "policy", "auto_fix", "extra"},
       "Set consistency check failed: Need exactly 2 arguments"},
      {{"set", "cc", "policy", "none"},
       "Set consistency check failed: Unknown consistency check policy: none"},
      {{"set", "cc", "schedule_mode", "Daily", "2022/05/01", "13"},
       "Set consistency check failed: Unknown schedule_mode value: Daily"},
      {{"set", "cc", "schedule_mode", "off", "2022/05/01", "13"},
       "Set consistency check failed: Need exactly 2 arguments"},
      {{"set", "cc", "schedule_mode", "monthly"},
       "Set consistency check failed: Need exactly 4 arguments"},
      {{"set", "cc", "schedule_mode", "daily", "2022/02/30", "10"},
       "Set consistency check failed: Invalid date: 2022/02/30"},
      {{"set", "cc", "schedule_mode", "daily", "2022-05-01", "10"},
       "Set consistency check failed: Failed to parse date: 2022-05-01"},
      {{"set", "cc", "schedule_mode", "daily", "2022/2", "10"},
       "Set consistency check failed: Failed to parse date: 2022/2"},
      {{"set", "cc", "schedule_mode", "daily", "0/0/0", "10"},
       "Set consistency check failed: Invalid month: 0"},
      {{"set", "cc", "schedule_mode", "daily", "2147483648/1/1", "10"},
       "Set consistency check failed: Invalid year: 2147483648"},
      {{"set", "cc", "schedule_mode", "weekly", "2022/05/01", "24"},
       "Set consistency check failed: Invalid hour: 24"},
      {{"set", "cc", "schedule_mode", "weekly", "2022/05/01", "-1"},
       "Set consistency check failed: Invalid hour: -1"},
      {{"set", "cc", "schedule_mode", "weekly", "2022/05/01", "08x"},
       "Set consistency check failed: Invalid hour: 08x"},
      {{"start", "cc"}, "Start consistency check failed: Requires at least 1 argument(s)"},
      {{"start", "cc", "current_task"},
       "Start consistency check failed: only manual_task supported"},
      {{"start", "cc", "manual_task", "4"},
       "Start consistency check failed: Invalid DG IDs: Out of range: Min=0, Max=3, Input=4"},
      {{"start", "cc", "manual_task", "0", "-p", "none"},
       "Start consistency check failed: Unknown consistency check policy: none"},
      {{"stop", "cc"}, "Stop consistency check failed: Requires exactly 1 argument(s)"},
      {{"stop", "cc", "current_task", "now"},
       "Stop consistency check failed: Requires exactly 1 argument(s)"},
      {{"stop", "cc", "manual_task"}, "Stop consistency check failed: only current_task supported"},
  };
  for (const Case& c : cases) {
    MockDaemon daemon;
    Ran r = daemon.Tolvactl(c.args);
    EXPECT_EQ(r.status, 3) << c.failure;
    // In text form the refusal goes to r.err alone.
    EXPECT_EQ(r.out, "");
    // The commands use the short noun cc, but usage spells out consistency_check.
    std::string usage = "Usage:\n  tolvactl " + c.args[0] + " consistency_check";
    // Usage must follow directly after the status line. Only its beginning is compared, so the
    // list of options can change without touching this test.
    EXPECT_TRUE(StartsWith(r.err, c.failure + "\n" + usage)) << r.err;
  }
  // With --format json the document carries the code of the refusal.
  MockDaemon daemon;
  Ran r = daemon.Tolvactl({"stop", "cc", "manual_task", "--format", "json"});
  // The JSON document goes to r.out and carries the bare reason, without the "failed" prefix of
  // the status line, and null in place of a result.
  EXPECT_EQ(r.out, Doc(3, "only current_task supported", "null"));
}

// Excluded groups out of range are plain errors: code 2, no usage, no call.
TEST(ConsistencyCheckNouns, ExcludedGroupsOutOfRange) {
  // A single ID and a range are refused with different messages. For 0-7 the start is valid and
  // the end is past 3, and the whole range is quoted back.
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{"4"}, "Out of range: Min=0, Max=3, Input=4"},
      {{"0-7"}, "Invalid ID range: Min=0, Max=3, Input=0-7"},
  };
  for (const auto& [ids, message] : bad) {
    MockDaemon daemon;
    std::vector<std::string> args = {"set", "cc", "excluded_dgs"};
    // Each ID becomes an argument of its own, as it would from a shell.
    args.insert(args.end(), ids.begin(), ids.end());
    Ran r = daemon.Tolvactl(args);
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_EQ(r.err, "Set consistency check failed: " + message + "\n");
    EXPECT_EQ(r.out, "");
  }
  // The word none cannot be combined with IDs in either order, and x is no ID at all. Only the
  // status and the lack of usage are checked, which leaves the wording open.
  for (const std::vector<std::string>& ids :
       std::vector<std::vector<std::string>>{{"none", "1"}, {"0", "none"}, {"x"}}) {
    MockDaemon daemon;
    std::vector<std::string> args = {"set", "cc", "excluded_dgs"};
    args.insert(args.end(), ids.begin(), ids.end());
    Ran r = daemon.Tolvactl(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
  }
}

// A sign on the year is accepted: 10:00 of that day in the operator's zone is sent.
TEST(ConsistencyCheckNouns, SignedYearIsAccepted) {
  // The date and hour are read in the local zone, so the zone is pinned; with another one the same
  // arguments would give a different epoch.
  support::TzScope utc("UTC");
  MockDaemon daemon;
  tvapi::CCSetScheduleModeRequest want;
  want.set_mode(tvapi::CCS_DAILY);
  // 19117 days of 86400 seconds up to 2022-05-05, plus 36000 seconds for 10:00, make 1651744800.
  want.set_base_epoch(1651744800);  // 2022-05-05 10:00:00 UTC
  // Exactly one call is expected, and the request must equal the wanted message, so a field set
  // beyond mode and base epoch would fail the test.
  EXPECT_CALL(daemon.api(), CCSetScheduleMode(_, EqualsProto(want), _))
      .WillOnce(Return(grpc::Status::OK));
  Ran r = daemon.Tolvactl({"set", "cc", "schedule_mode", "daily", "+2022/05/05", "10"});
  EXPECT_EQ(r.err, "Set consistency check successfully.\n");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
