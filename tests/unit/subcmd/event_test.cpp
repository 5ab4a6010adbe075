// list event and delete event in this process against the mocked daemon: the arguments each
// refuses before anything is sent (the mock fails any call but the ping).
#include <gtest/gtest.h>

#include "support/mock_daemon.h"

namespace {

using support::MockDaemon;
using support::Ran;

// rfind with position 0 can match at the very start and nowhere else, so a string shorter than the
// prefix gives false.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Both times are in the accepted form, which leaves the severity word as the one thing to refuse.
const std::vector<std::string> kWindow = {"--start-time", "2023-11-01 00:00:00", "--end-time",
                                          "2023-11-30 00:00:00"};

// args is taken by value: the copy grows, and vectors such as kWindow can be reused from row to
// row.
std::vector<std::string> Args(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(EventNouns, ListRefusesDateTimesAndSeverityWords) {
  // In turn: no time, a day February does not have, hour 24, a one-digit month, T in place of the
  // space, and a word. Each text is tried with both flags, twelve commands in all.
  for (const std::string text : {"2023-11-01", "2023-02-30 00:00:00", "2023-11-01 24:00:00",
                                 "2023-2-01 00:00:00", "2023-11-01T00:00:00", "now"}) {
    for (const std::string flag : {"--start-time", "--end-time"}) {
      MockDaemon daemon;
      Ran r = daemon.Tolvactl({"list", "event", flag, text});
      EXPECT_EQ(r.status, 3) << text;
      EXPECT_EQ(r.out, "");
      // A blank line stands between this message and the usage; the severity refusal below has a
      // single newline there.
      EXPECT_TRUE(StartsWith(r.err, "List event failed: Parsing datetime \"" + text +
                                        "\" as \"yyyy-MM-dd hh:mm:ss\" failed\n\nUsage:\n  "
                                        "tolvactl list event [flags]\n"))
          << r.err;
    }
  }
  // "Error" shows that case matters and "warn " that a trailing space is not trimmed; the message
  // repeats the word as typed.
  for (const std::string word : {"error", "Error", "all", "warn "}) {
    MockDaemon daemon;
    Ran r = daemon.Tolvactl(Args({"list", "event", "--severity", word}, kWindow));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(StartsWith(r.err, "List event failed: Unknown severity: " + word + "\nUsage:\n"))
        << r.err;
  }
}

TEST(EventNouns, DeleteRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // -e -1 and an empty -d count as not given, so they get the same message as no arguments at all,
  // while -2 is refused as negative. The row with both -e -2 and a good date shows that a valid -d
  // does not rescue a bad count. Dates need three numbers parted by single slashes, without
  // spaces; 99999999999 is well formed but too large for 32 bits.
  const Case cases[] = {
      {{}, "Requires at least 1 argument(s)"},
      {{"-e", "-1"}, "Requires at least 1 argument(s)"},
      {{"-d", ""}, "Requires at least 1 argument(s)"},
      {{"-e", "-2"}, "Argument 'max_entries' cannot be negative"},
      {{"-e", "-2", "-d", "2022/5/20"}, "Argument 'max_entries' cannot be negative"},
      {{"-d", "2022-05-20"}, "Failed to parse date: 2022-05-20"},
      {{"-d", "2022//1"}, "Failed to parse date: 2022//1"},
      {{"-d", "2022/5"}, "Failed to parse date: 2022/5"},
      {{"-d", "99999999999/1/1"}, "Failed to parse date: 99999999999/1/1"},
      {{"-d", "2022/5/20/1"}, "Failed to parse date: 2022/5/20/1"},
      {{"-d", "2022/ 5/20"}, "Failed to parse date: 2022/ 5/20"},
  };
  for (const Case& c : cases) {
    MockDaemon daemon;
    Ran r = daemon.Tolvactl(Args({"delete", "event"}, c.args));
    EXPECT_EQ(r.status, 3) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(StartsWith(
        r.err, "Delete event failed: " + c.message + "\nUsage:\n  tolvactl delete event [flags]\n"))
        << r.err;
  }
  // A count that is not a number: the flag's error up to its first colon.
  MockDaemon daemon;
  Ran r = daemon.Tolvactl({"delete", "event", "-e", "many"});
  EXPECT_EQ(r.status, 3);
  // Just the first line is compared, since the usage text may follow it.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "Delete event failed: invalid argument \"many\" for \"-e, --entries\" flag");
}

}  // namespace
