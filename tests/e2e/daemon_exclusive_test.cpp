// One daemon per state folder and per port: a second one started beside a running daemon is
// refused and leaves the first one's files and service alone. A stop request ends the daemon
// promptly even while a call waits out an injected delay.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "harness.h"
#include "support/poll.h"

namespace e2e {
namespace {

// A second daemon that is not turned away serves until it is killed, after this long.
constexpr int kStartLimitMs = 20000;

// The daemon writes its process ID into its running marker.
std::string MarkerPid(const Sandbox& sb) {
  std::string text = ReadFile(sb.product_root() + "/sim/running");
  return text.substr(0, text.find('\n'));
}

RunResult RunDaemon(Sandbox& sb, std::vector<std::string> args) {
  args.insert(args.begin(), DaemonPath());
  RunOptions options;
  options.timeout_ms = kStartLimitMs;
  return RunProcess(args, sb.env(), options);
}

TEST(DaemonExclusive, SecondDaemonOnTheSameStateFolderIsRefused) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "2"});
  ASSERT_EQ(sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "-q"}).status, 0);
  const std::string state = sb.product_root() + "/sim";
  const std::string pid = MarkerPid(sb);
  ASSERT_FALSE(pid.empty());
  const std::vector<std::string> files = {sb.product_root() + "/conf/tolva.conf",
                                          state + "/events.pb", state + "/running"};
  std::vector<std::string> before;
  for (const auto& f : files) before.push_back(ReadFile(f));
  const RunResult listed = sb.Tolvactl({"list", "pd"});
  ASSERT_EQ(listed.status, 0) << listed.err;

  struct Case {
    std::string what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"same product root", {"--port", "0", "--root", sb.product_root(), "--drives", "2"}},
      {"state folder named",
       {"--port", "0", "--root", sb.dir() + "/other", "--state-dir", state, "--drives", "2"}},
  };
  for (const Case& c : cases) {
    RunResult r = RunDaemon(sb, c.args);
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, "tolva_server: state folder " + state + " is in use by another daemon (PID " +
                         pid + ")\n")
        << c.what;
    EXPECT_EQ(r.status, 1) << c.what;
    for (size_t i = 0; i < files.size(); ++i) {
      EXPECT_TRUE(ReadFile(files[i]) == before[i]) << c.what << ": " << files[i] << " changed";
    }
    // The first daemon still serves what it holds.
    RunResult list = sb.Tolvactl({"list", "pd"});
    EXPECT_EQ(list.status, 0) << c.what << ": " << list.err;
    EXPECT_EQ(list.out, listed.out) << c.what;
  }

  // Once the first one has stopped, the folder is free, and its last run ended cleanly.
  sb.StopDaemon();
  sb.StartDaemon({"--drives", "2"});
  EXPECT_EQ(sb.daemon_log().find("did not stop cleanly"), std::string::npos) << sb.daemon_log();
  EXPECT_EQ(sb.Tolvactl({"list", "pd"}).status, 0);
}

TEST(DaemonExclusive, SecondDaemonOnTheSamePortCannotListen) {
  Sandbox first;
  const int port = first.StartDaemon({"--drives", "1"});
  Sandbox second;
  // gRPC's own diagnostic of the failed bind (a line of its internal error tree) is left out.
  second.env()["GRPC_VERBOSITY"] = "NONE";
  RunResult r = RunDaemon(
      second, {"--port", std::to_string(port), "--root", second.product_root(), "--drives", "0"});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tolva_server: product root " + second.product_root() + ", state folder " +
                       second.product_root() + "/sim, 0 NVMe drive(s)\n" +
                       "tolva_server: cannot listen on localhost:" + std::to_string(port) +
                       ": Address already in use\n");
  EXPECT_EQ(r.status, 1);
  // It leaves no sign of a run that was cut off.
  EXPECT_EQ(ReadFile(second.product_root() + "/sim/running"), "");
  EXPECT_EQ(first.Tolvactl({"list", "pd"}).status, 0);
}

TEST(DaemonExclusive, StopsPromptlyWhileACallWaitsOutItsDelay) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1", "--delay", "PhysicalDriveList=60000"});
  RunOptions options;
  options.timeout_ms = 90000;
  auto call = std::async(std::launch::async, [&sb, &options] {
    return sb.TolvactlWith({"list", "pd"}, options);
  });
  ASSERT_TRUE(support::PollUntil(
      [&] {
        return sb.daemon_log().find("PhysicalDriveList: delaying 60000 ms") != std::string::npos;
      },
      std::chrono::seconds(20)));
  ASSERT_EQ(kill(std::stoi(MarkerPid(sb)), SIGTERM), 0);
  // Well within the delay, with room for a slow (sanitizer) build.
  EXPECT_TRUE(support::PollUntil(
      [&] { return sb.daemon_log().find("tolva_server: stopped\n") != std::string::npos; },
      std::chrono::seconds(4)))
      << sb.daemon_log();
  // The waiting call is answered, not dropped.
  RunResult r = call.get();
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List physical drive failed: the daemon is stopping\n");
  EXPECT_EQ(r.status, 14);
}

}  // namespace
}  // namespace e2e
