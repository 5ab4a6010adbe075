// The daemon misbehaving under a running command: killed in the middle of a call, stopped and
// continued, a listener that never answers, and every status code the daemon can answer with.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "harness.h"
#include "support/poll.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kQuick = 20000;  // ms: a run that takes longer is hanging

// The daemon writes its process ID into its running marker.
pid_t DaemonPid(const Sandbox& sb) {
  return static_cast<pid_t>(std::stol(ReadFile(sb.product_root() + "/sim/running")));
}

bool WaitForDaemonLog(const Sandbox& sb, const std::string& text) {
  return support::PollUntil([&] { return sb.daemon_log().find(text) != std::string::npos; },
                            std::chrono::seconds(5));
}

long Ms(Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

// A sanitizer build starts, scans and ends far more slowly (the leak check alone takes a few
// hundred milliseconds at exit), the more so with runs side by side. Its bounds get this much more
// time and still lie far below the stalls they guard against.
#ifdef TV_SANITIZER_BUILD
constexpr long kSlowStartMs = 10000;
constexpr long kSlowExitMs = 2000;
#else
constexpr long kSlowStartMs = 0;
constexpr long kSlowExitMs = 0;
#endif

// A failed command's JSON document: well-formed, with this code and message and no result.
void ExpectJsonFailure(const std::string& out, int code, const std::string& message) {
  nlohmann::json doc;
  ASSERT_NO_THROW(doc = nlohmann::json::parse(out)) << out;
  EXPECT_EQ(doc["ErrorCode"], code) << out;
  EXPECT_EQ(doc["ErrorMessage"], message) << out;
  EXPECT_TRUE(doc["Result"].is_null()) << out;
}

TEST(DaemonFaults, KilledInTheMiddleOfACallFailsAtOnceWithCode14) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string method;
    std::string verdict;
  };
  const Case cases[] = {
      {"list", {"list", "pd"}, "PhysicalDriveList", "List physical drive failed: "},
      {"list, JSON",
       {"list", "pd", "--format", "json"},
       "PhysicalDriveList",
       "List physical drive failed: "},
      // The progress dots run beside this call and must stop too.
      {"create with dots",
       {"create", "dg", "RAID0", "0-1", "-f"},
       "DriveGroupCreate",
       "Create drive group failed: "},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    sb.StartDaemon({"--drives", "2", "--delay", c.method + "=5000"});
    ASSERT_EQ(sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "/dev/nvme1n1", "-q"}).status, 0);
    auto run = std::async(std::launch::async, [&] {
      return sb.TolvactlWith(c.args, {{}, kQuick, ""});
    });
    ASSERT_TRUE(WaitForDaemonLog(sb, c.method + ": delaying")) << sb.daemon_log();
    const auto killed = Clock::now();
    ASSERT_EQ(kill(DaemonPid(sb), SIGKILL), 0);
    RunResult r = run.get();
    const long ms = Ms(Clock::now() - killed);
    std::printf("%s: the daemon killed in the call: code %d after %ld ms: %s", c.what.c_str(),
                r.status, ms, r.err.c_str());
    EXPECT_FALSE(r.timed_out) << c.what;
    // Well before the daemon's 5-second delay would have ended the call.
    EXPECT_LT(ms, 1000 + kSlowExitMs) << c.what;
    EXPECT_EQ(r.status, 14) << c.what << ": " << r.err;
    // One line: the verdict with the transport's reason.
    ASSERT_EQ(r.err.rfind(c.verdict, 0), 0u) << c.what << ": " << r.err;
    ASSERT_EQ(r.err.find('\n'), r.err.size() - 1) << c.what << ": " << r.err;
    const std::string message = r.err.substr(c.verdict.size(), r.err.size() - c.verdict.size() - 1);
    EXPECT_FALSE(message.empty()) << c.what;
    if (c.args.back() == "json") {
      ExpectJsonFailure(r.out, 14, message);
    } else {
      EXPECT_EQ(r.out.find_first_not_of(".\n"), std::string::npos) << c.what << ": " << r.out;
    }
  }
}

TEST(DaemonFaults, StoppedAndContinuedWithinTheDeadlineTheCallCompletes) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "2", "--delay", "PhysicalDriveList=100"});
  ASSERT_EQ(sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "-q"}).status, 0);
  const RunResult expected = sb.Tolvactl({"list", "pd", "--format", "json"});
  ASSERT_EQ(expected.status, 0) << expected.err;
  const std::string log_before = sb.daemon_log();

  auto run = std::async(std::launch::async, [&] {
    return sb.TolvactlWith({"list", "pd", "--format", "json"}, {{}, kQuick, ""});
  });
  // Stopped once the call is in the daemon (after the ping), for two seconds.
  for (int i = 0; i < 1000; ++i) {
    if (sb.daemon_log().size() > log_before.size() &&
        sb.daemon_log().find("PhysicalDriveList: delaying", log_before.size()) != std::string::npos)
      break;
    std::this_thread::sleep_for(milliseconds(2));
  }
  const auto stopped = Clock::now();
  ASSERT_EQ(kill(DaemonPid(sb), SIGSTOP), 0);
  std::this_thread::sleep_for(milliseconds(2000));
  ASSERT_EQ(kill(DaemonPid(sb), SIGCONT), 0);
  RunResult r = run.get();
  const long ms = Ms(Clock::now() - stopped);
  std::printf("stopped for 2000 ms and continued: code %d after %ld ms\n", r.status, ms);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "List physical drive successfully.\n");
  EXPECT_EQ(r.out, expected.out);
  EXPECT_GE(ms, 2000);
}

// A daemon that never answers counts as not running: one that answers the connection but not the
// ping within the ping's second; one that accepts the connection and never speaks (a listener of
// another kind, or the daemon stopped) within the dial's three seconds.
TEST(DaemonFaults, DaemonThatNeverAnswersCountsAsNotRunning) {
  struct Case {
    std::string what;
    std::function<void(Sandbox&)> start;
    std::string format;
    long at_most_ms;  // the deadline that ends the wait, and the process around it
  };
  // The listener under the daemon's name, so that the process check finds it. Copied once before
  // any case starts: a copy still open for writing in one thread while another thread starts a
  // program could not be run (ETXTBSY).
  Sandbox copies;
  fs::create_directories(copies.dir() + "/bin");
  const std::string copy = copies.dir() + "/bin/tolva_server.exe";
  fs::copy_file(SILENT_SERVER_BIN, copy);
  auto silent = [&copy](const std::vector<std::string>& extra) {
    return [extra, &copy](Sandbox& sb) { sb.StartDaemonBinary(copy, extra); };
  };
  auto ping_hangs = [](Sandbox& sb) { sb.StartDaemon({"--drives", "1", "--delay", "Ping=30000"}); };
  const Case cases[] = {
      {"the ping never answered", ping_hangs, "default", 1900},
      {"the ping never answered", ping_hangs, "json", 1900},
      {"a listener that never reads", silent({}), "default", 3900},
      {"a listener that reads and never writes", silent({"--read"}), "json", 3900},
      {"the daemon stopped (SIGSTOP)",
       [](Sandbox& sb) {
         sb.StartDaemon({"--drives", "1"});
         ASSERT_EQ(kill(DaemonPid(sb), SIGSTOP), 0);
       },
       "default", 3900},
  };
  // The cases wait out their deadlines side by side.
  std::vector<std::future<void>> runs;
  for (const Case& c : cases) {
    runs.push_back(std::async(std::launch::async, [&c] {
      Sandbox sb;
      c.start(sb);
      const auto start = Clock::now();
      RunResult r = sb.TolvactlWith({"list", "pd", "--format", c.format}, {{}, kQuick, ""});
      const long ms = Ms(Clock::now() - start);
      std::printf("%s, %s: code %d after %ld ms\n", c.what.c_str(), c.format.c_str(), r.status, ms);
      EXPECT_EQ(r.status, 9) << c.what;
      EXPECT_EQ(r.err, "List physical drive failed: TOLVA service is not running\n") << c.what;
      if (c.format == "json") ExpectJsonFailure(r.out, 9, "TOLVA service is not running");
      EXPECT_LT(ms, c.at_most_ms + kSlowStartMs) << c.what;
      if (c.what.find("SIGSTOP") != std::string::npos) kill(DaemonPid(sb), SIGCONT);
    }));
  }
  for (auto& run : runs) run.get();
}

TEST(DaemonFaults, EveryFailCodePassesThroughWithItsMessage) {
  struct Case {
    std::string code;  // as --fail takes it: a number or a name
    int status;
    std::string message;
    std::string json_message;  // as the JSON document writes it
  };
  const Case cases[] = {
      {"1", 1, "request cancelled", "request cancelled"},
      {"UNKNOWN", 2, "unknown failure", "unknown failure"},
      {"INVALID_ARGUMENT", 3, "bad request", "bad request"},
      {"4", 4, "took too long", "took too long"},
      {"NOT_FOUND", 5, "no such PD", "no such PD"},
      {"ALREADY_EXISTS", 6, "PD exists", "PD exists"},
      {"PERMISSION_DENIED", 7, "not allowed", "not allowed"},
      {"RESOURCE_EXHAUSTED", 8, "<PD 3> & more", "\\u003cPD 3\\u003e \\u0026 more"},
      {"FAILED_PRECONDITION", 9, "controller busy", "controller busy"},
      {"ABORTED", 10, "aborted: retry", "aborted: retry"},
      {"OUT_OF_RANGE", 11, "ID out of range", "ID out of range"},
      {"UNIMPLEMENTED", 12, "not built in", "not built in"},
      {"INTERNAL", 13, "internal fault", "internal fault"},
      {"14", 14, "controller reset in progress", "controller reset in progress"},
      {"DATA_LOSS", 15, "metadata lost", "metadata lost"},
      {"UNAUTHENTICATED", 16, "who are you", "who are you"},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    sb.StartDaemon({"--drives", "1", "--fail", "PhysicalDriveList=" + c.code + ":" + c.message});
    const std::string verdict = "List physical drive failed: " + c.message + "\n";
    RunResult r = sb.Tolvactl({"list", "pd"});
    EXPECT_EQ(r.status, c.status) << c.code;
    EXPECT_EQ(r.out, "") << c.code;
    if (c.status == 3) {
      // A syntax-error code is followed by the usage, whoever made it.
      EXPECT_EQ(r.err.rfind(verdict + "Usage:", 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err, verdict) << c.code;
    }
    r = sb.Tolvactl({"list", "pd", "--format", "json"});
    EXPECT_EQ(r.status, c.status) << c.code;
    EXPECT_EQ(r.err.rfind(verdict, 0), 0u) << c.code << ": " << r.err;
    EXPECT_EQ(r.out, "{\n    \"ErrorCode\": " + std::to_string(c.status) +
                         ",\n    \"ErrorMessage\": \"" + c.json_message +
                         "\",\n    \"Result\": null\n}\n")
        << c.code;
  }
}

}  // namespace
}  // namespace e2e
