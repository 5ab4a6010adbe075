// The completion verb and the hidden completion request command, through the real binary.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace e2e {
namespace {

TEST(Completion, WritesEachScriptWithoutStatusLine) {
  Sandbox sb;
  const std::pair<const char*, const char*> shells[] = {{"bash", "complete -o default -F"},
                                                        {"zsh", "#compdef tolvactl"},
                                                        {"fish", "complete -c tolvactl"}};
  for (const auto& [shell, marker] : shells) {
    RunResult r = sb.Tolvactl({"completion", shell});
    EXPECT_EQ(r.status, 0) << shell;
    EXPECT_EQ(r.err, "") << shell;
    EXPECT_NE(r.out.find(marker), std::string::npos) << shell << ":\n" << r.out.substr(0, 400);
  }
}

TEST(Completion, WrongArgumentsExitTwoSilently) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"completion"}, {"completion", "powershell"}, {"completion", "bash", "zsh"}}) {
    Sandbox sb;
    RunResult r = sb.Tolvactl(args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(std::filesystem::exists(sb.log_path()));
  }
}

TEST(Completion, RequestCommandPassesTheFirstArgumentScreen) {
  Sandbox sb;
  RunResult r = sb.Tolvactl({"__complete", "l"});
  EXPECT_EQ(r.out, "list\tList RAID component\n:4\n");
  EXPECT_EQ(r.err, "Completion ended with directive: NoFileComp\n");
  EXPECT_EQ(r.status, 0);
  // The user's own flags are words to complete, not flags of the request.
  r = sb.Tolvactl({"__completeNoDesc", "list", "--form"});
  EXPECT_EQ(r.out, "--format\n:4\n");
  r = sb.Tolvactl({"__complete", "completion", ""});
  EXPECT_EQ(r.out, "bash\nzsh\nfish\n:4\n");
  // A noun's fixed words for its first argument, those that begin with the word typed.
  r = sb.Tolvactl({"__completeNoDesc", "create", "dg", "RAID1"});
  EXPECT_EQ(r.out, "RAID1\nRAID10\n:4\n");
  r = sb.Tolvactl({"__completeNoDesc", "set", "cc", ""});
  EXPECT_EQ(r.out, "schedule_mode\npolicy\nexcluded_dgs\n:4\n");
  // Completing touches neither the log nor the daemon.
  EXPECT_FALSE(std::filesystem::exists(sb.log_path()));
}

// Nouns whose arguments name what the daemon holds offer it live, never file names.
TEST(Completion, ReplacePdAndDescribeVdOfferTheDaemonsDrivesAndGroups) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "6"});
  const std::vector<std::vector<std::string>> setup = {
      {"create", "pd", "/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1", "/dev/nvme3n1", "-q"},
      {"create", "dg", "RAID1", "0-1", "-f", "-q"},
      {"create", "dg", "RAID1", "2-3", "-f", "-q"},
      {"create", "vd", "1", "1GB"},
      {"create", "vd", "1", "1GB"},
  };
  for (const auto& args : setup) ASSERT_EQ(sb.Tolvactl(args).status, 0) << args[1];
  struct Case {
    std::vector<std::string> line;
    std::string out;
  };
  const Case cases[] = {
      // The PD to replace, then the free NVMe drives to replace it with.
      {{"replace", "pd", ""}, "0\n1\n2\n3\n:4\n"},
      {{"replace", "pd", "2"}, "2\n:4\n"},
      {{"replace", "pd", "0", ""}, "/dev/nvme4n1\n/dev/nvme5n1\n:4\n"},
      {{"replace", "pd", "0", "/dev/nvme5"}, "/dev/nvme5n1\n:4\n"},
      {{"replace", "pd", "0", "/dev/sd"}, ":4\n"},
      {{"replace", "pd", "0", "/dev/nvme4n1", ""}, ":4\n"},
      // The DG, then the VDs of that DG.
      {{"describe", "vd", ""}, "0\n1\n:4\n"},
      {{"describe", "vd", "1"}, "1\n:4\n"},
      {{"describe", "vd", "1", ""}, "0\n1\n:4\n"},
      {{"describe", "vd", "0", ""}, ":4\n"},
      {{"describe", "vd", "3", ""}, ":4\n"},
      {{"describe", "vd", "1", "0", ""}, ":4\n"},
  };
  for (const auto& c : cases) {
    RunResult r = sb.Complete(c.line);
    EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.line);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(c.line);
  }
}

TEST(Completion, HungDaemonGivesNoCandidatesWithinASecond) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1", "--delay", "DriveGroupListID=20000"});
  auto start = std::chrono::steady_clock::now();
  RunResult r = sb.TolvactlRaw(
      {"__complete", "delete", "dg", "--daemon-port", std::to_string(sb.daemon_port()), ""});
  auto took = std::chrono::steady_clock::now() - start;
  // No DG ID to offer: the directive of an empty list.
  EXPECT_EQ(r.out, ":2\n");
  EXPECT_EQ(r.status, 0);
  // Well below the daemon's 20-second stall, with room for a slow (sanitizer) build.
  EXPECT_LT(took, std::chrono::milliseconds(6000));
}

}  // namespace
}  // namespace e2e
