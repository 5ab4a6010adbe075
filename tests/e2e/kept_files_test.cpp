// Files the tool keeps by name, in a hostile state: the log and the MD record replaced by links,
// folders or FIFOs, closed standard streams, runs racing at the log's rotation edge.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>

#include "harness.h"
#include "md_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kLogLimit = 100ull * 1024 * 1024;
constexpr int kQuick = 20000;  // ms: a run that takes longer is hanging

// Line breaks in a text of up to 100 MiB, found with memchr (fast in unoptimised builds too).
int Lines(const std::string& text) {
  int n = 0;
  for (const char* p = text.data();
       (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + text.size() - p))); ++p) {
    ++n;
  }
  return n;
}

std::string LogDir(const Sandbox& sb) { return sb.product_root() + "/logs"; }

std::vector<std::string> Backups(const Sandbox& sb) {
  std::vector<std::string> names;
  std::regex backup(R"(tolvactl-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.log)");
  for (const auto& e : fs::directory_iterator(LogDir(sb))) {
    std::string name = e.path().filename().string();
    if (std::regex_match(name, backup)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One write-error line of the log on standard error, with the writer's reason.
void ExpectOneWriteError(const RunResult& r, const std::string& reason) {
  EXPECT_EQ(Lines(r.err), 1) << r.err;
  EXPECT_TRUE(r.err.find(" write error: " + reason) != std::string::npos) << r.err;
}

TEST(KeptFiles, ClosedStandardStreamsNeverCarryTheLog) {
  for (int closed : {1, 2}) {
    Sandbox sb;
    sb.StartDaemon({"--drives", "2"});
    RunResult r = sb.TolvactlWith({"list", "nvme_drive"}, {{closed}, kQuick, ""});
    EXPECT_EQ(r.status, 0) << closed;
    std::string log = ReadFile(sb.log_path());
    EXPECT_EQ(Lines(log), 1) << "closed " << closed << ":\n" << log;
    EXPECT_EQ(log.find("List nvme drive"), std::string::npos) << log;
    EXPECT_EQ(log.find("NQN"), std::string::npos) << log;
  }
}

TEST(KeptFiles, LogThatIsNotARegularFileIsNeitherFollowedNorMoved) {
  struct Case {
    const char* what;
    std::function<void(const Sandbox&)> make;
    std::string reason;
  };
  const Case cases[] = {
      {"link to a file",
       [](const Sandbox& sb) {
         std::ofstream(sb.dir() + "/target") << "keep\n";
         fs::create_symlink(sb.dir() + "/target", sb.log_path());
       },
       "is a symbolic link"},
      {"dangling link",
       [](const Sandbox& sb) { fs::create_symlink(sb.dir() + "/absent", sb.log_path()); },
       "is a symbolic link"},
      {"folder", [](const Sandbox& sb) { fs::create_directory(sb.log_path()); },
       "not a regular file"},
      {"FIFO", [](const Sandbox& sb) { ASSERT_EQ(mkfifo(sb.log_path().c_str(), 0644), 0); },
       "not a regular file"},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    fs::create_directories(LogDir(sb));
    c.make(sb);
    RunResult r = sb.TolvactlWith({}, {{}, kQuick, ""});
    EXPECT_FALSE(r.timed_out) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out.rfind("Welcome to Vantorix", 0), 0u) << c.what;
    ExpectOneWriteError(r, "can't open new logfile: open " + sb.log_path() + ": " + c.reason);
    EXPECT_TRUE(Backups(sb).empty()) << c.what;
    EXPECT_EQ(ReadFile(sb.dir() + "/target"),
              std::string(c.what) == "link to a file" ? "keep\n" : "")
        << c.what;
    EXPECT_FALSE(fs::exists(sb.dir() + "/absent")) << c.what;
  }
}

TEST(KeptFiles, ControlCharactersInArgumentsCannotForgeLogLines) {
  Sandbox sb;
  RunResult r =
      sb.Tolvactl({"version", "x\n[2024-01-01 00:00:00.000] [INFO] tolvactl[1] forged\r\x1b[2J"});
  std::string log = ReadFile(sb.log_path());
  EXPECT_EQ(Lines(log), 1) << log;
  EXPECT_NE(
      log.find(" version x\\n[2024-01-01 00:00:00.000] [INFO] tolvactl[1] forged\\r\\x1b[2J\n"),
      std::string::npos)
      << log;
}

// A sparse log that the next line takes past the rotation limit.
void LogAtTheEdge(const Sandbox& sb) {
  fs::create_directories(LogDir(sb));
  std::ofstream(sb.log_path()).close();
  fs::resize_file(sb.log_path(), kLogLimit - 40);
}

TEST(KeptFiles, RunThatCannotWriteTheLogDoesNotRotateIt) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs root";
  Sandbox sb;
  LogAtTheEdge(sb);
  fs::permissions(sb.dir(), fs::perms::all);
  fs::permissions(sb.program_files(), fs::perms::all);
  fs::permissions(sb.product_root(), fs::perms::all);
  // The folder lets anyone rename in it; the file itself is root's and not writable by others.
  fs::permissions(LogDir(sb), fs::perms::all);
  fs::permissions(sb.log_path(), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
  RunResult r = RunProcess(
      {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", TolvactlPath()},
      sb.env(), {{}, kQuick, ""});
  EXPECT_EQ(r.status, 0) << r.err;
  ExpectOneWriteError(r, "can't open new logfile: open " + sb.log_path() + ": permission denied");
  EXPECT_TRUE(Backups(sb).empty());
  EXPECT_EQ(fs::file_size(sb.log_path()), kLogLimit - 40);
}

TEST(KeptFiles, RunsRacingAtTheRotationEdgeRotateOnceAndLoseNoLine) {
  constexpr int kRuns = 20;
  for (int trial = 0; trial < 5; ++trial) {
    Sandbox sb;
    LogAtTheEdge(sb);
    // Seven older backups: one rotation evicts exactly the oldest.
    for (int i = 0; i < 7; ++i) {
      std::ofstream(LogDir(sb) + "/tolvactl-2020-01-01T00-00-0" + std::to_string(i) + ".000.log")
          << "old\n";
    }
    std::vector<std::future<RunResult>> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(std::async(std::launch::async, [&sb] { return sb.Tolvactl({}); }));
    }
    for (auto& run : runs) EXPECT_EQ(run.get().err, "");
    std::vector<std::string> backups = Backups(sb);
    ASSERT_EQ(backups.size(), 7u) << "trial " << trial;
    EXPECT_EQ(backups.front(), "tolvactl-2020-01-01T00-00-01.000.log");
    const std::string rotated = LogDir(sb) + "/" + backups.back();
    EXPECT_GE(fs::file_size(rotated), kLogLimit - 40);
    // Every run's line is in the new file, or in the old one by a run that opened it just before
    // the rotation.
    std::string text = ReadFile(sb.log_path());
    const std::string old = ReadFile(rotated);
    EXPECT_EQ(Lines(text) + Lines(old), kRuns) << "trial " << trial;
    // Each line whole, once per run: none torn by another run's append, none written twice.
    const std::regex whole(
        R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] tolvactl\[(\d+)\] )" +
        std::regex_replace(TolvactlPath(), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
    std::set<std::string> pids;
    text += old.substr(std::min(old.size(), static_cast<size_t>(kLogLimit - 40)));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, whole)) << "trial " << trial << ": " << line;
      EXPECT_TRUE(pids.insert(m[1]).second) << "trial " << trial << ": twice: " << line;
    }
    EXPECT_EQ(pids.size(), static_cast<size_t>(kRuns)) << "trial " << trial;
  }
}

TEST(KeptFiles, FifoInPlaceOfTheMDRecordNeitherHangsNorBlocksOthers) {
  Sandbox sb;
  sb.InstallMDFixtures();
  sb.StartDaemon({"--drives", "0"});
  fs::create_directories(sb.host_root() + "/etc/tolva");
  ASSERT_EQ(mkfifo((sb.host_root() + "/etc/tolva/tolva_md.conf").c_str(), 0644), 0);
  RunResult r = sb.TolvactlWith({"list", "dg"}, {{}, kQuick, ""});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "List drive group successfully.\nNo DGs can be listed\n");
  r = sb.TolvactlWith({"delete", "dg", "4"}, {{}, kQuick, ""});
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1001 & 0xff) << r.err;
  EXPECT_NE(r.err.find("Delete drive group DG4 failed: Failed to load MD config\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace e2e
