// The log line and the rotating file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>

#include "tvlog/rotating_writer.h"
#include "tvlog/tvlog.h"

namespace tvlog {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tvlog-test-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(Line, CarriesLocalTimeLabelLoggerAndMessage) {
  setenv("TZ", "UTC", 1);
  tzset();
  auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1709647629031));
  EXPECT_EQ(FormatLine(when, Level::kInfo, "tolvactl[4242]", "/usr/bin/tolvactl list pd"),
            "[2024-03-05 14:07:09.031] [INFO] tolvactl[4242] /usr/bin/tolvactl list pd\n");
  EXPECT_EQ(FormatLine(when, Level::kDebug, "x", "m").substr(26), "[DEBUG] x m\n");
}

TEST(Levels, LabelsAndThreshold) {
  const std::pair<Level, const char*> labels[] = {
      {Level::kDebug, "[DEBUG]"}, {Level::kInfo, "[INFO]"},     {Level::kWarn, "[WARN]"},
      {Level::kError, "[ERROR]"}, {Level::kDPanic, "[DPANIC]"}, {Level::kPanic, "[PANIC]"},
      {Level::kFatal, "[FATAL]"}};
  for (const auto& [level, label] : labels) EXPECT_STREQ(LevelLabel(level), label);
  AtomicLevel threshold(Level::kInfo);
  EXPECT_TRUE(threshold.Enabled(Level::kInfo));
  EXPECT_FALSE(threshold.Enabled(Level::kDebug));
  threshold.Set(Level::kDebug);
  EXPECT_TRUE(threshold.Enabled(Level::kDebug));
}

TEST(RotatingWriter, CreatesFolderAndAppends) {
  TempDir tmp;
  std::string path = tmp.path() + "/logs/deeper/tolvactl.log";
  {
    RotatingWriter w(path, 1000, 7);
    ASSERT_FALSE(w.Write("one\n"));
  }
  RotatingWriter w(path, 1000, 7);
  ASSERT_FALSE(w.Write("two\n"));
  EXPECT_EQ(ReadAll(path), "one\ntwo\n");
}

// In a set-group-ID folder (the operators' shared log folder) the files the writer makes are
// writable by the group whatever the umask, so that another operator's run appends and rotates;
// elsewhere they keep 0644, and a file that was there keeps its mode.
TEST(RotatingWriter, FilesInASetGroupIdFolderAreTheGroups) {
  const mode_t old_umask = umask(022);
  for (bool shared : {true, false}) {
    TempDir tmp;
    const std::string dir = tmp.path() + "/logs";
    fs::create_directories(dir);
    ASSERT_EQ(chmod(dir.c_str(), shared ? 02775 : 0755), 0);
    const std::string path = dir + "/tolvactl.log";
    {
      RotatingWriter w(path, 16, 7);
      ASSERT_FALSE(w.Write("0123456789\n"));
      ASSERT_FALSE(w.Write("rotated\n"));  // past the limit: a new live file
    }
    for (const std::string& name : Names(dir)) {
      struct stat st {};
      ASSERT_EQ(stat((dir + "/" + name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, shared ? 0664u : 0644u) << name;
    }
    EXPECT_EQ(Names(dir).size(), 2u);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    RotatingWriter again(path, 1000, 7);
    ASSERT_FALSE(again.Write("kept\n"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  umask(old_umask);
}

TEST(RotatingWriter, RotatesPastTheLimitAndKeepsSevenBackups) {
  TempDir tmp;
  std::string path = tmp.path() + "/tolvactl.log";
  RotatingWriter w(path, 10, 7);
  ASSERT_FALSE(w.Write("12345678\n"));  // 9 bytes: fits
  EXPECT_EQ(Names(tmp.path()).size(), 1u);
  ASSERT_FALSE(w.Write("abc\n"));  // would reach 13: rotate first
  EXPECT_EQ(ReadAll(path), "abc\n");
  auto names = Names(tmp.path());
  ASSERT_EQ(names.size(), 2u);
  std::regex backup(R"(tolvactl-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.log)");
  for (const auto& n : names) {
    if (n == "tolvactl.log") continue;
    EXPECT_TRUE(std::regex_match(n, backup)) << n;
    EXPECT_EQ(ReadAll(tmp.path() + "/" + n), "12345678\n");
  }
  // Older backups beyond seven are removed; the newest stay.
  for (int i = 0; i < 9; ++i) {
    std::ofstream(tmp.path() + "/tolvactl-2020-01-01T00-00-0" + std::to_string(i) + ".000.log")
        << i;
  }
  ASSERT_FALSE(w.Write("0123456789"));  // 4 + 10 > 10: rotate
  names = Names(tmp.path());
  EXPECT_EQ(names.size(), 8u);
  EXPECT_EQ(names.count("tolvactl-2020-01-01T00-00-03.000.log"), 0u);
  EXPECT_EQ(names.count("tolvactl-2020-01-01T00-00-04.000.log"), 1u);
  EXPECT_EQ(ReadAll(path), "0123456789");
}

// Backups named later than now (a clock set back since they were made, or many rotations within
// one millisecond): each new backup still sorts last, and the oldest logs are the ones removed,
// never the one just moved aside.
TEST(RotatingWriter, NewestBackupSortsLastWhateverTheClock) {
  TempDir tmp;
  std::string path = tmp.path() + "/tolvactl.log";
  for (int i = 0; i < 7; ++i) {
    std::ofstream(tmp.path() + "/tolvactl-2100-01-01T00-00-00.99" + std::to_string(i) + ".log")
        << "old " << i;
  }
  // Names of a backup's length that are not one are neither counted nor removed.
  std::ofstream(tmp.path() + "/tolvactl-2100-01-01T00-00-00.abc.log") << "not a backup";
  std::ofstream(tmp.path() + "/tolvactl-2101-02-30T00-00-00.000.log") << "not a date";
  RotatingWriter w(path, 4, 7);
  const std::vector<std::pair<std::string, std::string>> rotations = {
      {"aaaa", "tolvactl-2100-01-01T00-00-00.997.log"},
      {"bbbb", "tolvactl-2100-01-01T00-00-00.998.log"},
      {"cccc", "tolvactl-2100-01-01T00-00-00.999.log"},
      {"dddd", "tolvactl-2100-01-01T00-00-01.000.log"},
  };
  ASSERT_FALSE(w.Write(rotations[0].first));
  for (size_t i = 1; i <= rotations.size(); ++i) {
    ASSERT_FALSE(w.Write(i < rotations.size() ? rotations[i].first : "eeee"));
    EXPECT_EQ(ReadAll(tmp.path() + "/" + rotations[i - 1].second), rotations[i - 1].first);
  }
  std::set<std::string> want = {"tolvactl.log", "tolvactl-2100-01-01T00-00-00.abc.log",
                                "tolvactl-2101-02-30T00-00-00.000.log"};
  for (int i = 4; i < 7; ++i)
    want.insert("tolvactl-2100-01-01T00-00-00.99" + std::to_string(i) + ".log");
  for (const auto& r : rotations) want.insert(r.second);
  EXPECT_EQ(Names(tmp.path()), want);
  EXPECT_EQ(ReadAll(path), "eeee");
}

TEST(RotatingWriter, BackupNameIsUtc) {
  RotatingWriter w("/x/y/tolvactl.log", 10, 7);
  const RotatingWriter::Time when{std::chrono::milliseconds(1709647629031)};
  EXPECT_EQ(w.BackupFile(when), "tolvactl-2024-03-05T14-07-09.031.log");
  EXPECT_EQ(w.BackupTime("tolvactl-2024-03-05T14-07-09.031.log"), when);
  for (const char* other : {
           "tolvactl-2024-02-30T14-07-09.031.log",  // no such day
           "tolvactl-2024-03-05T24-07-09.031.log",  // no such hour
           "tolvactl-2024-03-05 14-07-09.031.log",
           "tolvactl-2024-03-05T14-07-09.03x.log",
           "tolvactl-2024-03-05T14-07-09.031.txt",
           "tolvamon-2024-03-05T14-07-09.031.log",
           "tolvactl-2024-03-05T14-07-09.0311.log",
           "tolvactl.log",
       }) {
    EXPECT_FALSE(w.BackupTime(other)) << other;
  }
}

// The log folder is shared (2775), so any user who can open it can hold its lock: a run waits for
// the rotation's lock a short while, then writes its line to the file as it is, unrotated.
TEST(RotatingWriter, ALockHeldByAnotherDoesNotHangTheRun) {
  TempDir tmp;
  const std::string path = tmp.path() + "/tolvactl.log";
  RotatingWriter w(path, 16, 7);
  ASSERT_FALSE(w.Write("0123456789\n"));
  // Another open file description of the folder: its flock is another holder's.
  const int held = ::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto start = std::chrono::steady_clock::now();
  auto written = std::async(std::launch::async, [&w] { return w.Write("past the limit\n"); });
  const bool finished = written.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const auto waited = std::chrono::steady_clock::now() - start;
  // Released in any case, so that a writer still waiting ends and the test does not hang.
  ::close(held);
  ASSERT_TRUE(finished) << "the write still waits for the folder's lock";
  EXPECT_FALSE(written.get());
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ(ReadAll(path), "0123456789\npast the limit\n");
  EXPECT_EQ(Names(tmp.path()), std::set<std::string>{"tolvactl.log"});
}

TEST(RotatingWriter, ErrorsAreReturned) {
  TempDir tmp;
  std::ofstream(tmp.path() + "/file") << "x";
  RotatingWriter blocked(tmp.path() + "/file/logs/tolvactl.log", 100, 7);
  auto err = blocked.Write("line\n");
  ASSERT_TRUE(err);
  EXPECT_NE(err->find(tmp.path() + "/file/logs"), std::string::npos) << *err;
  EXPECT_NE(err->find("not a directory"), std::string::npos) << *err;

  RotatingWriter small(tmp.path() + "/small.log", 4, 7);
  auto too_long = small.Write("12345");
  ASSERT_TRUE(too_long);
  EXPECT_EQ(*too_long, "write length 5 exceeds maximum file size 4");
}

}  // namespace
}  // namespace tvlog
