// describe, edit and delete config against the simulated daemon: the LED configuration as YAML
// and JSON, SED keys typed at a hidden prompt or imported from a file, their deletion, the
// refusals at standard input, and that no key ever shows up anywhere but in the daemon's store.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "harness.h"
#include "pty_session.h"
#include "support/poll.h"
#include "tolvaapi.pb.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using Keys = std::map<std::string, std::string>;

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

class Config : public testing::Test {
 protected:
  void SetUp() override { sb.StartDaemon({"--drives", "3"}); }

  // The SED keys the daemon has stored, read from its saved configuration.
  Keys StoredKeys() {
    tvapi::TolvaConfig cfg;
    std::string bytes = ReadFile(sb.product_root() + "/conf/tolva.conf");
    if (!bytes.empty()) {
      EXPECT_TRUE(cfg.ParseFromString(bytes));
    }
    Keys keys;
    for (const auto& [guid, key] : cfg.sed_conf().key_map()) {
      for (const auto& [range, text] : key.range_key())
        keys[guid + (range == 0 ? "" : "#" + std::to_string(range))] = text;
    }
    return keys;
  }

  std::string WriteKeyFile(const std::string& name, const std::string& text) {
    std::string path = sb.dir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // A run of tolvactl with standard input as given (empty: /dev/null).
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return sb.TolvactlWith(args, RunOptions{{}, 30000, input});
  }

  // The daemon's log since `mark` holds no call that changes a setting.
  void ExpectNothingSent(size_t mark) {
    std::string since = sb.daemon_log().substr(mark);
    EXPECT_THAT(since, Not(HasSubstr("ConfigEdit")));
    EXPECT_THAT(since, Not(HasSubstr("ConfigDelete")));
  }

  // tolvactl edit config sed <guid> on a terminal: types `keys` once the hidden prompt reads.
  std::unique_ptr<PtySession> TypeKey(const std::string& guid, const std::string& keys) {
    std::vector<std::string> argv{TolvactlPath(),
                                  "edit",
                                  "config",
                                  "sed",
                                  guid,
                                  "--daemon-port",
                                  std::to_string(sb.daemon_port())};
    auto pty = std::make_unique<PtySession>(argv, sb.env());
    // Nothing is drawn on the terminal: wait until its echo is off.
    support::PollUntil([&] { return pty->SttyA() != pty->InitialStty(); }, std::chrono::seconds(5));
    EXPECT_THAT(pty->SttyA(), HasSubstr("-echo "));
    pty->Send(keys);
    return pty;
  }

  Sandbox sb;
};

// ---------------------------------------------------------------------------------------------
// LED

TEST_F(Config, DescribeLedAsYamlOnStandardError) {
  RunResult r = sb.Tolvactl({"describe", "config", "led"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Describe config successfully.\n" + Golden("describe_config_led.yaml"));
  EXPECT_EQ(r.status, 0);

  // A YAML reader gets the simulated configuration back, texts as texts.
  YAML::Node doc = YAML::Load(r.err.substr(r.err.find('\n') + 1));
  EXPECT_TRUE(doc["auto_import"].as<bool>());
  EXPECT_EQ(doc["vendor"].as<std::string>(), "0x1d6f");
  EXPECT_EQ(doc["enabled_cmd"].as<std::string>(), "ipmitool raw 0x30 0x70 0x0c 0x01");
  EXPECT_EQ(doc["slot_id_offset"].as<uint32_t>(), 0u);
  ASSERT_EQ(doc["led_bdf"].size(), 3u);
  EXPECT_EQ(doc["led_bdf"][1].as<std::string>(), "0x0000008700");
  EXPECT_EQ(doc["led_reg"]["attn"]["mask"].as<std::string>(), "");
  EXPECT_EQ(doc["led_state"]["pwr"]["off"].as<std::string>(), "0x00");
  EXPECT_EQ(doc["led_state"]["attn"]["on"].as<std::string>(), "0x40");
  EXPECT_EQ(doc["led_pattern"]["rebuild"]["pwr"].as<std::string>(), "blink");
  EXPECT_EQ(doc["led_pattern"]["normal"]["attn"].as<std::string>(), "off");
  EXPECT_EQ(doc["special_pattern"]["hotspare"].size(), 4u);
  EXPECT_EQ(doc["special_pattern"]["hotspare"][3]["ms"].as<uint32_t>(), 1250u);
  EXPECT_EQ(doc["special_pattern"]["hotspare"][0]["stat"].as<std::string>(), "on");

  r = sb.Tolvactl({"describe", "conf", "led", "extra", "--format", "json"});
  EXPECT_EQ(r.out, Golden("describe_config_led.json"));
  EXPECT_EQ(r.err, "Describe config successfully.\n");
}

TEST_F(Config, DeleteLed) {
  size_t mark = sb.daemon_log().size();
  RunResult r = sb.Tolvactl({"delete", "config", "led"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Delete config successfully.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(sb.daemon_log().substr(mark), HasSubstr("ConfigDelete: OK"));
  r = sb.Tolvactl({"describe", "config", "led"});
  EXPECT_THAT(r.err, HasSubstr("\nvendor: \"\"\n"));
  EXPECT_THAT(r.err, HasSubstr("\nled_bdf: []\n"));
}

// ---------------------------------------------------------------------------------------------
// SED keys

TEST_F(Config, KeyTypedAtTheHiddenPromptReachesTheDaemon) {
  const std::string key = "Typed-K3y-\xc3\xa9t\xc3\xa9";
  auto pty = TypeKey("nqn.2024-01.test:drive1", "x\x7f" + key + "\r");
  RunResult r = pty->Wait();
  EXPECT_EQ(r.out, "Enter Key: ");  // and no line break after the hidden input
  EXPECT_EQ(r.err, "Edit config successfully.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(pty->Screen(), "");  // no echo, not even stars
  EXPECT_EQ(pty->SttyA(), pty->InitialStty());
  EXPECT_EQ(StoredKeys(), (Keys{{"nqn.2024-01.test:drive1", key}}));

  r = sb.Tolvactl({"describe", "config", "sed"});
  EXPECT_EQ(r.out, "Totally 1 SED keys.\nDevice GUIDs:\n    nqn.2024-01.test:drive1\n");
  EXPECT_EQ(r.err, "Describe config successfully.\n");
  r = sb.Tolvactl({"describe", "config", "sed", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": {\n"
            "        \"guids\": [\n            \"nqn.2024-01.test:drive1\"\n        ]\n    }\n}\n");
}

TEST_F(Config, HiddenPromptInterruptedOrEnded) {
  struct Case {
    std::string keys;
    int signal;
  };
  for (const Case& c : {Case{"abc\x03", 0}, Case{"\x04", 0}, Case{"ab", SIGTERM}}) {
    size_t mark = sb.daemon_log().size();
    auto pty = TypeKey("nqn.x", c.keys);
    if (c.signal) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      pty->Signal(c.signal);
    }
    RunResult r = pty->Wait();
    EXPECT_EQ(r.out, "Enter Key: ");
    if (c.signal) {
      EXPECT_EQ(pty->term_signal(), c.signal);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(StartsWith(r.err, "Edit config failed: Failed to read key\nUsage:\n")) << r.err;
      EXPECT_EQ(r.status, 3);
    }
    EXPECT_EQ(pty->SttyA(), pty->InitialStty()) << c.keys;
    ExpectNothingSent(mark);
  }
  EXPECT_TRUE(StoredKeys().empty());
}

// A paste that fails the hidden prompt (too long, or a control key inside it), arriving in pieces
// as a terminal emulator or ssh delivers it: the rest of it is neither echoed on the screen once
// the terminal is given back nor left for the shell to read.
TEST_F(Config, AFailedPasteAtTheHiddenPromptLeavesNoKeyOnScreenOrInTheInput) {
  std::string long_key;
  while (long_key.size() < 6000) long_key += "P4ste-S3cret-" + std::to_string(long_key.size());
  struct Case {
    std::string name;
    std::string paste;
  };
  const Case cases[] = {
      {"longer than the prompt takes", long_key + "\r"},
      {"Ctrl-C inside", "Half-S3cret\x03" + long_key.substr(0, 2000) + "\r"},
  };
  for (const Case& c : cases) {
    size_t mark = sb.daemon_log().size();
    auto pty = TypeKey("nqn.x", "");
    EXPECT_TRUE(pty->SendInPieces(c.paste, 700, 15)) << c.name;
    RunResult r = pty->Wait();
    EXPECT_EQ(r.out, "Enter Key: ") << c.name;
    EXPECT_TRUE(StartsWith(r.err, "Edit config failed: Failed to read key\nUsage:\n")) << r.err;
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(pty->Screen(), "") << c.name;
    EXPECT_EQ(pty->UnreadInput(), "") << c.name;
    EXPECT_EQ(pty->SttyA(), pty->InitialStty()) << c.name;
    EXPECT_THAT(r.err, Not(HasSubstr("S3cret")));
    ExpectNothingSent(mark);
  }
  EXPECT_TRUE(StoredKeys().empty());
}

TEST_F(Config, TypedKeyThatIsNotUtf8IsRefused) {
  size_t mark = sb.daemon_log().size();
  auto pty = TypeKey("nqn.x", "caf\xe9\r");
  RunResult r = pty->Wait();
  EXPECT_TRUE(StartsWith(r.err, "Edit config failed: Invalid UTF-8 in key\nUsage:\n")) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("caf")));
  EXPECT_EQ(r.status, 3);
  ExpectNothingSent(mark);
}

TEST_F(Config, KeyFileImport) {
  std::string file = WriteKeyFile("keys.txt",
                                  "nqn.2024-01.test:a, key one\r\n"
                                  "\n"
                                  "   \r\n"
                                  "t10.ATA-disk-b,\tkey-two\n"
                                  "naa.5000c500a1b2c3d4,first\n"
                                  "naa.5000c500a1b2c3d4 , second \n"
                                  "nqn.2024-01.test:e,k\xc3\xa9y");
  RunResult r = sb.Tolvactl({"edit", "config", "sed", "file", file});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Edit config successfully.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(StoredKeys(), (Keys{{"nqn.2024-01.test:a", "keyone"},
                                {"t10.ATA-disk-b", "\tkey-two"},
                                {"naa.5000c500a1b2c3d4", "second"},
                                {"nqn.2024-01.test:e", "k\xc3\xa9y"}}));
  r = sb.Tolvactl({"describe", "config", "sed"});
  EXPECT_EQ(r.out,
            "Totally 4 SED keys.\nDevice GUIDs:\n    naa.5000c500a1b2c3d4\n"
            "    nqn.2024-01.test:a\n    nqn.2024-01.test:e\n    t10.ATA-disk-b\n");

  // A pipe: keys from a secret store need not touch a disk.
  r = Run({"edit", "config", "sed", "file", "/dev/stdin"}, "nqn.2024-01.test:f,piped\n");
  EXPECT_EQ(r.err, "Edit config successfully.\n");
  EXPECT_EQ(StoredKeys().at("nqn.2024-01.test:f"), "piped");
}

// gRPC's tracers dump the bytes of every request when the environment switches them on; a key
// must reach neither the log as text nor as a hex dump, whichever tracer is asked for.
TEST_F(Config, KeysStayOutOfTheLogWhateverTracingTheEnvironmentAsks) {
  const std::vector<std::string> tracers = {
      "tcp", "http", "all", "secure_endpoint", "http2_stream_state", "api", "tcp,http", "all,-api"};
  for (size_t i = 0; i < tracers.size(); ++i) {
    const std::string key = "Tr4ce-S3cret-" + std::to_string(i);
    std::string hex;
    for (unsigned char c : key) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x ", c);
      hex += b;
    }
    hex.pop_back();
    Sandbox traced;
    traced.env()["GRPC_TRACE"] = tracers[i];
    traced.env()["GRPC_VERBOSITY"] = "DEBUG";
    // A sandbox of its own for a log of its own; the daemon is this fixture's.
    const std::string guid = "nqn.t:" + std::to_string(i);
    std::string file = WriteKeyFile("trace" + std::to_string(i), guid + "," + key + "\n");
    RunResult r = traced.TolvactlRaw({"edit", "config", "sed", "file", file, "--verbosity",
                                      "--daemon-port", std::to_string(sb.daemon_port())});
    EXPECT_EQ(r.err, "Edit config successfully.\n") << tracers[i];
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(StoredKeys().at(guid), key);
    const std::string log = ReadFile(traced.log_path());
    EXPECT_FALSE(log.empty());
    EXPECT_THAT(log, Not(HasSubstr(key))) << tracers[i] << "\n" << log;
    EXPECT_THAT(log, Not(HasSubstr(hex))) << tracers[i];
    EXPECT_THAT(r.out + r.err, Not(HasSubstr(key)));
  }
}

// Standard input that is no terminal, or ends before the phrase: refused, and nothing is sent.
// (The refusals of arguments and key files are the nouns' unit tests.)
TEST_F(Config, RefusedAtStandardInputAndNothingSent) {
  struct Refusal {
    std::vector<std::string> args;
    std::string err;  // the failure line
  };
  const Refusal cases[] = {
      {{"edit", "config", "sed", "nqn.a"}, "Edit config failed: Failed to read key"},
      {{"delete", "config", "sed", "all"},
       "Delete config failed: Input text does not match IMEANTODELETEALL"},
  };
  for (const Refusal& c : cases) {
    size_t mark = sb.daemon_log().size();
    RunResult r = Run(c.args);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.err + "\n");
    EXPECT_THAT(r.err, HasSubstr("\nUsage:\n"));
    EXPECT_EQ(r.status, 3);
    ExpectNothingSent(mark);
    EXPECT_TRUE(StoredKeys().empty());
  }
}

TEST_F(Config, EmptyKeyGoesToTheDaemon) {
  std::string file = WriteKeyFile("keys.txt", "nqn.a,\n");
  RunResult r = sb.Tolvactl({"edit", "config", "sed", "file", file});
  EXPECT_TRUE(StartsWith(r.err, "Edit config failed: the SED key for nqn.a range 0 is empty\n"))
      << r.err;
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(StoredKeys().empty());
}

TEST_F(Config, DeleteOneDrivesKeys) {
  std::string file = WriteKeyFile("keys.txt", "nqn.a,k1\nnqn.b,k2\n");
  ASSERT_EQ(sb.Tolvactl({"edit", "config", "sed", "file", file}).status, 0);
  RunResult r = sb.Tolvactl({"delete", "config", "sed", "nqn.a"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Delete config successfully.\n");
  EXPECT_EQ(StoredKeys(), (Keys{{"nqn.b", "k2"}}));
  r = sb.Tolvactl({"delete", "config", "sed", "nqn.a"});
  EXPECT_EQ(r.err, "Delete config failed: no SED key is stored for nqn.a\n");
  EXPECT_EQ(r.status, 5);
}

TEST_F(Config, DeleteAllAfterTheTypedPhrase) {
  std::string file = WriteKeyFile("keys.txt", "nqn.a,k1\nnqn.b,k2\n");
  const std::string question =
      "Do you really want to delete all SED key?\nRepeat IMEANTODELETEALL to continue: ";
  for (const std::string& wrong :
       std::vector<std::string>{"imeantodeleteall\n", "IMEANTODELETEALL \n", " IMEANTODELETEALL\n",
                                "IMEANTODELETE\n", "\n"}) {
    ASSERT_EQ(sb.Tolvactl({"edit", "config", "sed", "file", file}).status, 0);
    size_t mark = sb.daemon_log().size();
    RunResult r = Run({"delete", "config", "sed", "all"}, wrong);
    EXPECT_EQ(r.out, question);
    EXPECT_TRUE(StartsWith(
        r.err, "Delete config failed: Input text does not match IMEANTODELETEALL\nUsage:\n"))
        << wrong;
    EXPECT_EQ(r.status, 3);
    ExpectNothingSent(mark);
    EXPECT_EQ(StoredKeys().size(), 2u);
  }
  for (const std::string& right :
       std::vector<std::string>{"IMEANTODELETEALL\n", "IMEANTODELETEALL\r\n", "IMEANTODELETEALL",
                                "IMEANTODELETEALL\nmore lines\n"}) {
    ASSERT_EQ(sb.Tolvactl({"edit", "config", "sed", "file", file}).status, 0);
    RunResult r = Run({"delete", "config", "sed", "all"}, right);
    EXPECT_EQ(r.out, question);
    EXPECT_EQ(r.err, "Delete config successfully.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(StoredKeys().empty());
  }
  RunResult r = sb.Tolvactl({"describe", "config", "sed"});
  EXPECT_EQ(r.out, "Totally 0 SED keys.\n");
  r = sb.Tolvactl({"describe", "config", "sed", "--format", "json"});
  EXPECT_EQ(r.out,
            "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": {}\n}\n");
}

// Every key used here, typed or imported, accepted or refused: none may show up in the log, on
// either output stream, on the terminal, in an error message or in the daemon's log.
TEST_F(Config, KeysAppearNowhereButInTheDaemonsStore) {
  const std::vector<std::string> keys = {"Pr0mpt-S3cret-Q",  "F1le-S3cret-W",  "B4d-L1ne-S3cret-E",
                                         "Sw4pped-S3cret-R", "Pip3d-S3cret-T", "L0ng-S3cret-Y"};
  std::string seen;
  auto record = [&](const RunResult& r) { seen += r.out + r.err; };

  auto pty = TypeKey("nqn.k:1", keys[0] + "\r");
  record(pty->Wait());
  seen += pty->Screen();
  record(sb.Tolvactl(
      {"edit", "config", "sed", "file", WriteKeyFile("good", "nqn.k:2," + keys[1] + "\n")}));
  record(sb.Tolvactl({"edit", "config", "sed", "file",
                      WriteKeyFile("bad", "nqn.k:3," + keys[2] + "," + keys[2] + "\n")}));
  record(sb.Tolvactl(
      {"edit", "config", "sed", "file", WriteKeyFile("swapped", keys[3] + ",nqn.k:4\n")}));
  record(Run({"edit", "config", "sed", "file", "/dev/stdin"}, "nqn.k:5," + keys[4] + "\n"));
  record(Run({"edit", "config", "sed", "file", "/dev/stdin"},
             "nqn.k:6," + keys[5] + "\nnqn.k:7,x\xff\n"));
  record(sb.Tolvactl({"describe", "config", "sed", "--format", "json"}));
  record(sb.Tolvactl({"describe", "config", "led", "--format", "json"}));

  EXPECT_EQ(StoredKeys(), (Keys{{"nqn.k:1", keys[0]}, {"nqn.k:2", keys[1]}, {"nqn.k:5", keys[4]}}));
  const std::string log = ReadFile(sb.log_path());
  const std::string daemon_log = sb.daemon_log();
  EXPECT_FALSE(log.empty());
  for (const std::string& key : keys) {
    EXPECT_THAT(seen, Not(HasSubstr(key))) << key;
    EXPECT_THAT(log, Not(HasSubstr(key))) << key;
    EXPECT_THAT(daemon_log, Not(HasSubstr(key))) << key;
  }
}

}  // namespace
}  // namespace e2e
