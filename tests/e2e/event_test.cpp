// list event and delete event against the simulated daemon, whose log is filled beforehand with
// events of known times, types, versions and named values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "event_log_file.h"
#include "harness.h"
#include "tolvaapi.pb.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

size_t Count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

// 2023-11-05 05:59:59 and 06:00:00 UTC are the two sides of New York's return to standard time.
constexpr uint64_t kE0 = 1699163999;
constexpr uint64_t kE1 = 1699164000;
constexpr uint64_t kE2 = 1699574400;  // 2023-11-10 00:00:00 UTC

// Out of order on purpose: the listing sorts by epoch, then ID, and keeps the reply order of
// events equal in both.
const std::vector<Ev> kNovember = {
    {10, kE2, 10, 0, 1, {{"detail", "first"}}},
    {5,
     kE1,
     20,
     12,
     2,
     {{"pd_id", "3"}, {"slot_id", "7"}, {"old_state", "ONLINE"}, {"new_state", "OFFLINE"}}},
    {8,
     kE2,
     30,
     20,
     1,
     {{"dg_id", "1"}, {"mode", "RAID5"}, {"pd_ids", "0,1,2"}, {"blocks", "100"}}},
    {3, kE1, 20, 12, 1, {{"pd_id", "3"}, {"new_state", "OFFLINE"}}},
    {4, kE0, 10, 0, 1, {{"detail", "Raw ${pd_id} & <text>"}, {"pd_id", "9"}}},
    {6, kE2, 40, 999, 1, {}},
    {7, kE2, 50, 12, 9, {{"pd_id", "1"}}},
    {9, kE2, 0, 1, 1, {{"version", "2.4.0"}, {"drives", "2"}}},
    {2, kE2, 77, 1, 1, {{"version", "2.3.9"}, {"drives", "8"}}},
    {10, kE2, 10, 0, 1, {{"detail", "second"}}},
};

const std::vector<std::string> kWindow = {"--start-time", "2023-11-01 00:00:00", "--end-time",
                                          "2023-11-30 00:00:00"};

std::vector<std::string> Args(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The November lines in one zone, given the time texts of kE0, kE1 and kE2.
std::string NovemberLines(const std::string& t0, const std::string& t1, const std::string& t2) {
  return "[" + t0 + "][INFO] Raw ${pd_id} & <text>\n" +  //
         "[" + t1 + "][WARNING] PD 3 changed state from ${old_state} to OFFLINE\n" + "[" + t1 +
         "][WARNING] PD 3 in slot 7 changed state from ONLINE to OFFLINE\n" + "[" + t2 +
         "][UNKNOWN] Management daemon 2.3.9 started with 8 NVMe drive(s)\n" + "[" + t2 +
         "][CRITICAL] \n" +          // no template for type 999
         "[" + t2 + "][FATAL] \n" +  // no version 9 of type 12
         "[" + t2 + "][ERROR] DG 1 (RAID5) was created from PD(s) 0,1,2: 100 blocks\n" + "[" + t2 +
         "][UNKNOWN] Management daemon 2.4.0 started with 2 NVMe drive(s)\n" + "[" + t2 +
         "][INFO] first\n" +  //
         "[" + t2 + "][INFO] second\n";
}

TEST(ListEvent, RendersAndSortsInTheOperatorsZone) {
  Sandbox sb;
  WriteLog(sb, kNovember);
  sb.StartDaemon({"--drives", "1"});
  struct Case {
    const char* zone;
    std::string want;
  };
  const Case cases[] = {
      {"UTC", NovemberLines("2023-11-05 05:59:59 +0000 UTC", "2023-11-05 06:00:00 +0000 UTC",
                            "2023-11-10 00:00:00 +0000 UTC")},
      {"Asia/Shanghai",
       NovemberLines("2023-11-05 13:59:59 +0800 CST", "2023-11-05 14:00:00 +0800 CST",
                     "2023-11-10 08:00:00 +0800 CST")},
      {"America/New_York",
       NovemberLines("2023-11-05 01:59:59 -0400 EDT", "2023-11-05 01:00:00 -0500 EST",
                     "2023-11-09 19:00:00 -0500 EST")},
  };
  for (const Case& c : cases) {
    sb.env()["TZ"] = c.zone;
    RunResult r = sb.Tolvactl(Args({"list", "event"}, kWindow));
    EXPECT_EQ(r.out, c.want) << c.zone;
    EXPECT_EQ(r.err, "List event successfully.\n");
    EXPECT_EQ(r.status, 0);
  }
  // The window is read in UTC whatever the zone: the same lines by the alias.
  sb.env()["TZ"] = "Asia/Shanghai";
  RunResult r = sb.Tolvactl(
      {"ls", "ev", "--start-time", "2023-11-05 06:00:00", "--end-time", "2023-11-05 06:00:00"});
  EXPECT_EQ(Count(r.out, "\n"), 2u) << r.out;
}

TEST(ListEvent, JsonDocument) {
  Sandbox sb;
  WriteLog(sb, kNovember);
  sb.StartDaemon({"--drives", "1"});
  RunResult r = sb.Tolvactl({"list", "event", "--start-time", "2023-11-01 00:00:00", "--end-time",
                             "2023-11-05 05:59:59", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n"
            "    \"ErrorCode\": 0,\n"
            "    \"ErrorMessage\": \"\",\n"
            "    \"Result\": [\n"
            "        {\n"
            "            \"Id\": 4,\n"
            "            \"Epoch\": 1699163999,\n"
            "            \"Severity\": \"INFO\",\n"
            "            \"MessageVersion\": 1,\n"
            "            \"EventType\": 0,\n"
            "            \"Message\": \"[2023-11-05 05:59:59 +0000 UTC][INFO] Raw ${pd_id} \\u0026 "
            "\\u003ctext\\u003e\"\n"
            "        }\n"
            "    ]\n"
            "}\n");
  EXPECT_EQ(r.err, "List event successfully.\n");
  // An empty window is an empty list, not null; the default format says so on standard error.
  const std::vector<std::string> empty = {"--start-time", "2020-01-01 00:00:00", "--end-time",
                                          "2020-01-02 00:00:00"};
  r = sb.Tolvactl(Args({"list", "event", "--format", "json"}, empty));
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": []\n}\n");
  r = sb.Tolvactl(Args({"list", "event"}, empty));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List event successfully.\nNo events can be listed\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ListEvent, DefaultWindowIsTheLastYearUpToNow) {
  Sandbox sb;
  const uint64_t now = static_cast<uint64_t>(std::time(nullptr));
  WriteLog(sb, {{1, now - 800 * 86400, 10, 0, 1, {{"detail", "two years ago"}}},
                {2, now - 30 * 86400, 10, 0, 1, {{"detail", "last month"}}},
                {3, now + 2 * 86400, 10, 0, 1, {{"detail", "the day after tomorrow"}}}});
  sb.StartDaemon({"--drives", "1"});
  RunResult r = sb.Tolvactl({"list", "event"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("][INFO] last month\n"));
  EXPECT_THAT(r.out,
              HasSubstr("][INFO] Management daemon 2.4.1-sim started with 1 NVMe drive(s)\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("two years ago")));
  EXPECT_THAT(r.out, Not(HasSubstr("the day after tomorrow")));
}

TEST(ListEvent, SeverityWords) {
  Sandbox sb;
  WriteLog(sb, kNovember);
  sb.StartDaemon({"--drives", "1"});
  struct Case {
    std::string word;
    size_t lines;
  };
  // The daemon answers with the given severity and above; 0 and 77 count by their numbers.
  const Case cases[] = {{"info", 9},     {"Warn", 6},  {"WARNING", 6}, {"warn", 6},
                        {"critical", 3}, {"Fatal", 2}, {"", 10}};
  for (const Case& c : cases) {
    RunResult r = sb.Tolvactl(Args({"list", "event", "-s", c.word}, kWindow));
    EXPECT_EQ(r.status, 0) << c.word << ": " << r.err;
    EXPECT_EQ(Count(r.out, "\n"), c.lines) << c.word << ":\n" << r.out;
  }
}

TEST(ListEvent, LocalisationFileProblemsStopBeforeTheCall) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1"});
  const std::string path = sb.product_root() + "/l10n/en-us.json";
  struct Case {
    std::function<void()> make;
    std::string message;  // the start of the error text
  };
  const Case cases[] = {
      {[&] { fs::remove(path); }, "open " + path + ": no such file or directory"},
      {[&] { std::ofstream(path) << "{\"EVT\": {\"code\": 1,"; },
       "decode " + path + ": parse error at line 1, column 20"},
      {[&] { std::ofstream(path) << "{\"EVT\": {\"code\": \"1\"}}"; },
       "decode " + path + ": \"EVT\".code is string, not an integer"},
      {[&] { std::ofstream(path) << "[]"; },
       "decode " + path + ": the document is array, not an object"},
      {[&] {
         fs::remove(path);
         fs::create_directory(path);
       },
       "read " + path + ": not a regular file"},
  };
  for (const Case& c : cases) {
    fs::remove_all(path);
    c.make();
    RunResult r = sb.Tolvactl({"list", "event"});
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Get Event List failed: " + c.message, 0), 0u) << r.err;
    EXPECT_THAT(r.err, HasSubstr("\nList event failed: " + c.message));
    EXPECT_EQ(Count(r.err, "\n"), 2u) << r.err;
    r = sb.Tolvactl({"list", "event", "--format", "json"});
    EXPECT_THAT(r.out, HasSubstr("    \"ErrorCode\": 2,\n    \"ErrorMessage\": \"" +
                                 c.message.substr(0, 10)));
    EXPECT_THAT(r.out, HasSubstr("\"Result\": null\n}\n"));
  }
  EXPECT_EQ(Count(sb.daemon_log(), "EventList"), 0u);
}

TEST(ListEvent, OutputFile) {
  Sandbox sb;
  WriteLog(sb, kNovember);
  sb.StartDaemon({"--drives", "1"});
  const std::string file = sb.dir() + "/events.txt";
  std::ofstream(file) << "old content that is longer than what follows\n";
  RunResult r = sb.Tolvactl(Args({"list", "event", "-o", file}, kWindow));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "List event successfully.\n");
  EXPECT_EQ(ReadFile(file),
            NovemberLines("2023-11-05 05:59:59 +0000 UTC", "2023-11-05 06:00:00 +0000 UTC",
                          "2023-11-10 00:00:00 +0000 UTC"));

  // A new file is made 0600; JSON goes there too.
  const std::string json = sb.dir() + "/events.json";
  r = sb.Tolvactl({"list", "event", "--output", json, "--format", "json", "--start-time",
                   "2020-01-01 00:00:00", "--end-time", "2020-01-02 00:00:00"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ReadFile(json),
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": []\n}\n");
  struct stat st {};
  ASSERT_EQ(stat(json.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // With nothing to list the file is left empty and the notice goes to standard error.
  const std::string none = sb.dir() + "/none.txt";
  r = sb.Tolvactl({"list", "event", "-o", none, "--start-time", "2020-01-01 00:00:00", "--end-time",
                   "2020-01-02 00:00:00"});
  EXPECT_EQ(r.err, "List event successfully.\nNo events can be listed\n");
  EXPECT_TRUE(fs::exists(none));
  EXPECT_EQ(ReadFile(none), "");

  // The file is opened first: it stays created when a later check fails, and the usage printed
  // after the failure goes to standard error as always.
  const std::string later = sb.dir() + "/later.txt";
  r = sb.Tolvactl({"list", "event", "-o", later, "-s", "error"});
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(fs::exists(later));
  EXPECT_EQ(ReadFile(later), "");
  EXPECT_EQ(r.err.rfind("List event failed: Unknown severity: error\nUsage:", 0), 0u) << r.err;

  // A file that cannot be opened is a plain error, code 2.
  const std::string nowhere = sb.dir() + "/no/such/folder/x.txt";
  r = sb.Tolvactl({"list", "event", "-o", nowhere});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "List event failed: open " + nowhere + ": no such file or directory\n");
  EXPECT_EQ(r.out, "");
}

// An output file that cannot be written fails the command, the status line naming the file and
// the reason; a file already at that path keeps its content, and no temporary is left beside it.
TEST(ListEvent, OutputFileThatCannotBeWrittenFailsAndKeepsTheOldFile) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1", "--seed-events", "2000"});
  if (access("/dev/full", W_OK) == 0) {
    RunResult r = sb.Tolvactl({"list", "event", "--output", "/dev/full"});
    EXPECT_EQ(r.err, "List event failed: write /dev/full: no space left on device\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.status, 2);
  }
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "needs prlimit (util-linux)";
  const std::string folder = sb.dir() + "/out";
  fs::create_directories(folder);
  const std::string file = folder + "/events.txt";
  std::ofstream(file) << "the old list\n";
  // A file-size limit below the list, above the log's line: the list's write fails (EFBIG).
  for (const char* format : {"default", "json"}) {
    RunResult r = RunProcess(
        {"/usr/bin/prlimit", "--fsize=16384", "--", TolvactlPath(), "list", "event", "-o", file,
         "--format", format, "--daemon-port", std::to_string(sb.daemon_port())},
        sb.env());
    EXPECT_EQ(r.err, "List event failed: write " + file + ": file too large\n") << format;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(ReadFile(file), "the old list\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
  // Without the limit the same run replaces the old file whole, keeping its permission bits.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A fixed window: the default one moves with the clock between the two runs.
  const std::vector<std::string> list = {
      "list", "event", "--start-time", "2000-01-01 00:00:00", "--end-time", "2100-01-01 00:00:00"};
  const std::string listed = sb.Tolvactl(list).out;
  EXPECT_GT(listed.size(), 16384u);
  std::vector<std::string> to_file = list;
  to_file.insert(to_file.end(), {"-o", file});
  RunResult r = sb.Tolvactl(to_file);
  EXPECT_EQ(r.err, "List event successfully.\n");
  EXPECT_EQ(ReadFile(file), listed);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ListEvent, LargeLogFromTheSeededDaemon) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1", "--seed-events", "20000"});
  RunResult r = sb.Tolvactl({"list", "event"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The seeded year (less its first moments, now out of the window) and the daemon's own start.
  size_t lines = Count(r.out, "\n");
  EXPECT_GE(lines, 19990u);
  EXPECT_LE(lines, 20001u);
  EXPECT_THAT(r.out, Not(HasSubstr("${"))) << "every seeded template is filled";
  r = sb.Tolvactl({"list", "event", "--format", "json", "-s", "fatal"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_GT(Count(r.out, "\"Severity\": \"FATAL\""), 10u);
  EXPECT_EQ(Count(r.out, "\"Severity\": "), Count(r.out, "\"Severity\": \"FATAL\""));
}

// ---------------------------------------------------------------------------------------------
// delete event

// Each line of the listing of 2022, without its time and severity.
std::string Left(Sandbox& sb) {
  RunResult r = sb.Tolvactl({"list", "event", "--start-time", "2022-01-01 00:00:00", "--end-time",
                             "2022-12-31 00:00:00"});
  std::string out;
  for (size_t at = 0; at < r.out.size();) {
    size_t nl = r.out.find('\n', at);
    out += r.out.substr(r.out.find("] ", at) + 2, nl - r.out.find("] ", at) - 2) + " ";
    at = nl + 1;
  }
  return out;
}

// Around local midnight of 20 May 2022 in Shanghai (16:00 UTC the day before), and around 2 March
// 2022 in UTC.
const std::vector<Ev> k2022 = {
    {1, 1646092799, 10, 0, 1, {{"detail", "mar1-last"}}},  // 2022-02-28 23:59:59 UTC
    {2, 1646179199, 10, 0, 1, {{"detail", "mar1-end"}}},   // 2022-03-01 23:59:59 UTC
    {3, 1646179200, 10, 0, 1, {{"detail", "mar2"}}},       // 2022-03-02 00:00:00 UTC
    {4, 1652975999, 10, 0, 1, {{"detail", "may19-cst"}}},  // 2022-05-19 23:59:59 CST
    {5, 1652976000, 10, 0, 1, {{"detail", "may20-cst"}}},  // 2022-05-20 00:00:00 CST
    {6, 1653004800, 10, 0, 1, {{"detail", "may20-utc"}}},  // 2022-05-20 00:00:00 UTC
};

TEST(DeleteEvent, ByDateAtLocalMidnightAsTheCalendarNormalisesIt) {
  struct Case {
    const char* zone;
    std::string date;
    std::string left;
  };
  const Case cases[] = {
      {"Asia/Shanghai", "2022/5/20", "may20-cst may20-utc "},
      {"UTC", "2022/05/20", "may20-utc "},
      {"UTC", "2022/02/30", "mar2 may19-cst may20-cst may20-utc "},  // 2 March
      {"UTC", "2022/0/1", "mar1-last mar1-end mar2 may19-cst may20-cst may20-utc "},
      {"UTC", "+2022/3/1", "mar1-end mar2 may19-cst may20-cst may20-utc "},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    WriteLog(sb, k2022);
    sb.env()["TZ"] = c.zone;
    sb.StartDaemon({"--drives", "1"});
    RunResult r = sb.Tolvactl({"delete", "event", "-d", c.date});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Delete event successfully.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Left(sb), c.left) << c.zone << " " << c.date;
  }
}

TEST(DeleteEvent, ByCountAndBoth) {
  {
    Sandbox sb;
    WriteLog(sb, k2022);
    sb.StartDaemon({"--drives", "1"});
    // The daemon's own start is the newest entry; three more are kept.
    RunResult r = sb.Tolvactl({"delete", "ev", "-e", "4"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Left(sb), "may19-cst may20-cst may20-utc ");
    EXPECT_THAT(sb.daemon_log(), HasSubstr("] 3 event entries were deleted"));
    r = sb.Tolvactl({"d", "event", "--entries", "0", "--format", "json"});
    EXPECT_EQ(r.out,
              "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": null\n}\n");
    EXPECT_EQ(Left(sb), "");
    EXPECT_THAT(sb.daemon_log(), HasSubstr("] 5 event entries were deleted"));
  }
  {
    Sandbox sb;
    WriteLog(sb, k2022);
    sb.StartDaemon({"--drives", "1"});
    RunResult r = sb.Tolvactl({"delete", "event", "-d", "2022/03/02", "-e", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Left(sb), "may20-cst may20-utc ");
  }
}

}  // namespace
}  // namespace e2e
