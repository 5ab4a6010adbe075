// describe, edit and delete config in this process against the mocked daemon: every refusal that
// needs neither a terminal nor standard input, with nothing sent (the mock fails any call but the
// ping), and the LED configuration as the daemon describes it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/host_root.h"
#include "support/mock_daemon.h"
#include "support/text.h"

namespace {

using support::EqualsProto;
using support::FirstLine;
using support::MockDaemon;
using support::Ran;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Runs each refused command line and compares the status line, the exit status and whether usage
// follows. Config names are case-sensitive, so both LED and led stay unknown where they do not fit
// the verb. For edit config sed the word after sed decides the count: file needs exactly three
// arguments, anything else two.
TEST(ConfigNouns, RefusedAndNothingSent) {
  struct Refusal {
    std::vector<std::string> args;
    // Empty means that no file is made. The values <dir> and <100MB> are markers, not contents:
    // the loop below puts a folder or an oversized file in place.
    std::string key_file;  // written to <folder>/F, named {F} in args and messages
    std::string line;      // the status line
    // In this table status 3 comes with usage, while 5 and 9 come without.
    int status;
    bool usage;
  };
  const Refusal cases[] = {
      {{"describe", "config"},
       "",
       "Describe config failed: Requires at least 1 argument(s)",
       3,
       true},
      {{"describe", "config", "LED"}, "", "Describe config failed: Unknown config: LED", 5, false},
      {{"edit", "config"}, "", "Edit config failed: Requires at least 1 argument(s)", 3, true},
      {{"edit", "config", "led", "led.yaml"},
       "",
       "Edit config failed: Unknown config:  led",
       5,
       false},
      {{"edit", "config", "sed"},
       "",
       "Edit config failed: Requires at least 2 argument(s)",
       3,
       true},
      {{"edit", "config", "sed", "file"},
       "",
       "Edit config failed: Requires exactly 3 argument(s)",
       3,
       true},
      {{"edit", "config", "sed", "file", "a", "b"},
       "",
       "Edit config failed: Requires exactly 3 argument(s)",
       3,
       true},
      {{"edit", "config", "sed", "nqn.a", "extra"},
       "",
       "Edit config failed: Requires exactly 2 argument(s)",
       3,
       true},
      {{"edit", "config", "sed", "eui.0000000000000001"},
       "",
       "Edit config failed: Invalid GUID: eui.0000000000000001",
       9,
       false},
      {{"edit", "config", "sed", "nqn.\xff"},
       "",
       "Edit config failed: Invalid UTF-8 in argument: \"nqn.\\xff\"",
       3,
       true},
      {{"edit", "config", "sed", "file", "{F}"},
       "nqn.a,k1\n\n  \nnqn.b,k2,k3\n",
       "Edit config failed: Invalid format in file {F}, line 4: {F}",
       3,
       true},
      {{"edit", "config", "sed", "file", "{F}"},
       "nqn.a k1\n",
       "Edit config failed: Invalid format in file {F}, line 1: {F}",
       3,
       true},
      {{"edit", "config", "sed", "file", "{F}"},
       "NQN.a,k1\n",
       "Edit config failed: Invalid GUID in file {F}, line 1: {F}",
       3,
       true},
      {{"edit", "config", "sed", "file", "{F}"},
       "nqn.a,k1\nhunter2,nqn.b\n",
       "Edit config failed: Invalid GUID in file {F}, line 2: {F}",
       3,
       true},
      {{"edit", "config", "sed", "file", "{F}"},
       std::string("nqn.a\0b,k1\n", 11),
       "Edit config failed: Invalid GUID in file {F}, line 1: {F}",
       3,
       true},
      {{"edit", "config", "sed", "file", "{F}"},
       "nqn.a,k\xe9y\n",
       "Edit config failed: Invalid UTF-8 in file {F}, line 1: {F}",
       3,
       true},
      {{"edit", "config", "sed", "file", "{F}"},
       "",
       "Edit config failed: open {F}: no such file or directory: {F}",
       3,
       true},
      {{"edit", "config", "sed", "file", "{F}"},
       "<dir>",
       "Edit config failed: read {F}: is a directory: {F}",
       3,
       true},
      {{"edit", "config", "sed", "file", "{F}"},
       "<100MB>",
       "Edit config failed: read {F}: file too large (more than 64 MiB): {F}",
       3,
       true},
      {{"delete", "config"}, "", "Delete config failed: Requires at least 1 argument(s)", 3, true},
      {{"delete", "config", "led", "extra"},
       "",
       "Delete config failed: Requires exactly 1 argument(s)",
       3,
       true},
      {{"delete", "config", "sed"},
       "",
       "Delete config failed: Requires exactly 2 argument(s)",
       3,
       true},
      {{"delete", "config", "foo"}, "", "Delete config failed: Config not found: foo", 3, true},
      {{"delete", "config", "sed", "eui.0000000000000001"},
       "",
       "Delete config failed: Invalid GUID: eui.0000000000000001",
       3,
       true},
  };
  // Declared outside the loop, so one folder serves the whole table and only F inside it changes.
  support::TempHost folder;
  const std::string path = folder.base() + "/F";
  for (const auto& c : cases) {
    // Removes what the previous case left, be it a file or a folder, so that cases without a key
    // file really find nothing.
    std::filesystem::remove_all(path);
    if (c.key_file == "<dir>") {
      std::filesystem::create_directories(path);
    } else if (c.key_file == "<100MB>") {
      std::ofstream(path) << "nqn.a,k\n";
      // Grows the file to 100000000 bytes without writing them, well past the limit of 67108864.
      // Its first line is well formed, so size is the only ground for refusal.
      ASSERT_EQ(truncate(path.c_str(), 100 * 1000 * 1000), 0);
    } else if (!c.key_file.empty()) {
      // Streaming a std::string writes its full length, embedded zero bytes included.
      std::ofstream(path, std::ios::binary) << c.key_file;
    }
    std::vector<std::string> args;
    // Replaces only an argument that is {F} as a whole, unlike the message below, where it stands
    // inside the text.
    for (const auto& a : c.args) args.push_back(a == "{F}" ? path : a);
    std::string want = c.line;
    // Messages can name the file twice, so this repeats until no {F} is left; it ends because the
    // path holds no {F} itself.
    for (size_t at; (at = want.find("{F}")) != std::string::npos;) want.replace(at, 3, path);
    // A new mock for each case ties an unexpected call to the command line that made it.
    MockDaemon daemon;
    Ran r = daemon.Tolvactl(args);
    // Compares the first line alone, since usage text may follow; that is checked separately on
    // the next line.
    EXPECT_EQ(FirstLine(r.err), want + "\n");
    EXPECT_EQ(r.err.find("\nUsage:\n") != std::string::npos, c.usage) << r.err;
    EXPECT_EQ(r.status, c.status) << want;
  }
}

// The LED states and patterns of a configuration that does not use them: empty texts, and every
// member written all the same.
TEST(ConfigNouns, LedStatesAndPatternsOnlyWhenUsed) {
  // Both switches are off while a state and a pattern are set all the same. The expected output
  // shows empty texts for them, so the printing has to follow the switches and not the data.
  tvapi::LedConfig led;
  // A bare on can be read as a boolean in YAML, so this value also checks that the output quotes
  // it.
  led.set_vendor("on");
  led.set_use_conf_addr(false);
  led.set_use_conf_pattern(false);
  (*led.mutable_pwr_state())[1] = 1;
  tvapi::LedPairState p;
  p.set_pwr(tvapi::LS_ON);
  (*led.mutable_pattern())[0] = p;
  tvapi::ConfigDescribeRequest want;
  want.set_type(tvapi::CT_LED);
  tvapi::ConfigDescribeReply reply;
  *reply.mutable_led_conf() = led;
  MockDaemon daemon;
  // Two calls are expected, one for each output format below, and both get the same reply.
  EXPECT_CALL(daemon.api(), ConfigDescribe(_, EqualsProto(want), _))
      .Times(2)
      .WillRepeatedly(DoAll(SetArgPointee<2>(reply), Return(grpc::Status::OK)));
  Ran r = daemon.Tolvactl({"describe", "config", "led"});
  // The YAML text arrives in r.err behind the status line and is compared to the last blank line,
  // which fixes the order of members too. The JSON document further down is read from r.out.
  EXPECT_EQ(r.err,
            "Describe config successfully.\n"
            "auto_import: false\n"
            "vendor: \"on\"\n"
            "product: \"\"\n"
            "enabled_cmd: \"\"\n"
            "init_all_led: false\n"
            "slot_id_offset: 0\n"
            "use_conf_addr: false\n"
            "use_conf_pattern: false\n"
            "led_bdf: []\n"
            "led_reg:\n  pwr:\n    addr: \"\"\n    mask: \"\"\n"
            "  attn:\n    addr: \"\"\n    mask: \"\"\n"
            "led_state:\n  pwr:\n    \"off\": \"\"\n    \"on\": \"\"\n    blink: \"\"\n"
            "  attn:\n    \"off\": \"\"\n    \"on\": \"\"\n    blink: \"\"\n"
            "led_pattern:\n  normal:\n    pwr: \"\"\n    attn: \"\"\n"
            "  failure:\n    pwr: \"\"\n    attn: \"\"\n"
            "  rebuild:\n    pwr: \"\"\n    attn: \"\"\n"
            "  locate:\n    pwr: \"\"\n    attn: \"\"\n"
            "special_pattern: {}\n"
            "\n");
  r = daemon.Tolvactl({"describe", "config", "led", "--format", "json"});
  // The empty list is null in JSON but [] in YAML, while the empty map is {} in both.
  EXPECT_TRUE(Contains(r.out, "\"LedBdf\": null,")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\"SpecialPattern\": {}\n")) << r.out;
}

}  // namespace
