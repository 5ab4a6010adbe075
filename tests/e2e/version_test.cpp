// version with the daemon up and down, and the daemon port flag.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "harness.h"
#include "tolva_build_version.h"

namespace e2e {
namespace {

// Adjacent string literals are joined at compile time, so TOLVA_BUILD_VERSION has to be a string
// literal, and the expected client version follows the build.
const std::string kClient = "Vantorix " TOLVA_BUILD_VERSION;

TEST(Version, DaemonUpShowsThreeAlignedLines) {
  Sandbox sb;
  sb.StartDaemon();
  // A surplus positional argument must change neither the output nor the exit status.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"version"}, {"version", "extra"}}) {
    RunResult r = sb.Tolvactl(args);
    // Each label is padded to 30 characters, for example 17 plus 13 spaces on the first line, so
    // the values line up.
    EXPECT_EQ(r.out, "tolvactl version:             " + kClient +
                         "\n"
                         "tolva_server version:         Vantorix 2.4.1-sim\n"
                         "tolva kernel driver version:  2.4.1-sim\n");
    // The success message goes to stderr, which leaves stdout with nothing but the version data.
    EXPECT_EQ(r.err, "Tolvactl version successfully.\n");
    EXPECT_EQ(r.status, 0);
  }
  RunResult r = sb.Tolvactl({"version", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": {\n"
            "        \"TolvaCtlVersion\": \"" +
                kClient +
                "\",\n"
                "        \"TolvaServerVersion\": \"Vantorix 2.4.1-sim\",\n"
                "        \"TolvaKernelDriverVersion\": \"2.4.1-sim\"\n    }\n}\n");
}

TEST(Version, FailedCallPassesTheDaemonsCodeAndMessage) {
  Sandbox sb;
  // The value reads as call=code:message; 13 must come back as the exit status and the text after
  // the colon in the stderr line.
  sb.StartDaemon({"--fail", "Version=13:version store unreadable"});
  RunResult r = sb.Tolvactl({"version"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Tolvactl version failed: version store unreadable\n");
  EXPECT_EQ(r.status, 13);
}

TEST(DaemonPort, RangeAndSyntax) {
  Sandbox sb;
  RunResult r = sb.TolvactlRaw({"version", "--daemon-port", "0"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Tolvactl version failed: Invalid TOLVA daemon port\n");
  EXPECT_EQ(r.status, 1);
  // -5 parses as a number, so it ends with status 1 like 0, not with the syntax status 3.
  r = sb.TolvactlRaw({"version", "--daemon-port", "-5", "--format", "json"});
  EXPECT_EQ(r.out, "");  // no JSON document on this path
  EXPECT_EQ(r.status, 1);
  r = sb.TolvactlRaw({"version", "--daemon-port", "abc"});
  // Only the first stderr line is compared; without a newline, find returns npos and substr keeps
  // the whole text.
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
            "Tolvactl version failed: invalid argument \"abc\" for \"--daemon-port\" flag: parsing "
            "\"abc\": invalid syntax");
  EXPECT_EQ(r.status, 3);
  // 65535 and 0x10 are valid ports: the command goes on (and finds no daemon there).
  for (const char* port : {"65535", "0x10"}) {
    // 65535 is the upper bound, and 0x10 shows that a hexadecimal prefix is accepted, giving port
    // 16.
    r = sb.TolvactlRaw({"version", "--daemon-port", port});
    EXPECT_EQ(r.err.find("Invalid TOLVA daemon port"), std::string::npos) << port;
    EXPECT_NE(r.status, 1) << port;
  }
}

}  // namespace
}  // namespace e2e
