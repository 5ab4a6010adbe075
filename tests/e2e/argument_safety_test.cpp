// Arguments a careless or hostile operator types: device paths that climb out of the host root,
// names that are not UTF-8, names long enough to swell the daemon's answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"
#include "md_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

TEST(ArgumentSafety, DevicePathClimbingOutOfTheHostRootIsNoDevice) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1"});
  fs::create_directories(sb.host_root() + "/dev/sdx");
  for (const char* dev :
       {"/dev/sdx/../../../../../../etc/passwd", "/dev/sdx/../sdx", "/dev/nvme0n1/../nvme0n1"}) {
    RunResult r = sb.Tolvactl({"create", "pd", dev});
    EXPECT_EQ(r.err,
              std::string("Create physical drive failed: Device does not exist: ") + dev + "\n");
    EXPECT_EQ(r.status, 9) << dev;
  }
  EXPECT_FALSE(Contains(sb.daemon_log(), "PhysicalDriveCreate")) << sb.daemon_log();
}

TEST(ArgumentSafety, NamesThatAreNotUTF8AreRefusedBeforeAnyCall) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "1"});
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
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
    EXPECT_TRUE(Contains(r.err, "Usage:")) << r.err;
    EXPECT_FALSE(Contains(r.err, "protobuf")) << r.err;
    EXPECT_EQ(r.status, 3);
    std::vector<std::string> json = c.args;
    json.insert(json.end(), {"--format", "json"});
    r = sb.Tolvactl(json);
    EXPECT_TRUE(Contains(r.out, "\"ErrorMessage\": \"Invalid UTF-8 in argument: ")) << r.out;
  }
  EXPECT_FALSE(Contains(sb.daemon_log(), "PhysicalDriveCreate")) << sb.daemon_log();
  EXPECT_FALSE(Contains(sb.daemon_log(), "PhysicalDriveReplace")) << sb.daemon_log();
}

TEST(ArgumentSafety, LibraryMessagesAboutAnUndecodableMDRecordGoToTheLog) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "0"});
  sb.InstallMDFixtures();
  // One drive group whose mode text is the byte 0xff: not a valid record.
  md_fixture::WriteMDConfigFile(sb.host_root(),
                                std::string("\x12\x09\x08\x04\x12\x05\x08\x04\x12\x01\xff", 11));
  RunResult r = sb.Tolvactl({"list", "dg"});
  EXPECT_EQ(r.err, "List drive group successfully.\nNo DGs can be listed\n");
  EXPECT_TRUE(Contains(ReadFile(sb.log_path()), "[ERROR]")) << ReadFile(sb.log_path());
  EXPECT_TRUE(Contains(ReadFile(sb.log_path()), "protobuf: String field"))
      << ReadFile(sb.log_path());
}

TEST(ArgumentSafety, LongNameKeepsTheDaemonsAnswer) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "2"});
  ASSERT_EQ(sb.Tolvactl({"create", "pd", "/dev/nvme0n1", "/dev/nvme1n1", "-q"}).status, 0);
  ASSERT_EQ(sb.Tolvactl({"create", "dg", "RAID1", "0-1", "-q"}).status, 0);
  // The daemon names the device it cannot find: its answer is longer than 8 KiB of metadata.
  const std::string name = "nqn." + std::string(8000, 'x');
  RunResult r = sb.Tolvactl({"replace", "pd", "0", name});
  EXPECT_EQ(r.err, "Replace physical drive failed: no NVMe drive matches " + name + "\n");
  EXPECT_EQ(r.status, 5);
}

}  // namespace
}  // namespace e2e
