// restore config without --auto: the selection and the confirmation, read from piped input and
// typed on a terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <memory>

#include <google/protobuf/util/message_differencer.h>

#include "harness.h"
#include "restore_drives.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using google::protobuf::util::MessageDifferencer;

// Three records, of epochs 1, 2 and 3.
void ThreeRecords(Sandbox& sb) {
  // Drive i holds epoch i + 1 and a time i seconds past the base. At 80 MiB the images exceed the
  // 64 MiB that RecordPosition steps back from the end.
  MakeConfFolder(sb);
  for (int i = 0; i < 3; ++i) {
    RecordFields s;
    s.config = SampleConfig(i + 1).SerializeAsString();
    s.timestamp = 1700000000 + i;
    AddImageDrive(sb, "nvme" + std::to_string(i) + "n1", 80 * kMiB, EncodeRecord(s));
  }
}

// Repeats the values ThreeRecords stores, so the two must change together. The UUID is the text of
// RecordFields' default halves, which ThreeRecords leaves as they are.
std::string Listing() {
  std::string text = "Found the following configs:\n";
  for (int i = 0; i < 3; ++i) {
    text += std::to_string(i) + ": Device /dev/nvme" + std::to_string(i) +
            "n1, UUID 00010203-0405-0607-0809-0a0b0c0d0e0f, Epoch " + std::to_string(i + 1) +
            ", Time " + UtcTimeText(1700000000 + i) + "\n";
  }
  return text;
}

TEST(RestoreConfigPrompt, PipedAnswers) {
  const std::string select = "Please select one config to restore (0-2): ";
  struct Case {
    std::string input;
    int status;
    std::string result;  // the line on standard error
    bool confirm_asked;  // the confirmation prompt was shown
    int written = -1;    // the record whose configuration was written; -1: none
  };
  // Only the first word of a line counts: "0   and more words" selects 0 and "no thanks" is
  // reported as "no". Text that is not a number, or is too large, is reported as selection 0 and
  // refused, although 0 itself is a valid choice. A blank first line is refused rather than
  // skipped, whereas a blank line or end of input at the confirmation cancels with status 1.
  const Case cases[] = {
      {"1\ny\n", 0, "Restore config tolva.conf successfully.\n", true, 1},
      {"2\nY\n", 0, "Restore config tolva.conf successfully.\n", true, 2},
      {"  0   and more words\n  y  \n", 0, "Restore config tolva.conf successfully.\n", true, 0},
      {"+1\ny", 0, "Restore config tolva.conf successfully.\n", true, 1},
      {"3\n", 9, "Restore config failed: Invalid selection: 3\n", false},
      {"-1\n", 9, "Restore config failed: Invalid selection: -1\n", false},
      {"abc\n", 9, "Restore config failed: Invalid selection: 0\n", false},
      {"1x\n", 9, "Restore config failed: Invalid selection: 0\n", false},
      {"99999999999999999999\n", 9, "Restore config failed: Invalid selection: 0\n", false},
      {"\n0\ny\n", 9, "Restore config failed: Invalid selection: 0\n", false},
      {"", 9, "Restore config failed: Invalid selection: 0\n", false},
      {"0\n\n", 1, "Restore config failed: operation canceled\n", true},
      {"0\n", 1, "Restore config failed: operation canceled\n", true},
      {"0\nn\n", 1, "Restore config failed: operation canceled\n", true},
      {"0\nN\n", 1, "Restore config failed: operation canceled\n", true},
      {"0\nyes\n", 9, "Restore config failed: Unknown answer: yes\n", true},
      {"0\nno thanks\n", 9, "Restore config failed: Unknown answer: no\n", true},
  };
  // Each run waits for the daemon check; the cases run side by side, each in its own sandbox.
  struct Run {
    // Declared before `result` so that it is destroyed after it: the future of a std::async thread
    // waits for that thread on destruction, so a failed ASSERT cannot remove a sandbox whose
    // command is still running.
    std::unique_ptr<Sandbox> sb;
    std::future<RunResult> result;
  };
  std::vector<Run> runs;
  for (const Case& c : cases) {
    Run run{std::make_unique<Sandbox>(), {}};
    ThreeRecords(*run.sb);
    RunOptions opts;
    opts.input = c.input;
    opts.timeout_ms = 60000;
    // The explicit launch policy starts the run at once; the default one may defer it until get()
    // and so run the cases one by one. The lambda holds the plain Sandbox pointer, which stays
    // valid when the unique_ptr moves into the vector, and its own copy of `opts`, which ends with
    // this iteration.
    run.result = std::async(std::launch::async, [sb = run.sb.get(), opts] {
      return sb->TolvactlWith({"restore", "config"}, opts);
    });
    runs.push_back(std::move(run));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    const Sandbox& sb = *runs[i].sb;
    RunResult r = runs[i].result.get();
    // Piped input is not echoed, so the confirmation follows the selection prompt directly on the
    // same line.
    std::string out = Listing() + select;
    if (c.confirm_asked) out += "Restore to " + ConfPath(sb) + " (y/N)?: ";
    EXPECT_EQ(r.out, out) << c.input;
    EXPECT_EQ(r.err, c.result) << c.input;
    EXPECT_EQ(r.status, c.status) << c.input;
    // Refused and canceled runs must leave no configuration file at all, so there is nothing to
    // parse for them.
    if (c.written < 0) {
      EXPECT_FALSE(fs::exists(ConfPath(sb))) << c.input;
      continue;
    }
    tvapi::TolvaConfig cfg;
    ASSERT_TRUE(cfg.ParseFromString(ReadFile(ConfPath(sb)))) << c.input;
    // Compares messages rather than bytes, because protobuf does not promise a fixed order for map
    // entries. Record n carries epoch n + 1.
    EXPECT_TRUE(MessageDifferencer::Equals(cfg, SampleConfig(c.written + 1))) << c.input;
  }
}

// The answers are read in blocks, not a byte per system call, and still one line each.
TEST(RestoreConfigPrompt, PipedAnswersAreReadInBlocks) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace (scripts/setup-deps.sh)";
  Sandbox sb;
  ThreeRecords(sb);
  const std::string trace = sb.dir() + "/reads";
  // The leak checker of a sanitizer build cannot run under ptrace.
  std::map<std::string, std::string> env = sb.env();
  env["ASAN_OPTIONS"] = "detect_leaks=0";
  // strace writes to its own file through -o, which keeps standard error free for the exact
  // comparison below. The input is 100004 bytes: the answer 1, its line padded with 100000 spaces,
  // and then y.
  RunResult r = RunProcess({"/usr/bin/strace", "-f", "-qq", "-e", "trace=read", "-e", "signal=none",
                            "-o", trace, TolvactlPath(), "restore", "config"},
                           env, {{}, 60000, "1" + std::string(100000, ' ') + "\ny\n"});
  EXPECT_EQ(r.err, "Restore config tolva.conf successfully.\n");
  EXPECT_EQ(r.status, 0);
  tvapi::TolvaConfig cfg;
  ASSERT_TRUE(cfg.ParseFromString(ReadFile(ConfPath(sb))));
  EXPECT_TRUE(MessageDifferencer::Equals(cfg, SampleConfig(2)));
  size_t reads = 0;
  const std::string calls = ReadFile(trace);
  // Counts the read calls on descriptor 0 by their text in the trace, which leaves out reads of
  // drives and other files.
  for (size_t at = calls.find("read(0,"); at != std::string::npos;
       at = calls.find("read(0,", at + 1))
    ++reads;
  // The lower bound shows that the trace really caught reads of standard input. Reading byte by
  // byte would take over 100000 calls, while 4096-byte blocks need about 25, so 100 leaves room
  // for other block sizes.
  EXPECT_GE(reads, 2u);
  EXPECT_LE(reads, 100u) << "standard input read a byte at a time";
}

// The terminal echoes what is typed and turns line breaks into CR LF.
std::string OnTerminal(const std::string& text) {
  std::string out;
  for (char ch : text) {
    // "2\n" becomes "2\r\n". The tests apply this to the whole expected transcript, as the
    // program's output and the echoed answers pass through the same terminal.
    if (ch == '\n') out += '\r';
    out += ch;
  }
  return out;
}

// Each answer is sent only once its prompt has appeared, so the echo lands right behind the prompt
// and the whole transcript can be compared exactly. Standard output and standard error both go to
// the terminal, so the result line is part of `r.out` here.
TEST(RestoreConfigPrompt, TypedOnATerminal) {
  const std::string select = "Please select one config to restore (0-2): ";
  {
    Sandbox sb;
    ThreeRecords(sb);
    // The prompt contains the sandbox's own path, so it is built anew for each sandbox.
    const std::string confirm = "Restore to " + ConfPath(sb) + " (y/N)?: ";
    RunResult r = RunInTerminal({TolvactlPath(), "restore", "config"}, sb.env(),
                                {{select, "2\n"}, {confirm, "y\n"}});
    // Checked first and fatally: after a timeout the transcript is cut short, and printing it
    // shows which prompt the run was stuck at.
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.out, OnTerminal(Listing() + select + "2\n" + confirm + "y\n" +
                                "Restore config tolva.conf successfully.\n"));
    EXPECT_EQ(r.status, 0);
    tvapi::TolvaConfig cfg;
    ASSERT_TRUE(cfg.ParseFromString(ReadFile(ConfPath(sb))));
    // Selection 2 is the third record, which has epoch 3.
    EXPECT_TRUE(MessageDifferencer::Equals(cfg, SampleConfig(3)));
  }
  {
    // Enter alone at the confirmation cancels.
    Sandbox sb;
    ThreeRecords(sb);
    const std::string confirm = "Restore to " + ConfPath(sb) + " (y/N)?: ";
    RunResult r = RunInTerminal({TolvactlPath(), "restore", "config"}, sb.env(),
                                {{select, "0\n"}, {confirm, "\n"}});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.out, OnTerminal(Listing() + select + "0\n" + confirm + "\n" +
                                "Restore config failed: operation canceled\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(ConfPath(sb)));
  }
  {
    Sandbox sb;
    ThreeRecords(sb);
    // There is no confirmation step, because an invalid selection ends the command before it asks;
    // the exact transcript below would show an extra prompt.
    RunResult r = RunInTerminal({TolvactlPath(), "restore", "config"}, sb.env(), {{select, "3\n"}});
    ASSERT_FALSE(r.timed_out) << r.out;
    EXPECT_EQ(r.out, OnTerminal(Listing() + select + "3\n" +
                                "Restore config failed: Invalid selection: 3\n"));
    EXPECT_EQ(r.status, 9);
  }
}

}  // namespace
}  // namespace e2e
