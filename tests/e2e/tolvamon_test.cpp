// tolvamon against the simulated daemon: health and its exit status, waiting on initialisation
// and rebuilds, metrics for Prometheus, and a daemon that is gone or hung.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "event_log_file.h"
#include "harness.h"
#include "support/poll.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::string TolvamonPath() { return TOLVAMON_BIN; }

// Runs tolvamon with the sandbox's environment and its daemon's port.
RunResult Tolvamon(const Sandbox& sb, std::vector<std::string> args, RunOptions options = {}) {
  args.insert(args.begin(), TolvamonPath());
  if (sb.daemon_port() > 0) {
    args.push_back("--daemon-port");
    args.push_back(std::to_string(sb.daemon_port()));
  }
  Sandbox& mutable_sb = const_cast<Sandbox&>(sb);
  return RunProcess(args, mutable_sb.env(), options);
}

void Ctl(const Sandbox& sb, const std::vector<std::string>& args) {
  RunResult r = sb.Tolvactl(args);
  ASSERT_EQ(r.status, 0) << r.err;
}

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The drives' serial numbers vary by host: "serial S" in their place.
std::string Unserial(const std::string& text) {
  return std::regex_replace(text, std::regex("serial [A-Z0-9]+"), "serial S");
}

// The output with the first line's performance data cut off: what the on-call engineer reads.
std::string NoPerf(const std::string& out) {
  size_t nl = out.find('\n');
  size_t bar = out.find(" | ");
  if (bar == std::string::npos || bar > nl) return out;
  return out.substr(0, bar) + out.substr(nl);
}

// The status line a monitoring system reads: the first line of the output, without its break.
std::string StatusLineOf(const std::string& out) { return out.substr(0, out.find('\n')); }

// The performance data of the first line, after " | ".
std::string PerfData(const std::string& out) {
  std::string first = out.substr(0, out.find('\n'));
  size_t bar = first.find(" | ");
  return bar == std::string::npos ? "" : first.substr(bar + 3);
}

// Whether `perf` follows the monitoring plugins' grammar: blank-separated
// 'label'=value[UOM];[warn];[crit];[min];[max], a label quoted when it holds a blank, no '=' or
// quote in a bare label, a number or U for the value.
bool PerfDataGrammar(const std::string& perf) {
  static const std::regex item(
      "('[^'=]+'|[^'= ]+)=(-?[0-9]+(\\.[0-9]+)?|U)(s|ms|us|%|B|KB|MB|TB|c)?"
      "(;(-?[0-9]+(\\.[0-9]+)?)?){0,4}");
  std::istringstream words(perf);
  std::string w;
  int n = 0;
  while (words >> w) {
    if (!std::regex_match(w, item)) return false;
    ++n;
  }
  return n > 0 && perf.find("  ") == std::string::npos;
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// A program running in the background, its output going to files, until it is stopped.
class Background {
 public:
  // Runs `argv` with the sandbox's environment; `tag` names its output files in the sandbox.
  Background(const Sandbox& sb, std::vector<std::string> argv, const std::string& tag)
      : out_path_(sb.dir() + "/" + tag + ".out"), err_path_(sb.dir() + "/" + tag + ".err") {
    std::vector<std::string> env;
    for (const auto& [k, v] : const_cast<Sandbox&>(sb).env()) env.push_back(k + "=" + v);
    std::vector<char*> args, envp;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  // tolvamon with `args` and the daemon's port.
  static std::vector<std::string> TolvamonArgs(const Sandbox& sb, std::vector<std::string> args) {
    args.insert(args.begin(), TolvamonPath());
    args.push_back("--daemon-port");
    args.push_back(std::to_string(sb.daemon_port()));
    return args;
  }
  ~Background() { Stop(SIGKILL); }

  bool started() const { return pid_ > 0; }
  // Sends `sig` and waits; the exit status, or 128 + the signal when it killed the process.
  int Stop(int sig) {
    if (pid_ <= 0) return -1;
    kill(pid_, sig);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string out() const { return ReadFile(out_path_); }
  std::string err() const { return ReadFile(err_path_); }

  // Waits until the output from byte `from` on holds `text`, for at most `seconds`.
  bool WaitFor(const std::string& text, double seconds, size_t from = 0) const {
    return WaitIn(out_path_, text, seconds, from);
  }
  // The same for the error output.
  bool WaitForErr(const std::string& text, double seconds) const {
    return WaitIn(err_path_, text, seconds, 0);
  }

 private:
  static bool WaitIn(const std::string& path, const std::string& text, double seconds,
                     size_t from) {
    return support::PollUntil(
        [&] {
          std::string o = ReadFile(path);
          return o.size() > from && o.find(text, from) != std::string::npos;
        },
        std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)),
        std::chrono::milliseconds(50));
  }

  std::string out_path_, err_path_;
  pid_t pid_ = -1;
};

// The path of `program` on the usual PATH, or "" when it is not installed.
std::string FindProgram(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/usr/sbin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/" + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

// A TCP port on localhost that nothing listens on (just now).
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// The body of GET `path` from localhost:`port` (HTTP/1.0), or "" when nothing answers.
std::string HttpGet(int port, const std::string& path) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "";
  }
  std::string req = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
  (void)!write(fd, req.data(), req.size());
  std::string resp;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) resp.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t body = resp.find("\r\n\r\n");
  return body == std::string::npos ? "" : resp.substr(body + 4);
}

// Drives of 2 GB: a RAID5 member rebuilds in about seven seconds, initialises in about four.
std::vector<std::string> SmallDrives(int n) {
  return {"--drives", std::to_string(n), "--capacity", "2GB"};
}

void CreatePds(const Sandbox& sb, int n) {
  std::vector<std::string> args{"create", "pd", "-q"};
  for (int i = 0; i < n; ++i) args.push_back("/dev/nvme" + std::to_string(i) + "n1");
  Ctl(sb, args);
}

TEST(Tolvamon, RebuildOntoAHotspareFromWarningToHealthy) {
  Sandbox sb;
  // At half speed: the initialisation still runs after the first checks, however loaded the
  // machine (status reads every drive's SMART log first).
  std::vector<std::string> daemon = SmallDrives(5);
  daemon.insert(daemon.end(), {"--time-speed", "0.5"});
  sb.StartDaemon(daemon);
  // Every event of what follows, as it happens.
  Background follow(
      sb,
      Background::TolvamonArgs(sb, {"events", "--follow", "--since", "1h", "--interval", "0.2s"}),
      "events");
  ASSERT_TRUE(follow.started());
  CreatePds(sb, 5);
  Ctl(sb, {"create", "dg", "RAID5", "0-2", "-b", "-q"});
  Ctl(sb, {"edit", "pd", "3", "hotspare", "global"});
  Ctl(sb, {"edit", "pd", "4", "hotspare", "0"});

  // Initialising is normal work. tolvamon keeps no log: tolvactl's log is the operator's record
  // of commands.
  const std::string log = ReadFile(sb.log_path());
  ASSERT_NE(log, "");
  RunResult r = Tolvamon(sb, {"status", "-x", "--interval", "0"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(NoPerf(r.out), "TOLVA OK - all drive groups and drives are healthy\n");
  EXPECT_TRUE(
      std::regex_search(PerfData(r.out), std::regex(" dg0_init=[0-9]+\\.[0-9][0-9]%;;;0;100 ")))
      << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(sb.log_path()), log);

  r = Tolvamon(
      sb, {"wait", "--format", "json", "--for", "init", "--timeout", "60s", "--interval", "0.2s"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  auto samples = JsonLines(r.out);
  ASSERT_GE(samples.size(), 2u) << r.out;
  EXPECT_TRUE(samples.front()["Result"].is_null());
  EXPECT_EQ(samples.front()["DriveGroups"][0]["Work"], "init");
  EXPECT_EQ(samples.back()["Result"], "done");
  EXPECT_EQ(samples.back()["ExitCode"], 0);
  EXPECT_EQ(samples.back()["DriveGroups"][0]["State"], "OPTIMAL");

  // A member goes bad: the spare dedicated to the group takes its place and is rebuilt.
  Ctl(sb, {"edit", "pd", "1", "marker", "bad"});
  r = Tolvamon(sb, {"status", "--interval", "0.5s"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("\nProblems:\n  WARNING   DG0 \\(RAID5\\) is RECOVERY: rebuild "
                        "[0-9]+\\.[0-9][0-9]%, [0-9]+ MB/s, ([0-9]+m)?[0-9]+s left onto PD4\n"
                        "  WARNING   PD1 \\(serial [A-Z0-9]+\\) is UNCONFIGURED_BAD: marked bad, "
                        "replace or delete it\n\n")))
      << r.out;
  EXPECT_EQ(r.out.rfind("TOLVA WARNING - DG0 (RAID5) is RECOVERY: rebuild ", 0), 0u) << r.out;
  EXPECT_TRUE(std::regex_search(
      r.out,
      std::regex("left onto PD4 \\(1 more problem\\) \\| degraded_groups=1;;;0;1 "
                 "failed_groups=0;;;0;1 dg0_rebuild=[0-9.]+%;;;0;100 pd0_temperature=[0-9]+;70 ")))
      << r.out;
  // The latest warnings, rendered as list event renders them.
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("\nLatest events \\(WARNING and above, last 24 hours\\):\n(  \\[.*\n)*"
                        "  \\[[^\n]*\\]\\[WARNING\\] Rebuild of DG 0 onto PD 4 started\n")))
      << r.out;
  EXPECT_TRUE(std::regex_search(
      r.out, std::regex("│     0 │ RAID5 │ RECOVERY │ rebuild │ [0-9.]+% +│ [0-9]+ MB/s │ "
                        "([0-9]+m)?[0-9]+s +│ PD3 +│")))
      << r.out;
  EXPECT_NE(r.out.find("│ 1     │ N/A   │ /dev/nvme1n1 │ 1       │ UNCONFIGURED_BAD "),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(std::regex_search(
      r.out,
      std::regex("│ 4     │ 0     │ /dev/nvme4n1 │ 4       │ REBUILD \\([0-9.]+% in-progress\\)")))
      << r.out;

  r = Tolvamon(sb, {"status", "--format", "json", "--interval", "0.3s"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["Health"], "WARNING");
  const auto& dg = doc["DriveGroups"][0];
  EXPECT_EQ(dg["State"], "RECOVERY");
  EXPECT_EQ(dg["Level"], "WARNING");
  EXPECT_EQ(dg["Hotspares"], nlohmann::json::array({3}));
  EXPECT_EQ(dg["Work"][0]["Work"], "rebuild");
  EXPECT_EQ(dg["Work"][0]["PdIds"], nlohmann::json::array({4}));
  double pct = dg["Work"][0]["Progress"];
  EXPECT_GT(pct, 0);
  EXPECT_LT(pct, 1);  // a ratio
  EXPECT_GT(dg["Work"][0]["RateBytesPerSecond"].get<double>(), 0);
  EXPECT_GT(dg["Work"][0]["SecondsLeft"].get<double>(), 0);

  auto start = Clock::now();
  r = Tolvamon(sb, {"wait", "--format", "json", "--for", "rebuild", "--timeout", "60s",
                    "--interval", "0.2s"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  samples = JsonLines(r.out);
  EXPECT_EQ(samples.back()["Result"], "done");
  EXPECT_EQ(samples.back()["Message"].get<std::string>().rfind(
                "rebuild ended on every watched group after ", 0),
            0u);
  EXPECT_LT(SecondsSince(start), 45);
  // The rebuild is over; the bad drive still waits for the operator.
  r = Tolvamon(sb, {"status", "-x"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(Unserial(NoPerf(r.out)),
            "TOLVA WARNING - PD1 (serial S) is UNCONFIGURED_BAD: marked bad, replace or delete it\n"
            "WARNING: PD1 (serial S) is UNCONFIGURED_BAD: marked bad, replace or delete it\n");
  Ctl(sb, {"delete", "pd", "1"});
  r = Tolvamon(sb, {"status", "-x"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(NoPerf(r.out), "TOLVA OK - all drive groups and drives are healthy\n");

  // The stream saw each event once, in order, rendered as list event renders it.
  RunResult listed = sb.Tolvactl({"list", "event"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("Rebuild of DG 0 onto PD 4 started"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Rebuild of DG 0 onto PD 4 completed"), std::string::npos)
      << listed.out;
  const std::string last = listed.out.substr(listed.out.rfind('\n', listed.out.size() - 2) + 1);
  EXPECT_TRUE(follow.WaitFor(last, 5)) << follow.out() << follow.err();
  EXPECT_EQ(follow.Stop(SIGINT), 0);
  EXPECT_EQ(follow.out(), listed.out);
  EXPECT_EQ(follow.err(), "");

  // Without --follow: the same lines at and above a severity, or as JSON Lines.
  listed = sb.Tolvactl({"list", "event", "-s", "warning"});
  r = Tolvamon(sb, {"events", "--severity", "WARNING"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, listed.out);
  EXPECT_NE(r.out.find("[WARNING] Rebuild of DG 0 onto PD 4 started\n"), std::string::npos);
  r = Tolvamon(sb, {"events", "--since", "1h", "--format", "json"});
  EXPECT_EQ(r.status, 0) << r.err;
  auto events = JsonLines(r.out);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["Message"].get<std::string>() + "\n", last);
  EXPECT_EQ(events.back()["Severity"], "INFO");
  // The start lies in the future: nothing yet.
  r = Tolvamon(sb, {"events", "--since", "2099-01-01 00:00:00"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// Off a terminal, wait writes a line when something changes, not a line a second; --quiet writes
// nothing when the work ends.
TEST(Tolvamon, WaitInALogWritesChangesOnly) {
  Sandbox sb;
  std::vector<std::string> daemon = SmallDrives(3);
  daemon.insert(daemon.end(), {"--time-speed", "0.5"});  // the wait starts before the end
  sb.StartDaemon(daemon);
  CreatePds(sb, 3);
  Ctl(sb, {"create", "dg", "RAID5", "0-2", "-q"});
  RunResult r = Tolvamon(sb, {"wait", "--for", "init", "--interval", "0.1s", "--timeout", "60s"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::istringstream lines(r.out);
  std::string line, last;
  int percent = -1, count = 0;
  while (std::getline(lines, line)) {
    ++count;
    std::smatch m;
    if (std::regex_match(line, m, std::regex("DG0 RAID5 INIT: init ([0-9]+)%(, .*)?"))) {
      EXPECT_GT(std::stoi(m[1]), percent) << r.out;  // a line only when the percent moved
      percent = std::stoi(m[1]);
    } else {
      last = line;
    }
  }
  EXPECT_GE(percent, 0) << r.out;
  EXPECT_LE(count, 103) << r.out;
  EXPECT_TRUE(
      std::regex_match(r.out, std::regex("(DG0 RAID5 INIT: init [^\n]*\n)+"
                                         "(DG0 RAID5 OPTIMAL: done\n)?"
                                         "init ended on every watched group after [0-9ms]+\n")))
      << r.out;

  r = Tolvamon(sb, {"wait", "--quiet"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  // What did not end with the work done is still said.
  r = Tolvamon(sb, {"wait", "-q", "--dg", "3"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "DG3 does not exist\n");
}

TEST(Tolvamon, WithoutASpareAGroupIsHealthyUntilItDegrades) {
  Sandbox sb;
  sb.StartDaemon(SmallDrives(3));
  CreatePds(sb, 3);
  Ctl(sb, {"create", "dg", "RAID1", "0", "1", "-f", "-q"});
  // Checks written when a missing spare was a problem still run.
  RunResult r = Tolvamon(sb, {"status", "-x", "--ignore-spares"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(NoPerf(r.out), "TOLVA OK - all drive groups and drives are healthy\n");

  Ctl(sb, {"edit", "pd", "1", "marker", "bad"});
  r = Tolvamon(sb, {"status", "-x"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Unserial(NoPerf(r.out)),
            "TOLVA CRITICAL - DG0 (RAID1) is DEGRADED: PD1 FAILED (1 more problem)\n"
            "CRITICAL: DG0 (RAID1) is DEGRADED: PD1 FAILED\n"
            "WARNING: PD1 (DG0, serial S) is FAILED\n");
  r = Tolvamon(sb, {"status", "-x", "--require-spare"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Unserial(NoPerf(r.out)),
            "TOLVA CRITICAL - DG0 (RAID1) is DEGRADED: PD1 FAILED (2 more problems)\n"
            "CRITICAL: DG0 (RAID1) is DEGRADED: PD1 FAILED\n"
            "WARNING: DG0 (RAID1) has no usable hotspare\n"
            "WARNING: PD1 (DG0, serial S) is FAILED\n");
  r = Tolvamon(sb, {"status", "-x", "--degraded", "warning"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(StatusLineOf(NoPerf(r.out)),
            "TOLVA WARNING - DG0 (RAID1) is DEGRADED: PD1 FAILED (1 more problem)");
  // Nothing to rebuild onto: the wait for a rebuild ends at once, the wait for OPTIMAL times out.
  r = Tolvamon(sb, {"wait", "--format", "json", "--for", "rebuild"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(JsonLines(r.out).back()["DriveGroups"][0]["Reason"], "DG0: no rebuild running");
  auto start = Clock::now();
  r = Tolvamon(sb, {"wait", "--format", "json", "--for", "optimal", "--timeout", "1s", "--interval",
                    "0.2s"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(JsonLines(r.out).back()["Result"], "timeout");
  EXPECT_LT(SecondsSince(start), 10);

  // A spare arrives: the group rebuilds onto it and becomes OPTIMAL.
  Ctl(sb, {"edit", "pd", "2", "hotspare", "global"});
  r = Tolvamon(sb, {"wait", "--format", "json", "--dg", "0", "--for", "optimal", "--timeout", "60s",
                    "--interval", "0.2s"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(JsonLines(r.out).back()["Message"].get<std::string>().rfind(
                "every watched group is OPTIMAL after ", 0),
            0u);
}

TEST(Tolvamon, FailedOfflineGroupsAndMissingDrivesAreCritical) {
  Sandbox sb;
  sb.StartDaemon(SmallDrives(4));
  CreatePds(sb, 4);
  Ctl(sb, {"create", "dg", "RAID0", "0", "1", "-q"});
  Ctl(sb, {"create", "dg", "RAID1", "2", "3", "-f", "-q"});
  Ctl(sb, {"edit", "pd", "1", "marker", "bad"});
  RunResult r = Tolvamon(sb, {"wait", "--format", "json", "--dg", "0"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(JsonLines(r.out).back()["Message"], "DG0 is FAILED");

  // The RAID1 group's drives are pulled: it goes offline.
  sb.StopDaemon();
  sb.StartDaemon(SmallDrives(2));
  r = Tolvamon(sb, {"status", "-x"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_EQ(Unserial(NoPerf(r.out)),
            "TOLVA CRITICAL - DG0 (RAID0) is FAILED: PD1 FAILED (4 more problems)\n"
            "CRITICAL: DG0 (RAID0) is FAILED: PD1 FAILED\n"
            "CRITICAL: DG1 (RAID1) is OFFLINE: PD2 MISSING, PD3 MISSING\n"
            "CRITICAL: PD2 (DG1) is MISSING\n"
            "CRITICAL: PD3 (DG1) is MISSING\n"
            "WARNING: PD1 (DG0, serial S) is FAILED\n");
  r = Tolvamon(sb, {"status", "--format", "json", "-x"});
  EXPECT_EQ(r.status, 2);
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["Health"], "CRITICAL");
  EXPECT_EQ(doc["Problems"][1]["Object"], "DG1");
  EXPECT_EQ(doc["Problems"][1]["Level"], "CRITICAL");
}

// The level of each kind of trouble, as the status line and the exit status give it: what pages
// and what waits for the morning.
TEST(Tolvamon, SeveritiesThatPageRight) {
  struct Case {
    std::string name;
    std::vector<std::string> inventory;           // one line a drive; empty: no daemon at all
    std::vector<std::vector<std::string>> setup;  // tolvactl commands
    std::vector<std::string> args;                // tolvamon status arguments
    int status;
    std::string first_line;  // a pattern, without the performance data
    std::string also;        // text the report holds besides, when not empty
  } cases[] = {
      {"RAID5 degraded, not rebuilding",
       std::vector<std::string>(3, "capacity=2GB"),
       {{"create", "dg", "RAID5", "0-2", "-f", "-q"}, {"edit", "pd", "1", "marker", "bad"}},
       {"-x"},
       2,
       "TOLVA CRITICAL - DG0 \\(RAID5\\) is DEGRADED: PD1 FAILED \\(1 more problem\\)",
       "\nWARNING: PD1 (DG0, serial S) is FAILED\n"},
      {"RAID5 rebuilding",
       std::vector<std::string>(4, "capacity=2GB"),
       {{"create", "dg", "RAID5", "0-2", "-f", "-q"},
        {"edit", "pd", "3", "hotspare", "global"},
        {"edit", "pd", "1", "marker", "bad"}},
       {"-x", "--interval", "0"},
       1,
       "TOLVA WARNING - DG0 \\(RAID5\\) is RECOVERY: rebuild [0-9.]+% onto PD3 \\(1 more "
       "problem\\)",
       ""},
      {"RAID6 missing one drive",
       std::vector<std::string>(4, "capacity=2GB"),
       {{"create", "dg", "RAID6", "0-3", "-f", "-q"}, {"edit", "pd", "1", "marker", "bad"}},
       {"-x"},
       1,
       "TOLVA WARNING - DG0 \\(RAID6\\) is PARTIALLY_DEGRADED: PD1 FAILED \\(1 more problem\\)",
       ""},
      {"RAID6 missing two drives",
       std::vector<std::string>(4, "capacity=2GB"),
       {{"create", "dg", "RAID6", "0-3", "-f", "-q"},
        {"edit", "pd", "1", "marker", "bad"},
        {"edit", "pd", "2", "marker", "bad"}},
       {"-x"},
       2,
       "TOLVA CRITICAL - DG0 \\(RAID6\\) is DEGRADED: PD1 FAILED, PD2 FAILED \\(2 more "
       "problems\\)",
       ""},
      {"no spare",
       std::vector<std::string>(2, "capacity=2GB"),
       {{"create", "dg", "RAID1", "0", "1", "-f", "-q"}},
       {},
       0,
       "TOLVA OK - all drive groups and drives are healthy",
       "\nProblems: none\n\nNotes:\n  DG0 (RAID1) has no usable hotspare\n\nDrive groups:\n"},
      {"no spare with --require-spare",
       std::vector<std::string>(2, "capacity=2GB"),
       {{"create", "dg", "RAID1", "0", "1", "-f", "-q"}},
       {"-x", "--require-spare"},
       1,
       "TOLVA WARNING - DG0 \\(RAID1\\) has no usable hotspare",
       "\nWARNING: DG0 (RAID1) has no usable hotspare\n"},
      {"drive with a critical-warning bit",
       {"capacity=2GB", "capacity=2GB critical_warning=0x04", "capacity=2GB"},
       {{"create", "dg", "RAID1", "0", "1", "-f", "-q"}, {"edit", "pd", "2", "hotspare", "global"}},
       {"-x"},
       2,
       "TOLVA CRITICAL - PD1 \\(DG0, serial S\\) is ONLINE: reliability degraded",
       ""},
      {"hot drive",
       {"capacity=2GB temperature=75", "capacity=2GB", "capacity=2GB"},
       {{"create", "dg", "RAID1", "0", "1", "-f", "-q"}, {"edit", "pd", "2", "hotspare", "global"}},
       {"-x"},
       1,
       "TOLVA WARNING - PD0 \\(DG0, serial S\\) is ONLINE: temperature 75°C is over 70°C",
       " pd0_temperature=75;70 "},
      {"worn drive",
       {"capacity=2GB", "capacity=2GB", "capacity=2GB percent_used=95"},
       {{"create", "dg", "RAID1", "0", "1", "-f", "-q"}, {"edit", "pd", "2", "hotspare", "global"}},
       {"-x"},
       1,
       "TOLVA WARNING - PD2 \\(serial S\\) is HOTSPARE: 95% of its rated life used",
       ""},
      {"daemon down",
       {},
       {},
       {"-x"},
       3,
       "TOLVA UNKNOWN - TOLVA service is not running: nothing answers at localhost:PORT",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    std::string port;
    if (c.inventory.empty()) {
      port = std::to_string(FreePort());
    } else {
      const std::string inventory = sb.dir() + "/inventory";
      std::ofstream(inventory) << [&] {
        std::string text;
        for (const std::string& line : c.inventory) text += line + "\n";
        return text;
      }();
      // At half speed, so that the rebuild case is still rebuilding when it is checked.
      sb.StartDaemon({"--inventory", inventory, "--time-speed", "0.5"});
      port = std::to_string(sb.daemon_port());
      CreatePds(sb, static_cast<int>(c.inventory.size()));
      for (const auto& command : c.setup) Ctl(sb, command);
    }
    std::vector<std::string> argv{TolvamonPath(), "status"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"--daemon-port", port});
    RunResult r = RunProcess(argv, sb.env());
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::string want = std::regex_replace(c.first_line, std::regex("PORT"), port);
    EXPECT_TRUE(std::regex_match(Unserial(StatusLineOf(NoPerf(r.out))), std::regex(want))) << r.out;
    if (!c.also.empty()) {
      EXPECT_NE(Unserial(r.out).find(c.also), std::string::npos) << r.out;
    }
    if (c.status == 3) {
      EXPECT_EQ(PerfData(r.out), "");
    } else {
      EXPECT_TRUE(PerfDataGrammar(PerfData(r.out))) << PerfData(r.out);
    }
    EXPECT_EQ(r.err, "");
  }
}

TEST(Tolvamon, AnAbsentOrHungDaemonIsUnknownWithinSeconds) {
  Sandbox sb;
  // No daemon at this port (other tests' daemons may run on the machine).
  auto start = Clock::now();
  RunResult r = RunProcess({TolvamonPath(), "status", "-x", "--daemon-port", "9"}, sb.env());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out,
            "TOLVA UNKNOWN - TOLVA service is not running: nothing answers at localhost:9\n");
  EXPECT_LT(SecondsSince(start), 6);
  r = RunProcess({TolvamonPath(), "status", "--format", "json", "--daemon-port", "9"}, sb.env());
  EXPECT_EQ(r.status, 3);
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["Health"], "UNKNOWN");
  EXPECT_EQ(doc["Error"], "TOLVA service is not running: nothing answers at localhost:9");
  r = RunProcess({TolvamonPath(), "wait", "--format", "json", "--daemon-port", "9"}, sb.env());
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(JsonLines(r.out).back()["Result"], "unknown");
  r = RunProcess({TolvamonPath(), "metrics", "--daemon-port", "9"}, sb.env());
  EXPECT_EQ(r.status, 0);
  // Why, next to the metrics, and on standard error for the journal.
  EXPECT_EQ(r.out.rfind("# tolvamon could not read the daemon: TOLVA service is not running: "
                        "nothing answers at localhost:9\n# HELP tolvamon_collect_success ",
                        0),
            0u)
      << r.out;
  EXPECT_EQ(r.err,
            "tolvamon metrics: cannot read the daemon: TOLVA service is not running: nothing "
            "answers at localhost:9\n");
  EXPECT_NE(r.out.find("\ntolvamon_collect_success 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ntolva_health_status 3\n"), std::string::npos) << r.out;

  // A daemon that stops answering: the ping, then a listing.
  sb.StartDaemon({"--drives", "1", "--delay", "Ping=60000"});
  start = Clock::now();
  r = Tolvamon(sb, {"status", "-x"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "TOLVA UNKNOWN - TOLVA service is not running: nothing answers at localhost:" +
                       std::to_string(sb.daemon_port()) + "\n");
  EXPECT_LT(SecondsSince(start), 6);
  sb.StartDaemon({"--drives", "1", "--delay", "PhysicalDriveList=60000"});
  start = Clock::now();
  r = Tolvamon(sb, {"status", "-x"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "TOLVA UNKNOWN - list physical drives: Deadline Exceeded\n");
  EXPECT_LT(SecondsSince(start), 8);
  // A monitoring system's own deadline for the whole run, shorter than the calls' deadlines.
  start = Clock::now();
  r = Tolvamon(sb, {"status", "-x", "-t", "1s"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "TOLVA UNKNOWN - no verdict within --timeout 1s\n");
  EXPECT_EQ(r.err, "");
  EXPECT_GT(SecondsSince(start), 0.9);
  EXPECT_LT(SecondsSince(start), 3);
  // The same verdict in the format asked for.
  r = Tolvamon(sb, {"status", "--format", "json", "-t", "1s"});
  EXPECT_EQ(r.status, 3);
  auto late = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(late.is_discarded()) << r.out;
  EXPECT_EQ(late["Health"], "UNKNOWN");
  EXPECT_EQ(late["Error"], "no verdict within --timeout 1s");
  // A loaded daemon that answers after the calls' own deadline: a --timeout that leaves it the
  // time gets a verdict.
  sb.StartDaemon({"--drives", "1", "--delay", "PhysicalDriveList=5000"});
  start = Clock::now();
  r = Tolvamon(sb, {"status", "-x", "-t", "20s"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(NoPerf(r.out), "TOLVA OK - all drive groups and drives are healthy\n");
  EXPECT_GT(SecondsSince(start), 4.9);
}

TEST(Tolvamon, WaitAndEventsAreInterruptedAndSurviveADaemonRestart) {
  Sandbox sb;
  sb.StartDaemon(SmallDrives(2));
  CreatePds(sb, 2);
  Ctl(sb, {"create", "dg", "RAID1", "0", "1", "-f", "-q"});
  Ctl(sb, {"edit", "pd", "1", "marker", "bad"});
  {
    Background events(
        sb, Background::TolvamonArgs(sb, {"events", "-f", "--since", "1h", "--interval", "0.2s"}),
        "events");
    Background wait(sb,
                    Background::TolvamonArgs(
                        sb, {"wait", "--format", "json", "--for", "optimal", "--interval", "0.2s"}),
                    "wait");
    ASSERT_TRUE(wait.WaitFor("\"Outcome\":\"waiting\"", 10)) << wait.out() << wait.err();
    // The follower has printed the log so far: it is past its start-up check of the daemon.
    ASSERT_TRUE(events.WaitFor("\n", 10)) << events.out() << events.err();
    // The daemon restarts on the same port; the wait carries on.
    int port = sb.daemon_port();
    sb.StopDaemon();
    ASSERT_TRUE(wait.WaitFor("\"Error\":\"list drive groups", 10)) << wait.out();
    // Both followers see the daemon gone before it comes back.
    ASSERT_TRUE(events.WaitForErr("; retrying\n", 10)) << events.err();
    sb.StartDaemon({"--drives", "2", "--capacity", "2GB", "--port", std::to_string(port)});
    ASSERT_TRUE(wait.WaitFor("\"Error\":\"\"", 15, wait.out().size())) << wait.out();
    EXPECT_EQ(wait.Stop(SIGINT), 130);
    auto samples = JsonLines(wait.out());
    EXPECT_EQ(samples.back()["Result"], "interrupted");
    EXPECT_EQ(samples.back()["ExitCode"], 130);
    EXPECT_EQ(samples.back()["Error"], "");
    EXPECT_EQ(samples.back()["DriveGroups"][0]["State"], "DEGRADED");

    // The events of the stop and the start came too, each once.
    RunResult listed = sb.Tolvactl({"list", "event"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string last = listed.out.substr(listed.out.rfind('\n', listed.out.size() - 2) + 1);
    EXPECT_TRUE(events.WaitFor(last, 5)) << events.out() << events.err();
    EXPECT_EQ(events.Stop(SIGTERM), 0);
    EXPECT_EQ(events.out(), listed.out);
    EXPECT_EQ(events.err().rfind("tolvamon events: list events: ", 0), 0u) << events.err();
    EXPECT_NE(events.err().find("; retrying\ntolvamon events: the daemon answers again\n"),
              std::string::npos)
        << events.err();
  }
}

TEST(Tolvamon, MetricsForTheTextfileCollector) {
  Sandbox sb;
  sb.StartDaemon(SmallDrives(4));
  CreatePds(sb, 4);
  Ctl(sb, {"create", "dg", "RAID5", "0-2", "-f", "-q"});
  Ctl(sb, {"edit", "pd", "3", "hotspare", "global"});
  Ctl(sb, {"edit", "pd", "1", "marker", "offline"});
  const std::string dir = sb.dir() + "/textfile";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/tolva.prom";

  RunResult r = Tolvamon(sb, {"metrics", "--output", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string text = ReadFile(file);
  EXPECT_EQ(text.rfind("# HELP tolvamon_collect_success ", 0), 0u) << text;
  // A RAID5 group that lost a member has no redundancy left: CRITICAL.
  for (const char* line : {"tolvamon_collect_success 1", "tolva_health_status 2",
                           "tolva_drive_group_state{dg=\"0\",state=\"degraded\"} 1",
                           "tolva_physical_drive_state{pd=\"1\",state=\"offline\"} 1",
                           "tolva_drive_group_usable_hotspares{dg=\"0\"} 1",
                           "tolva_physical_drive_state{pd=\"3\",state=\"hotspare\"} 1"}) {
    EXPECT_NE(text.find("\n" + std::string(line) + "\n"), std::string::npos) << line << "\n"
                                                                             << text;
  }
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\ntolva_physical_drive_temperature_celsius\\{pd=\"0\"\\} [0-9]+\n")));
  EXPECT_TRUE(std::regex_search(
      text, std::regex("\ntolva_build_info\\{tolvamon=\"[0-9]+\\.[0-9]+\\.[0-9]+[^\"]*\","
                       "daemon=\"[^\"]+\"\\} 1\n")))
      << text;
  // The NQN of the smaller drives carries the fixed-width model: its blanks are squeezed.
  EXPECT_TRUE(std::regex_search(text, std::regex("nqn=\"nqn[^\" ]+ KS-NV4200 2GB\""))) << text;
  // Readable by node_exporter's user; the temporary file is gone.
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);

  // A link is followed: the file it names is replaced, the link stays.
  std::filesystem::create_symlink(file, dir + "/link.prom");
  r = Tolvamon(sb, {"metrics", "--output", dir + "/link.prom"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.prom"));
  // A folder in the file's place is refused, and nothing is left behind.
  r = Tolvamon(sb, {"metrics", "--output", dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("tolvamon metrics: ", 0), 0u) << r.err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);

  r = Tolvamon(sb, {"metrics", "--format", "json"});
  EXPECT_EQ(r.status, 0);
  auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["Metrics"][0]["Name"], "tolvamon_collect_success");
  EXPECT_EQ(doc["Metrics"][0]["Samples"][0]["Value"], 1);

  std::string promtool = FindProgram("promtool");
  if (promtool.empty()) {
    std::cout << "promtool is not installed; its check is skipped\n";
  } else {
    RunOptions in;
    in.input = text;
    RunResult check = RunProcess({promtool, "check", "metrics"}, sb.env(), in);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out + check.err, "");
  }

  std::string exporter = FindProgram("prometheus-node-exporter");
  if (exporter.empty()) exporter = FindProgram("node_exporter");
  if (exporter.empty()) GTEST_SKIP() << "prometheus-node-exporter is not installed";
  std::filesystem::remove(dir + "/link.prom");
  int port = FreePort();
  Background node(sb,
                  {exporter, "--web.listen-address=127.0.0.1:" + std::to_string(port),
                   "--collector.disable-defaults", "--collector.textfile",
                   "--collector.textfile.directory=" + dir},
                  "node_exporter");
  ASSERT_TRUE(node.started());
  std::string scraped;
  auto start = Clock::now();
  while (scraped.empty() && SecondsSince(start) < 15) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    scraped = HttpGet(port, "/metrics");
  }
  ASSERT_NE(scraped, "") << node.err();
  EXPECT_NE(scraped.find("\nnode_textfile_scrape_error 0\n"), std::string::npos) << scraped;
  EXPECT_NE(scraped.find("\ntolvamon_collect_success 1\n"), std::string::npos) << scraped;
  EXPECT_NE(scraped.find("\ntolva_drive_group_state{dg=\"0\",state=\"degraded\"} 1\n"),
            std::string::npos)
      << scraped;
}

TEST(Tolvamon, UsageErrorsAreUnknown) {
  Sandbox sb;
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  } cases[] = {
      {{"bogus"}, "Error: unknown command \"bogus\" for \"tolvamon\""},
      {{"status", "extra"}, "Error: unknown argument \"extra\" for \"tolvamon status\""},
      {{"status", "--nope"}, "Error: unknown flag: --nope"},
      {{"status", "--interval", "soon"},
       "Error: --interval: invalid duration \"soon\": expected a number with a unit ms, s, m, h "
       "or d (90s, 5m, 1h30m)"},
      {{"wait", "--for", "bogus"},
       "Error: --for: unknown work \"bogus\" (expects init, resync, rebuild, cc or optimal)"},
      {{"wait", "--dg", "5"}, "Error: --dg: Out of range: Min=0, Max=3, Input=5"},
      {{"wait", "--timeout", "-1s"},
       "Error: --timeout: invalid duration \"-1s\": expected a number with a unit ms, s, m, h or "
       "d (90s, 5m, 1h30m)"},
      {{"status", "--format", "xml"}, "Error: output format 'xml' not supported"},
      {{"status", "--daemon-port", "0"}, "Error: Invalid TOLVA daemon port"},
      {{"events", "--severity", "loud"},
       "Error: --severity: unknown severity \"loud\" (expects info, warning, error, critical or "
       "fatal)"},
      {{"events", "--since", "yesterday"},
       "Error: --since: invalid duration \"yesterday\": expected a number with a unit ms, s, m, h "
       "or d (90s, 5m, 1h30m), or a UTC date-time \"yyyy-MM-dd hh:mm:ss\""},
      {{"events", "--follow", "--interval", "10ms"}, "Error: --interval must be at least 100ms"},
      {{"status", "--degraded", "maybe"},
       "Error: --degraded must be warning or critical, not \"maybe\""},
      {{"status", "-t", "soon"},
       "Error: --timeout: invalid duration \"soon\": expected a number with a unit ms, s, m, h or "
       "d (90s, 5m, 1h30m)"},
      {{"status", "--require-spare", "--ignore-spares"},
       "Error: --require-spare and --ignore-spares contradict each other"},
      {{"events", "--exec", "/usr/share"},
       "Error: --exec acts on new events: it needs --follow (or --test)"},
      {{"events", "--follow", "--mail-to", "-oQ/tmp/queue"},
       "Error: --mail-to: \"-oQ/tmp/queue\" is not a mail address (user@example.com, or a local "
       "user)"},
      {{"events", "--follow", "--mail-to", "ops@example.com\nBcc: x@example.com"},
       "Error: --mail-to: \"ops@example.com"},
      {{"events", "--follow", "--exec", "/no/such/hooks"},
       "Error: --exec: /no/such/hooks: No such file or directory"},
      {{"events", "--follow", "--exec", "/tmp"},
       "Error: --exec: /tmp is writable by others: anyone could add a hook"},
      {{"events", "--follow", "--exec-timeout", "0"}, "Error: --exec-timeout must be more than 0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{TolvamonPath()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = RunProcess(argv, sb.env());
    EXPECT_EQ(r.status, 3) << c.first_line;
    // The verdict where the monitoring system reads it, the usage for a person.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "TOLVA UNKNOWN - " + c.first_line.substr(7));
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first_line);
    EXPECT_NE(r.err.find("\nUsage:\n"), std::string::npos) << r.err;
  }
  // The version, from any command, as plugins answer -V; the command does not run.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-V"}, {"--version"}, {"status", "-V", "--daemon-port", "9"}}) {
    std::vector<std::string> argv{TolvamonPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult v = RunProcess(argv, sb.env());
    EXPECT_EQ(v.status, 0) << args[0];
    EXPECT_TRUE(std::regex_match(v.out, std::regex("tolvamon [0-9]+\\.[0-9]+\\.[0-9]+[^ \n]*\n")))
        << v.out;
    EXPECT_EQ(v.err, "");
  }
  RunResult help = RunProcess({TolvamonPath(), "wait", "--help"}, sb.env());
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("  2    --timeout passed first\n"), std::string::npos) << help.out;
}

// Every severity the daemon gives its events can be asked for, ERROR among them: the events at it
// and above, as the whole listing has them.
TEST(Tolvamon, EventsAtEachSeverityAndAbove) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1", "--seed-events", "3000"});
  // From the first event on: the default window of a year would slide past the oldest between runs.
  const std::string since = "1970-01-01 00:00:00";
  RunResult all = Tolvamon(sb, {"events", "--since", since, "--format", "json"});
  ASSERT_EQ(all.status, 0) << all.err;
  const std::vector<std::string> order = {"INFO", "WARNING", "ERROR", "CRITICAL", "FATAL"};
  auto rank = [&](const nlohmann::json& ev) {
    return std::find(order.begin(), order.end(), ev["Severity"].get<std::string>()) - order.begin();
  };
  const auto events = JsonLines(all.out);
  for (size_t level = 0; level < order.size(); ++level) {
    std::string word = order[level];
    std::transform(word.begin(), word.end(), word.begin(), ::tolower);
    std::vector<nlohmann::json> want;
    for (const auto& ev : events) {
      if (static_cast<size_t>(rank(ev)) >= level) want.push_back(ev);
    }
    RunResult r =
        Tolvamon(sb, {"events", "--since", since, "--severity", word, "--format", "json"});
    EXPECT_EQ(r.status, 0) << word << ": " << r.err;
    EXPECT_EQ(JsonLines(r.out), want) << word;
    // The seeded log has events of every severity.
    EXPECT_NE(
        std::count_if(want.begin(), want.end(),
                      [&](const nlohmann::json& ev) { return ev["Severity"] == order[level]; }),
        0)
        << word;
  }
}

// Writes an executable script `name` in `dir` with `body` after its #! line.
void Script(const std::string& dir, const std::string& name, const std::string& body,
            mode_t mode = 0755) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), mode);
}

// The lines of `text` that begin with `prefix`.
std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

// Each new event runs the site's hooks in name order with the event in their environment, and is
// mailed; a failing or hanging hook is logged and skipped, and the stream goes on.
TEST(Tolvamon, EventsRunTheHooksAndSendMail) {
  Sandbox sb;
  sb.StartDaemon(SmallDrives(2));
  const std::string hooks = sb.dir() + "/hooks", out = sb.dir() + "/hook-out",
                    bin = sb.dir() + "/bin";
  for (const std::string& d : {hooks, out, bin}) std::filesystem::create_directories(d);
  chmod(hooks.c_str(), 0755);
  Script(hooks, "10-record",
         "env | grep '^TOLVA_EVENT_' | sort >'" + out + "/'$TOLVA_EVENT_ID.env\n");
  Script(hooks, "20-fail", "exit 7\n");
  Script(hooks, "30-hang", "sleep 60\n");
  Script(hooks, "40-after", "echo \"$TOLVA_EVENT_ID\" >>'" + out + "/after'\n");
  Script(hooks, "50-open", "echo ran >>'" + out + "/open'\n", 0777);
  std::ofstream(hooks + "/README") << "not a hook\n";
  // A sendmail stand-in first on PATH keeps its arguments and the mail.
  Script(bin, "sendmail",
         "printf '%s\\n' \"$*\" >'" + out + "/mail.'$$.args\ncat >'" + out + "/mail.'$$.txt\n");
  sb.env()["PATH"] = bin + ":" + sb.env()["PATH"];

  Background follow(
      sb,
      Background::TolvamonArgs(sb, {"events", "--follow", "--interval", "0.2s", "--exec", hooks,
                                    "--exec-timeout", "1s", "--mail-to", "ops@example.com"}),
      "follow");
  ASSERT_TRUE(follow.started());
  // The follower starts at the events that come after it: wait until it has asked once.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  Ctl(sb, {"create", "pd", "-q", "/dev/nvme0n1"});
  // The event of the new drive (the daemon's start may come too, in the follower's first second).
  RunResult listed = Tolvamon(sb, {"events", "--since", "1h", "--format", "json"});
  ASSERT_EQ(listed.status, 0);
  const nlohmann::json created = JsonLines(listed.out).back();
  const std::string id = std::to_string(created["Id"].get<uint64_t>());
  const std::string line = created["Message"].get<std::string>() + "\n";
  EXPECT_NE(line.find("PD 0 was created"), std::string::npos) << line;
  ASSERT_TRUE(support::PollUntil(
      [&] { return ReadFile(out + "/after").find(id + "\n") != std::string::npos; },
      std::chrono::seconds(20)))
      << follow.out() << follow.err();
  const std::string env = ReadFile(out + "/" + id + ".env");
  EXPECT_TRUE(std::regex_match(
      env, std::regex("TOLVA_EVENT_CODE=[0-9]+\n"
                      "TOLVA_EVENT_DG_ID=\n"
                      "TOLVA_EVENT_EPOCH=[0-9]+\n"
                      "TOLVA_EVENT_ID=" +
                      id +
                      "\n"
                      "TOLVA_EVENT_LINE=" +
                      std::regex_replace(line.substr(0, line.size() - 1),
                                         std::regex("[\\[\\]().*+?^$|{}\\\\]"), "\\$&") +
                      "\n"
                      "TOLVA_EVENT_OBJECT=PD0\n"
                      "TOLVA_EVENT_PD_ID=0\n"
                      "TOLVA_EVENT_SEVERITY=INFO\n"
                      "TOLVA_EVENT_TIME=20[0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9:]+Z\n")))
      << env;
  // The open hook never ran; the others were logged.
  EXPECT_TRUE(follow.WaitForErr("/50-open skipped", 5)) << follow.err();
  EXPECT_EQ(ReadFile(out + "/open"), "");
  const std::string err = follow.err();
  EXPECT_NE(
      err.find("tolvamon events: hook " + hooks + "/20-fail for event " + id + ": exit status 7\n"),
      std::string::npos)
      << err;
  EXPECT_NE(err.find("tolvamon events: hook " + hooks + "/30-hang for event " + id +
                     ": killed after 1s\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("tolvamon events: hook " + hooks +
                     "/50-open skipped: writable by group or "
                     "others\n"),
            std::string::npos)
      << err;
  // The line went out before the hooks ran.
  const std::string printed = follow.out();
  EXPECT_EQ(printed.substr(printed.size() - std::min(printed.size(), line.size())), line);

  // The mail, through the stand-in.
  std::string args, mail;
  auto mailed = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
      const std::string path = entry.path().string();
      if (path.size() < 5 || path.substr(path.size() - 5) != ".args") continue;
      std::string text = ReadFile(path.substr(0, path.size() - 5) + ".txt");
      if (text.find("\nEvent ID:  " + id + "\n") == std::string::npos) continue;
      args = ReadFile(path);
      mail = text;
    }
    return !mail.empty() && mail.find("\n-- \nSent by") != std::string::npos;
  };
  EXPECT_TRUE(support::PollUntil(mailed, std::chrono::seconds(5))) << follow.err();
  EXPECT_EQ(args, "-oi ops@example.com\n");
  EXPECT_EQ(mail.rfind("To: ops@example.com\nSubject: [tolvamon] INFO on ", 0), 0u) << mail;
  EXPECT_NE(mail.find("\n\n" + line + "\nHost: "), std::string::npos) << mail;
  EXPECT_NE(mail.find("\nEvent ID:  " + id + "\n"), std::string::npos) << mail;
  EXPECT_NE(mail.find("\nObject:    PD0\n"), std::string::npos) << mail;

  // The stream goes on after the hang.
  Ctl(sb, {"create", "pd", "-q", "/dev/nvme1n1"});
  const size_t before = LinesWith(ReadFile(out + "/after"), "").size();
  EXPECT_TRUE(
      support::PollUntil([&] { return LinesWith(ReadFile(out + "/after"), "").size() > before; },
                         std::chrono::seconds(20)))
      << follow.err();
  EXPECT_EQ(follow.Stop(SIGTERM), 0);

  // --test: one test event through the whole path, and nothing else without --follow.
  std::filesystem::remove(out + "/after");
  RunResult r = Tolvamon(sb, {"events", "--test", "--exec", hooks, "--mail-to", "root",
                              "--severity", "warning", "--exec-timeout", "1s"});
  // Hooks failed, hung and were skipped: the test says so.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(std::regex_match(
      r.out, std::regex("\\[[^\\]]+\\]\\[WARNING\\] tolvamon test event: this stream's hooks "
                        "and mail work\n")))
      << r.out;
  EXPECT_EQ(ReadFile(out + "/after"), "0\n");
  EXPECT_NE(ReadFile(out + "/0.env").find("TOLVA_EVENT_SEVERITY=WARNING\n"), std::string::npos);
}

// The journal reads a service's lines at the priority of their "<N>" prefix.
TEST(Tolvamon, EventLinesCarryTheirSyslogPriority) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1", "--seed-events", "3000"});
  const std::string since = "1970-01-01 00:00:00";
  RunResult plain = Tolvamon(sb, {"events", "--since", since});
  RunResult prefixed = Tolvamon(sb, {"events", "--since", since, "--syslog-prefix"});
  ASSERT_EQ(prefixed.status, 0) << prefixed.err;
  const std::map<std::string, std::string> priority = {
      {"INFO", "<6>"}, {"WARNING", "<4>"}, {"ERROR", "<3>"}, {"CRITICAL", "<2>"}, {"FATAL", "<1>"}};
  std::istringstream a(plain.out), b(prefixed.out);
  std::string pl, pr;
  std::set<std::string> seen;
  while (std::getline(a, pl)) {
    ASSERT_TRUE(std::getline(b, pr));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(pl, m, std::regex("^\\[[^\\]]*\\]\\[([A-Z]+)\\]"))) << pl;
    EXPECT_EQ(pr, priority.at(m[1]) + pl);
    seen.insert(m[1]);
  }
  EXPECT_FALSE(std::getline(b, pr));
  EXPECT_EQ(seen.size(), 5u);
}

// The shipped unit follows the events into the journal, where systemd runs the machine.
TEST(Tolvamon, EventsServiceWritesTheJournal) {
  if (access("/run/systemd/system", F_OK) != 0) {
    GTEST_SKIP() << "systemd is not the init system here: no journal to write to";
  }
  const std::string run = FindProgram("systemd-run"), journalctl = FindProgram("journalctl");
  if (run.empty() || journalctl.empty()) GTEST_SKIP() << "systemd-run or journalctl missing";
  Sandbox sb;
  const std::string unit = "tolvamon-events-test-" + std::to_string(getpid());
  RunResult r =
      RunProcess({run, "--unit", unit, "--wait", "--collect", "--quiet", TolvamonPath(), "events",
                  "--since", "1h", "--severity", "warning", "--test", "--syslog-prefix"},
                 sb.env());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The journal takes the lines in a moment of its own.
  EXPECT_TRUE(support::PollUntil(
      [&] {
        r = RunProcess({journalctl, "-u", unit, "-p", "warning", "-o", "cat", "--no-pager"},
                       sb.env());
        return r.out.find("][WARNING] tolvamon test event") != std::string::npos;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(200)))
      << r.out;
}

// The completion scripts tolvamon generates, loaded into real shells: commands, flags and the
// values of flags that take a word.
TEST(Tolvamon, ShellsCompleteCommandsFlagsAndValues) {
  Sandbox sb;
  struct Case {
    std::string line;                  // what is typed
    std::vector<std::string> offered;  // what the shell offers, sorted
  } cases[] = {
      {"tolvamon st", {"status"}},
      {"tolvamon status --req", {"--require-spare"}},
      {"tolvamon status --degraded ", {"critical", "warning"}},
      {"tolvamon events --severity c", {"critical"}},
      {"tolvamon wait --for re", {"rebuild", "resync"}},
      {"tolvamon --format j", {"json"}},
      {"tolvamon completion ", {"bash", "fish", "zsh"}},
  };
  const std::string bash = FindProgram("bash");
  ASSERT_NE(bash, "");
  const std::string script = sb.dir() + "/tolvamon.bash";
  std::ofstream(script) << Tolvamon(sb, {"completion", "bash"}).out;
  for (const Case& c : cases) {
    SCOPED_TRACE("bash: " + c.line);
    // The registered function, called as readline calls it.
    RunResult r =
        RunProcess({bash, "-c",
                    "PATH=${3%/*}:$PATH; source \"$1\"; COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; "
                    "read -ra COMP_WORDS <<<\"$2\"; "
                    "[[ $2 == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                    "f=$(complete -p tolvamon | sed 's/.*-F \\([^ ]*\\).*/\\1/'); "
                    "$f tolvamon \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"; "
                    "printf '%s\\n' \"${COMPREPLY[@]}\" | sed 's/ *$//' | sort",
                    "bash", script, c.line, TolvamonPath()},
                   sb.env());
    std::string want;
    for (const std::string& w : c.offered) want += w + "\n";
    EXPECT_EQ(r.out, want) << r.err;
  }
  const std::string fish = FindProgram("fish");
  if (fish.empty()) GTEST_SKIP() << "fish is not installed";
  const std::string fish_script = sb.dir() + "/tolvamon.fish";
  std::ofstream(fish_script) << Tolvamon(sb, {"completion", "fish"}).out;
  for (const Case& c : cases) {
    SCOPED_TRACE("fish: " + c.line);
    RunResult r = RunProcess({fish, "--no-config", "-c",
                              "set -gx PATH (dirname $argv[1]) $PATH; source $argv[2]; "
                              "complete -C $argv[3] | string replace -r '\\t.*' '' | sort",
                              TolvamonPath(), fish_script, c.line},
                             sb.env());
    std::string want;
    for (const std::string& w : c.offered) want += w + "\n";
    EXPECT_EQ(r.out, want) << r.err;
  }
}

// Output that cannot be written is no verdict: UNKNOWN, and why, on standard error. A reader that
// leaves early is no failure.
TEST(Tolvamon, OutputThatCannotBeWrittenIsUnknown) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Sandbox sb;
  sb.StartDaemon({"--drives", "4"});
  const std::string port = std::to_string(sb.daemon_port());
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},
      {"status", "--daemon-port", port},
      {"status", "--format", "json", "--daemon-port", port},
      {"metrics", "--daemon-port", port},
      {"events", "--since", "1970-01-01 00:00:00", "--daemon-port", port},
      // Following stops at the first events that cannot be written.
      {"events", "--follow", "--since", "1970-01-01 00:00:00", "--daemon-port", port},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full",
                                     TolvamonPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = RunProcess(argv, sb.env(), {{}, 30000, ""});
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "tolvamon: write standard output: no space left on device\n");
  }
  RunResult r =
      RunProcess({"/bin/bash", "-c", "\"$0\" \"$@\" | head -c 1 >/dev/null", TolvamonPath(),
                  "events", "--since", "1970-01-01 00:00:00", "--daemon-port", port},
                 sb.env());
  EXPECT_EQ(r.err, "");
}

// The daemon's texts are the daemon's to say: a line break, an escape sequence or a '|' in one
// neither begins a line of its own (a journal priority of its choosing, a status line), nor
// reaches a terminal, nor forges performance data in a plugin's long output.
TEST(TolvamonHostileText, DaemonTextsStayOnTheirOwnLines) {
  Sandbox sb;
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  WriteLog(sb, {{1, now - 120, 20, 0, 1, {{"detail", "gone\n<0>forged\x1b[2J | forged=1\r"}}}});
  sb.StartDaemon({"--drives", "1"});
  auto controls = [](const std::string& line) {
    return std::count_if(line.begin(), line.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  };
  for (bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "--follow" : "listed");
    std::vector<std::string> args = {"events",     "--since", "1h",
                                     "--severity", "warning", "--syslog-prefix"};
    if (follow) args.push_back("--follow");
    RunResult r = Tolvamon(sb, args, {{}, follow ? 3000 : 0, ""});
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_EQ(r.out.rfind("<4>[", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("gone\\n<0>forged\\x1b[2J | forged=1\\r\n"), std::string::npos) << r.out;
    EXPECT_EQ(controls(r.out.substr(0, r.out.size() - 1)), 0) << r.out;
  }
  RunResult r = Tolvamon(sb, {"status"});
  EXPECT_EQ(r.status, 0) << r.out;
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.find("forged"), std::string::npos) << line;
  std::string event;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line.find('|'), std::string::npos) << line;
    EXPECT_EQ(controls(line), 0) << line;
    if (line.find("gone") != std::string::npos) event = line;
  }
  EXPECT_NE(event.find("gone <0>forged [2J / forged=1 "), std::string::npos) << r.out;
}

}  // namespace
}  // namespace e2e
