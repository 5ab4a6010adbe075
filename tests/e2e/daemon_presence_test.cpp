// Cases that depend on which daemon processes run on the machine: the tool finds the daemon by
// its executable name in the process list, so these run alone (no other test's daemon around).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "tolva_build_version.h"

namespace e2e {
namespace {

// The whole of stderr for a refused `list nvme_drive`. `nd` yields the same words, so the tests
// below use either noun, and comparing for equality also rules out any extra line.
const std::string kNotRunning = "List nvme drive failed: TOLVA service is not running\n";
const std::string kClient = "Vantorix " TOLVA_BUILD_VERSION;

// No daemon is started in this sandbox, so the refusal has to come from the tool itself. Default
// and xml leave stdout empty and report on stderr alone, while json also puts a document on
// stdout.
TEST(CommonCheck, DaemonDownFailsAtOnceInEveryFormat) {
  Sandbox sb;
  for (const char* format : {"default", "xml"}) {
    RunResult r = sb.Tolvactl({"list", "nvme_drive", "--format", format, "--daemon-port", "1"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kNotRunning);
    EXPECT_EQ(r.status, 9);
  }
  RunResult r = sb.Tolvactl({"list", "nd", "--format", "json", "--daemon-port", "1"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 9,\n    \"ErrorMessage\": \"TOLVA service is not running\",\n"
            "    \"Result\": null\n}\n");
  // The check runs the root's pre-run hook first: the command line is logged.
  EXPECT_NE(ReadFile(sb.log_path()).find(" list nd --format json"), std::string::npos);
}

// Every noun of a daemon-backed verb needs the daemon before its own checks (so any arguments
// will do); version, completion and restore run without it.
TEST(CommonCheck, EveryNounOfADaemonBackedVerbNeedsTheDaemon) {
  Sandbox sb;
  // First the verb and noun as typed, then the words that open the failure message for that pair.
  const std::vector<std::pair<std::string, std::string>> nouns = {
      {"create physical_drive", "Create physical drive"},
      {"create drive_group", "Create drive group"},
      {"create virtual_drive", "Create virtual drive"},
      {"icreate physical_drive", "Icreate physical drive"},
      {"icreate drive_group", "Icreate drive group"},
      {"icreate virtual_drive", "Icreate virtual drive"},
      {"list nvme_drive", "List nvme drive"},
      {"list physical_drive", "List physical drive"},
      {"list drive_group", "List drive group"},
      {"list virtual_drive", "List virtual drive"},
      {"list event", "List event"},
      {"describe physical_drive", "Describe physical drive"},
      {"describe drive_group", "Describe drive group"},
      {"describe virtual_drive", "Describe virtual drive"},
      {"describe consistency_check", "Describe consistency check"},
      {"describe config", "Describe config"},
      {"delete physical_drive", "Delete physical drive"},
      {"delete drive_group", "Delete drive group"},
      {"delete virtual_drive", "Delete virtual drive"},
      {"delete event", "Delete event"},
      {"delete config", "Delete config"},
      {"edit physical_drive", "Edit physical drive"},
      {"edit drive_group", "Edit drive group"},
      {"edit config", "Edit config"},
      {"replace physical_drive", "Replace physical drive"},
      {"update mount_dependency", "Update mount dependency"},
      {"set consistency_check", "Set consistency check"},
      {"start consistency_check", "Start consistency check"},
      {"stop consistency_check", "Stop consistency check"},
  };
  for (const auto& [line, words] : nouns) {
    // Nouns are written with underscores, so the only space separates the two arguments: "create
    // physical_drive" splits at index 6 into "create" and "physical_drive".
    const size_t space = line.find(' ');
    RunResult r =
        sb.Tolvactl({line.substr(0, space), line.substr(space + 1), "--daemon-port", "1"});
    // The pairs are run without the operands they would normally need, such as a device path for
    // `create physical_drive`. An exact match shows that no complaint about arguments comes first.
    EXPECT_EQ(r.err, words + " failed: TOLVA service is not running\n") << line;
    EXPECT_EQ(r.out, "") << line;
    EXPECT_EQ(r.status, 9) << line;
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"version"}, {"completion", "bash"}, {"restore", "config", "--auto"}}) {
    RunResult r = sb.Tolvactl(args);
    // Only the absence of the message is checked, not the exit status, so a command here may still
    // fail for a reason of its own.
    EXPECT_EQ(r.err.find("not running"), std::string::npos) << args[0] << ": " << r.err;
  }
}

TEST(CommonCheck, DaemonOnAnotherPortIsNotRunning) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1"});
  // A daemon process is running this time, so finding its name in the process list is not enough:
  // the port asked for must answer as well.
  RunResult r = sb.TolvactlRaw({"list", "nd", "--daemon-port", "1"});
  EXPECT_EQ(r.err, kNotRunning);
  EXPECT_EQ(r.status, 9);
}

TEST(CommonCheck, ForeignServicesAreNotTheDaemon) {
  Sandbox sb;
  // A service that answers pings without the shared mask.
  sb.StartDaemon({"--drives", "1", "--ping-mask", "0"});
  RunResult r = sb.Tolvactl({"list", "nd"});
  EXPECT_EQ(r.err, kNotRunning);
  EXPECT_EQ(r.status, 9);
  // The real daemon under another executable name (letter case counts).
  for (const char* name : {"Tolva_Server.exe", "tolva_server"}) {
    std::string copy = sb.dir() + "/" + name;
    std::filesystem::copy_file(DaemonPath(), copy);
    sb.StartDaemonBinary(copy, {"--drives", "1"});
    r = sb.Tolvactl({"list", "nd"});
    EXPECT_EQ(r.err, kNotRunning) << name;
    EXPECT_EQ(r.status, 9) << name;
  }
}

TEST(VersionDaemonDown, RunsTheExecutableWithDashV) {
  Sandbox sb;
  std::string bin = sb.product_root() + "/bin";
  std::filesystem::create_directories(bin);
  {
    // The inner scope closes the stream before the script is run: its text must be flushed, and a
    // file still open for writing may not be executable (ETXTBSY).
    std::ofstream f(bin + "/tolva_server.exe");
    // The script exits with 7 unless its first argument is -v, so a successful run proves that the
    // flag was passed. It writes one line to each output stream to show what becomes of both.
    f << "#!/bin/sh\n[ \"$1\" = -v ] || exit 7\necho 'Vantorix server 9.9.9'\necho warn >&2\n";
  }
  // A file made by ofstream has no execute permission.
  chmod((bin + "/tolva_server.exe").c_str(), 0755);
  RunResult r = sb.Tolvactl({"version", "--daemon-port", "1"});
  // The script's stdout and stderr both land in the server version field, each with its own
  // newline, and a blank line follows. The driver version stays empty without failing the command.
  EXPECT_EQ(r.out, "tolvactl version:             " + kClient +
                       "\n"
                       "tolva_server version:         Vantorix server 9.9.9\nwarn\n\n"
                       "tolva kernel driver version:  \n");
  EXPECT_EQ(r.err, "Tolvactl version successfully.\n");
  EXPECT_EQ(r.status, 0);

  // An executable that fails: the error has no status code, so the exit status is 2.
  {
    // Reopening truncates the file but keeps its mode, so no second chmod is needed.
    std::ofstream f(bin + "/tolva_server.exe");
    f << "#!/bin/sh\nexit 3\n";
  }
  r = sb.Tolvactl({"version", "--daemon-port", "1"});
  // The client's version is known by now, yet a failure prints none of it.
  EXPECT_EQ(r.out, "");
  // The script's 3 survives only in the message text; the tool itself exits with 2.
  EXPECT_EQ(r.err, "Tolvactl version failed: exit status 3\n");
  EXPECT_EQ(r.status, 2);
}

TEST(VersionDaemonDown, AndExecutableMissing) {
  Sandbox sb;
  RunResult r = sb.Tolvactl({"version", "--daemon-port", "1", "--format", "json"});
  // The sandbox's bin folder is never filled here, so starting the program fails before it can
  // return an exit status.
  std::string msg =
      "fork/exec " + sb.product_root() + "/bin/tolva_server.exe: no such file or directory";
  EXPECT_EQ(r.err, "Tolvactl version failed: " + msg + "\n");
  // The JSON error code equals the exit status, and the path's slashes appear unescaped.
  EXPECT_EQ(r.out, "{\n    \"ErrorCode\": 2,\n    \"ErrorMessage\": \"" + msg +
                       "\",\n    \"Result\": null\n}\n");
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace e2e
