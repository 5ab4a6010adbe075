// Arguments a careless or hostile operator types: device paths that climb out of the host root,
// names that are not UTF-8, names long enough to swell the daemon's answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"
#include "md_fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Keeps the newline. Text without one gives an empty string, since npos + 1 wraps to 0, so an
// unfinished line does not match.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

TEST(ArgumentSafety, DevicePathClimbingOutOfTheHostRootIsNoDevice) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1"});
  // The directory makes "/dev/sdx/.." resolvable under the host root. Without it the lookup would
  // fail on the missing component, whatever the tool did about "..".
  fs::create_directories(sb.host_root() + "/dev/sdx");
  for (const char* dev :
       {"/dev/sdx/../../../../../../etc/passwd", "/dev/sdx/../sdx", "/dev/nvme0n1/../nvme0n1"}) {
    RunResult r = sb.Tolvactl({"create", "pd", dev});
    EXPECT_EQ(r.err,
              std::string("Create physical drive failed: Device does not exist: ") + dev + "\n");
    EXPECT_EQ(r.status, 9) << dev;
  }
  // The refusal must come from the tool itself, before the create call reaches the daemon.
  EXPECT_THAT(sb.daemon_log(), Not(HasSubstr("PhysicalDriveCreate")));
}

TEST(ArgumentSafety, NamesThatAreNotUTF8AreRefusedBeforeAnyCall) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1"});
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  // Three ways to break UTF-8: a byte that occurs in no sequence, a lead byte without its
  // continuation, and an encoded surrogate. In the second, 0x28 is a plain "(", so the message
  // escapes the byte before it and prints the bracket as it is.
  const Case cases[] = {
      {{"create", "pd", "nqn.\xff"},
       "Create physical drive failed: Invalid UTF-8 in argument: \"nqn.\\xff\"\n"},
      {{"create", "pd", "/dev/nvme0n1", "nqn.a\xc3\x28"},
       "Create physical drive failed: Invalid UTF-8 in argument: \"nqn.a\\xc3(\"\n"},
      {{"replace", "pd", "0", "nqn.\xed\xa0\x80"},
       "Replace physical drive failed: Invalid UTF-8 in argument: \"nqn.\\xed\\xa0\\x80\"\n"},
  };
  for (const Case& c : cases) {
    RunResult r = sb.Tolvactl(c.args);
    EXPECT_EQ(FirstLine(r.err), c.line);
    EXPECT_THAT(r.err, HasSubstr("Usage:"));
    // The wording has to be the tool's own, not the serialisation library's complaint.
    EXPECT_THAT(r.err, Not(HasSubstr("protobuf")));
    EXPECT_EQ(r.status, 3);
    // The same arguments again as JSON, where the error belongs in the document on standard
    // output.
    std::vector<std::string> json = c.args;
    json.insert(json.end(), {"--format", "json"});
    r = sb.Tolvactl(json);
    EXPECT_THAT(r.out, HasSubstr("\"ErrorMessage\": \"Invalid UTF-8 in argument: "));
  }
  EXPECT_THAT(sb.daemon_log(), Not(HasSubstr("PhysicalDriveCreate")));
  EXPECT_THAT(sb.daemon_log(), Not(HasSubstr("PhysicalDriveReplace")));
}

TEST(ArgumentSafety, LibraryMessagesAboutAnUndecodableMDRecordGoToTheLog) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "0"});
  sb.InstallMDFixtures();
  // One drive group whose mode text is the byte 0xff: not a valid record.
  md_fixture::WriteMDConfigFile(sb.host_root(),
                                std::string("\x12\x09\x08\x04\x12\x05\x08\x04\x12\x01\xff", 11));
  RunResult r = sb.Tolvactl({"list", "dg"});
  // Exact equality shows that the library's message stays off standard error; the log checks below
  // show where it went instead.
  EXPECT_EQ(r.err, "List drive group successfully.\nNo DGs can be listed\n");
  EXPECT_THAT(ReadFile(sb.log_path()), HasSubstr("[ERROR]"));
  EXPECT_THAT(ReadFile(sb.log_path()), HasSubstr("protobuf: String field"));
}

TEST(ArgumentSafety, LongNameKeepsTheDaemonsAnswer) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "2"});
  // The replace below needs an existing drive 0 in a group, so a failed setup ends the test here.
  ASSERT_EQ(sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "/dev/nvme1n1", "-q"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0-1", "-q"}).status, 0);
  // The daemon names the device it cannot find: its answer is longer than 8 KiB of metadata.
  const std::string name = "nqn." + std::string(8000, 'x');
  RunResult r = sb.Tolvactl({"replace", "pd", "0", name});
  // Comparing the whole line proves that the 8004-character name comes back uncut.
  EXPECT_EQ(r.err, "Replace physical drive failed: no NVMe drive matches " + name + "\n");
  EXPECT_EQ(r.status, 5);
}

}  // namespace
}  // namespace e2e
