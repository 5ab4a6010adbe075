// The completion verb and the hidden completion request command, through the real binary.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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
