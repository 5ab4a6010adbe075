// The process entry: first-argument screening, root and verb help, flag errors, the log line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "harness.h"

namespace e2e {
namespace {

TEST(Root, AlonePrintsHelpAndLogsTheProgramPath) {
  Sandbox sb;
  RunResult r = sb.Tolvactl({});
  EXPECT_EQ(r.out, Golden("root_help.txt"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] tolvactl\[\d+\] )" +
                  TolvactlPath() + "\n");
  EXPECT_TRUE(std::regex_match(ReadFile(sb.log_path()), line)) << ReadFile(sb.log_path());
}

TEST(Root, RefusedFirstArgumentPrintsUnknownCommandAndRootUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"-h"},
      {"help"},
      {"--format", "json", "list", "pd"},
      {"LIST", "pd"},
      {"foo", "bar"},
      {"__COMPLETE", "list", ""},
      {""},
  };
  for (const auto& args : cases) {
    Sandbox sb;
    RunResult r = sb.Tolvactl(args);
    EXPECT_EQ(r.out, "Unknown command " + args[0] + "\n") << args[0];
    EXPECT_EQ(r.err, Golden("root_usage.txt")) << args[0];
    EXPECT_EQ(r.status, 0) << args[0];
    EXPECT_FALSE(std::filesystem::exists(sb.log_path())) << args[0];
  }
}

TEST(Root, VerbWithoutKnownNounPrintsItsHelpAndRunsNothing) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"list"}, {"list", "foo"}, {"ls"}, {"l", "--help"}, {"list", "-h", "--format", "xml"}}) {
    Sandbox sb;
    RunResult r = sb.Tolvactl(args);
    EXPECT_EQ(r.out, Golden("list_help.txt")) << args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(std::filesystem::exists(sb.log_path()));
  }
}

TEST(Root, TwoRunsLeaveTwoLinesWithTheirCommandLines) {
  Sandbox sb;
  sb.Tolvactl({});
  sb.Tolvactl({"--verbosity"});  // refused: nothing logged
  sb.Tolvactl({});
  std::string log = ReadFile(sb.log_path());
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST(Root, UnwritableLogFolderReportsOneLineAndGoesOn) {
  Sandbox sb;
  // A file where the product root's folder should be makes the log unwritable.
  std::filesystem::create_directories(sb.product_root());
  { std::ofstream(sb.product_root() + "/logs") << "not a folder"; }
  RunResult r = sb.Tolvactl({});
  EXPECT_EQ(r.out, Golden("root_help.txt"));
  std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d+)? \+0000 UTC write error: .*)" +
                  sb.product_root() + "/logs.*\n");
  EXPECT_TRUE(std::regex_match(r.err, line)) << r.err;
  EXPECT_EQ(r.status, 0);
}

struct FlagErrorCase {
  std::vector<std::string> args;
  std::string out;
  std::string err_first_line;
};

TEST(Root, FlagErrorsReportCodeTwoAndExitThreeWithUsage) {
  const FlagErrorCase cases[] = {
      {{"list", "--bogus"}, "", "Tolvactl list failed: unknown flag: --bogus\n"},
      {{"list", "--daemon-port", "abc"},
       "",
       "Tolvactl list failed: invalid argument \"abc\" for \"--daemon-port\" flag: parsing "
       "\"abc\": invalid syntax\n"},
      {{"list", "--format", "json", "--daemon-port"},
       "{\n    \"ErrorCode\": 2,\n    \"ErrorMessage\": \"flag needs an argument: "
       "--daemon-port\",\n    \"Result\": null\n}\n",
       "Tolvactl list failed: flag needs an argument: --daemon-port\n"},
  };
  for (const auto& c : cases) {
    Sandbox sb;
    RunResult r = sb.Tolvactl(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err_first_line + Golden("list_usage.txt"));
    EXPECT_EQ(r.status, 3);
  }
}

// Data that cannot be written fails the run, whatever wrote it: help, a completion script, a
// command's table or document. The status line says so, with code 2. A reader that goes away
// early (a pipe into head) is no failure worth a word.
TEST(Root, DataThatCannotBeWrittenFailsTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Sandbox sb;
  sb.StartDaemon({"--drives", "2"});
  const std::string full = ": write standard output: no space left on device\n";
  struct Case {
    std::vector<std::string> args;
    std::string last_line;  // the last line on standard error
  };
  const Case cases[] = {
      {{}, "Tolvactl tolvactl failed" + full},
      {{"list", "--help"}, "Tolvactl list failed" + full},
      {{"completion", "bash"}, "Tolvactl completion failed" + full},
      {{"list", "nvme_drive"}, "List nvme drive failed" + full},
      {{"list", "nvme_drive", "--format", "json"}, "List nvme drive failed" + full},
      {{"version"}, "Tolvactl version failed" + full},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                     TolvactlPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    if (!c.args.empty()) {
      argv.push_back("--daemon-port");
      argv.push_back(std::to_string(sb.daemon_port()));
    }
    RunResult r = RunProcess(argv, sb.env());
    SCOPED_TRACE(c.args.empty() ? "(bare)" : c.args[0]);
    EXPECT_EQ(r.status, 2);
    ASSERT_GE(r.err.size(), c.last_line.size());
    EXPECT_EQ(r.err.substr(r.err.size() - c.last_line.size()), c.last_line) << r.err;
    // The one status line of a command that writes data says so; nothing claims success.
    EXPECT_EQ(r.err.find("successfully"), std::string::npos) << r.err;
  }

  // Into a pipe whose reader leaves early: nothing is said of it.
  RunResult r = RunProcess({"/bin/bash", "-c", "\"$0\" \"$@\" | head -c 1 >/dev/null",
                            TolvactlPath(), "completion", "bash"},
                           sb.env());
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace e2e
