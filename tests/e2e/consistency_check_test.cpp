// describe, set, start and stop of consistency_check against the simulated daemon: schedules in
// the operator's time zone, policies, excluded drive groups, and a manual task watched from
// start to end while the daemon's time runs faster.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "harness.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;

size_t Count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// The line of `text` that starts with `label`, without its line break; "" when there is none.
std::string Line(const std::string& text, const std::string& label) {
  size_t at = text.find(label);
  if (at == std::string::npos) return "";
  return text.substr(at, text.find('\n', at) - at);
}

// A daemon with four 16 GB drives and two RAID1 groups ready at once (DG0 of PD0-1, DG1 of
// PD2-3); a group's check takes about 15 s at time speed 1.
void StartWithGroups(Sandbox& sb, const std::string& speed) {
  sb.StartWithDrives(4, {"--capacity", "16GB", "--time-speed", speed});
  sb.CreatePds(4);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0,1", "-f", "-q"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "2,3", "-f", "-q"}).status, 0);
}

TEST(ConsistencyCheck, ScheduleModesRoundTripInTheOperatorsZone) {
  Sandbox sb;
  sb.env()["TZ"] = "Asia/Shanghai";
  sb.StartDaemon({"--drives", "1"});

  RunResult r = sb.Tolvactl({"describe", "consistency_check"});
  EXPECT_EQ(r.out,
            "Schedule Mode:      off\n"
            "Schedule Base:      \n"
            "Excluded DGs:       []\n"
            "Policy:             stop_on_error\n"
            "Next Schedule:      \n");
  EXPECT_EQ(r.err, "Describe consistency check successfully.\n");
  EXPECT_EQ(r.status, 0);

  r = sb.Tolvactl({"set", "cc", "schedule_mode", "weekly", "2026/12/20", "3"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Set consistency check successfully.\n");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"describe", "cc"});
  EXPECT_EQ(r.out,
            "Schedule Mode:      weekly\n"
            "Schedule Base:      2026-12-20 03:00:00 +0800 CST\n"
            "Excluded DGs:       []\n"
            "Policy:             stop_on_error\n"
            "Next Schedule:      2026-12-20 03:00:00 +0800 CST\n");
  // The same instant read in another zone.
  sb.env()["TZ"] = "America/New_York";
  EXPECT_EQ(Line(sb.Tolvactl({"describe", "cc"}).out, "Schedule Base:"),
            "Schedule Base:      2026-12-19 14:00:00 -0500 EST");
  sb.env()["TZ"] = "Asia/Shanghai";

  struct Case {
    std::vector<std::string> args;
    std::string mode, base;
  };
  const Case cases[] = {
      {{"hourly", "2022/05/01", "13"}, "hourly", "2022-05-01 13:00:00 +0800 CST"},
      {{"daily", "2024/02/29", "07"}, "daily", "2024-02-29 07:00:00 +0800 CST"},
      {{"monthly", "2023/01/31", "0"}, "monthly", "2023-01-31 00:00:00 +0800 CST"},
      {{"continuously"}, "continuously", ""},
      {{"off"}, "off", ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"set", "cc", "schedule_mode"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(sb.Tolvactl(args).status, 0) << c.mode;
    std::string out = sb.Tolvactl({"describe", "cc"}).out;
    EXPECT_EQ(Line(out, "Schedule Mode:"), "Schedule Mode:      " + c.mode);
    EXPECT_EQ(Line(out, "Schedule Base:"), "Schedule Base:      " + c.base);
    std::string next = Line(out, "Next Schedule:");
    if (c.mode == "off") {
      EXPECT_EQ(next, "Next Schedule:      ");
    } else {
      // A periodic schedule whose base has passed runs next at the same local hour.
      EXPECT_TRUE(std::regex_match(next, std::regex("Next Schedule:      20\\d\\d-\\d\\d-\\d\\d "
                                                    "\\d\\d:\\d\\d:\\d\\d \\+0800 CST")))
          << next;
      if (c.mode == "daily") {
        EXPECT_THAT(next, HasSubstr(" 07:00:00 +0800"));
      }
    }
  }
}

TEST(ConsistencyCheck, BaseInstantDependsOnTheHostZone) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1"});
  const std::pair<const char*, const char*> zones[] = {
      {"UTC", "1651410000"}, {"Asia/Shanghai", "1651381200"}, {"America/New_York", "1651424400"}};
  for (const auto& [zone, epoch] : zones) {
    sb.env()["TZ"] = zone;
    ASSERT_EQ(sb.Tolvactl({"set", "cc", "schedule_mode", "daily", "2022/05/01", "13"}).status, 0);
    RunResult r = sb.Tolvactl({"describe", "cc", "--format", "json"});
    EXPECT_THAT(r.out, HasSubstr(std::string("        \"ScheduleBaseTime\": ") + epoch + ",\n"))
        << zone << ":\n"
        << r.out;
    EXPECT_THAT(r.out, HasSubstr("        \"ScheduleMode\": \"daily\",\n"));
  }
}

TEST(ConsistencyCheck, PolicyAndExcludedGroups) {
  Sandbox sb;
  StartWithGroups(sb, "1");
  RunResult r = sb.Tolvactl({"set", "consistency_check", "policy", "auto_fix"});
  EXPECT_EQ(r.err, "Set consistency check successfully.\n");
  r = sb.Tolvactl({"set", "cc", "excluded_dgs", "1,1", "0-1"});
  EXPECT_EQ(r.status, 0) << r.err;  // in order of first appearance, once each
  std::string out = sb.Tolvactl({"describe", "cc"}).out;
  EXPECT_EQ(Line(out, "Excluded DGs:"), "Excluded DGs:       [1 0]");
  EXPECT_EQ(Line(out, "Policy:"), "Policy:             auto_fix");
  r = sb.Tolvactl({"describe", "cc", "--format", "json"});
  EXPECT_THAT(r.out,
              HasSubstr("        \"ExcludedDgs\": [\n            1,\n            0\n        ],\n"));
  EXPECT_THAT(r.out, HasSubstr("        \"Policy\": \"auto_fix\",\n"));

  ASSERT_EQ(sb.Tolvactl({"set", "cc", "excluded_dgs", "none"}).status, 0);
  EXPECT_EQ(Line(sb.Tolvactl({"describe", "cc"}).out, "Excluded DGs:"), "Excluded DGs:       []");
  EXPECT_THAT(sb.Tolvactl({"describe", "cc", "--format", "json"}).out,
              HasSubstr("        \"ExcludedDgs\": null,\n"));
}

// Polls `describe cc` until `done` holds for its output; returns that output.
std::string DescribeUntil(Sandbox& sb, const std::function<bool(const std::string&)>& done) {
  std::string out;
  for (int i = 0; i < 200; ++i) {
    out = sb.Tolvactl({"describe", "cc"}).out;
    if (done(out)) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "gave up waiting; last output:\n" << out;
  return out;
}

TEST(ConsistencyCheck, ManualTaskFromPendingToCompletedAndStopped) {
  Sandbox sb;
  StartWithGroups(sb, "4");
  ASSERT_EQ(sb.Tolvactl({"set", "cc", "policy", "auto_fix"}).status, 0);

  // No IDs and no policy: the daemon takes every group it can check, with its own policy.
  RunResult r = sb.Tolvactl({"start", "consistency_check", "manual_task"});
  EXPECT_EQ(r.err, "Start consistency check successfully.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(sb.daemon_log(), HasSubstr("Manual consistency check started on DG(s) 0,1"));
  const std::regex checking("-DG0: Checking \\(progress: \\d+\\.\\d\\d%\\)\n");
  std::string out = sb.Tolvactl({"describe", "cc"}).out;
  EXPECT_TRUE(std::regex_search(out, checking)) << out;
  EXPECT_THAT(out, HasSubstr("Current Task:       2 DG(s)\n"));
  EXPECT_THAT(out, HasSubstr("                    -DG1: Pending\n"
                             "                    \tStart Time: \n"
                             "                    \tEnd Time: \n"));
  r = sb.Tolvactl({"describe", "cc", "--format", "json"});
  EXPECT_THAT(r.out, HasSubstr("            \"Running\": true,\n"));
  EXPECT_THAT(r.out, HasSubstr("            \"Policy\": 2,\n"));  // the daemon's auto_fix
  EXPECT_THAT(r.out, HasSubstr("            \"SubTasks\": [\n                {\n"
                               "                    \"DgId\": 0,\n"));

  // The first group completes while the second is checked.
  out = DescribeUntil(sb, [](const std::string& o) {
    return o.find("-DG0: Completed\n") != std::string::npos &&
           o.find("-DG1: Checking (progress: ") != std::string::npos;
  });
  EXPECT_TRUE(
      std::regex_search(out, std::regex("-DG0: Completed\n {20}\tStart Time: 20\\d\\d-\\d\\d-"
                                        "\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000 UTC\n {20}\t"
                                        "End Time: 20")))
      << out;

  // Stopping aborts the sub-task in progress; the task is no longer shown as running.
  r = sb.Tolvactl({"stop", "consistency_check", "current_task"});
  EXPECT_EQ(r.err, "Stop consistency check successfully.\n");
  EXPECT_EQ(r.status, 0);
  r = sb.Tolvactl({"describe", "cc"});
  EXPECT_EQ(Count(r.out, "\n"), 5u) << r.out;
  r = sb.Tolvactl({"describe", "cc", "--format", "json"});
  EXPECT_THAT(r.out, HasSubstr("            \"Running\": false,\n"));
  EXPECT_THAT(r.out, HasSubstr("                    \"DgId\": 1,\n"));
  EXPECT_EQ(Count(r.out, "\"Aborted\": true"), 1u) << r.out;
  r = sb.Tolvactl({"stop", "cc", "current_task"});
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(r.err, "Stop consistency check failed: no consistency check task is running\n");

  // The groups were made without initialisation, so their redundancy disagrees until a check
  // with auto_fix has repaired it: DG0's has, DG1's check was stopped. With stop_on_error the
  // check of DG1 ends at the first inconsistency.
  r = sb.Tolvactl({"start", "cc", "manual_task", "-p", "stop_on_error", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  DescribeUntil(sb,
                [](const std::string& o) { return o.find("Current Task:") == std::string::npos; });
  r = sb.Tolvactl({"describe", "cc", "--format", "json"});
  EXPECT_THAT(r.out, HasSubstr("            \"Policy\": 1,\n"));
  EXPECT_EQ(Count(r.out, "\"Aborted\": true"), 1u) << r.out;
  EXPECT_THAT(sb.daemon_log(), HasSubstr("Consistency check of DG 1 stopped at the first error"));

  // With auto_fix the check runs to its end and repairs the group.
  r = sb.Tolvactl({"start", "cc", "manual_task", "--policy", "auto_fix", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  DescribeUntil(sb,
                [](const std::string& o) { return o.find("Current Task:") == std::string::npos; });
  r = sb.Tolvactl({"describe", "cc", "--format", "json"});
  EXPECT_EQ(Count(r.out, "\"Aborted\": false"), 1u) << r.out;
  EXPECT_EQ(Count(r.out, "\"EndEpoch\": 0"), 0u) << r.out;
  EXPECT_THAT(sb.daemon_log(), HasSubstr("Consistency check of DG 1 completed and repaired"));
}

TEST(ConsistencyCheck, CompletionOffersWordsAndLiveGroups) {
  Sandbox sb;
  StartWithGroups(sb, "1");
  struct Case {
    std::vector<std::string> words;
    std::string want;
  };
  const Case cases[] = {
      {{"set", "cc", ""}, "schedule_mode\npolicy\nexcluded_dgs\n:4\n"},
      {{"set", "cc", "schedule_mode", "d"}, "daily\n:4\n"},
      {{"set", "cc", "policy", ""}, "stop_on_error\nauto_fix\n:4\n"},
      {{"set", "cc", "excluded_dgs", ""}, "0\n1\nnone\n:4\n"},
      {{"set", "cc", "excluded_dgs", "0", ""}, "1\n:4\n"},
      {{"start", "cc", ""}, "manual_task\n:4\n"},
      {{"start", "cc", "manual_task", "1", ""}, "0\n:4\n"},
      {{"start", "cc", "manual_task", "-p", ""}, "stop_on_error\nauto_fix\n:4\n"},
      {{"stop", "cc", ""}, "current_task\n:4\n"},
  };
  for (const Case& c : cases) {
    RunResult r = sb.Complete(c.words);
    EXPECT_EQ(r.out, c.want) << c.words.back();
  }
}

}  // namespace
}  // namespace e2e
