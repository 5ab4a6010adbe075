// The prompts on a real pseudo-terminal: keys written to its master side, the drawing read back
// from it, and the terminal's mode compared before and after.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "prompt/prompt.h"

namespace prompt {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal with a reader that keeps what the prompt draws and answers the cursor
// position queries as a terminal does (always the left margin here).
class Pty {
 public:
  // The size is set as the terminal is opened, before a prompt can ask for it. The reader starts
  // last, once master_ is valid; if openpty fails, the constructor throws with no thread running.
  explicit Pty(unsigned short cols = 100, unsigned short rows = 30) {
    struct winsize ws {};
    ws.ws_col = cols;
    ws.ws_row = rows;
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    reader_ = std::thread([this] { Read(); });
  }
  // The reader uses master_, so it is stopped and joined before the descriptor is closed.
  ~Pty() {
    stop_ = true;
    reader_.join();
    close(master_);
    if (slave_ >= 0) close(slave_);
  }

  Terminal terminal() const { return Terminal{slave_, slave_}; }
  int slave() const { return slave_; }
  // Hangs up the terminal while a prompt may still be reading it. The destructor will join and
  // close again, and joining a thread twice throws, so a fresh descriptor and an empty thread take
  // the places of the old ones.
  void CloseMaster() {
    stop_ = true;
    reader_.join();
    close(master_);
    master_ = open("/dev/null", O_RDONLY);  // keeps the destructor simple
    reader_ = std::thread([] {});
  }

  // ASSERT_EQ leaves only this function when the write falls short; the calling test is marked
  // failed but runs on.
  void Send(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size());
  }

  // Waits until the drawing since the last wait holds `text`; true when it does.
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit = 5s) {
    std::unique_lock<std::mutex> lock(mu_);
    // The wait gives up the mutex while it sleeps, so the reader can append. The predicate
    // searches from mark_, which means text drawn before the wait began counts too, as long as no
    // earlier wait has passed it.
    bool found =
        cv_.wait_for(lock, limit, [&] { return out_.find(text, mark_) != std::string::npos; });
    // Moving past the match keeps one drawing from satisfying two waits. After a timeout the mark
    // stays, so the same output can be searched again.
    if (found) mark_ = out_.find(text, mark_) + text.size();
    return found;
  }
  // A copy of everything drawn since the terminal was opened, whatever WaitFor has already passed.
  std::string Output() {
    std::lock_guard<std::mutex> lock(mu_);
    return out_;
  }

 private:
  void Read() {
    // Where the search for unanswered queries starts. It runs over the collected output, not over
    // one read, so a query split between two reads is found when its second half arrives.
    size_t scanned = 0;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // The 20 ms limit lets the loop notice stop_ even when the prompt draws nothing.
      if (poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mu_);
      out_.append(buf, static_cast<size_t>(n));
      size_t q;
      while ((q = out_.find("\x1b[6n", scanned)) != std::string::npos) {
        (void)!write(master_, "\x1b[1;1R", 6);
        // Skips the four bytes of the query just answered, so each gets a single reply.
        scanned = q + 4;
      }
      cv_.notify_all();
    }
  }

  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  // Guards out_ and mark_, which the reader and the test's thread share; stop_ is atomic and needs
  // no lock.
  std::mutex mu_;
  std::condition_variable cv_;
  std::string out_;
  size_t mark_ = 0;
};

// Compares the flag words and control characters one by one; line speeds are not part of the
// comparison.
bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The mode belongs to the terminal, not to a descriptor or thread, so the test sees what the
// prompt has set from its own thread.
termios ModeOf(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return t;
}

std::vector<std::string> Options(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("drive " + std::to_string(i));
  return v;
}

TEST(PtyPrompt, MultipleChoiceTogglesAndSubmitsAndRestoresTheMode) {
  Pty pty;
  const termios before = ModeOf(pty.slave());
  // The prompt blocks, so it runs on its own thread while the test types. The future is declared
  // after pty on purpose: its destructor waits for that thread, so the terminal outlives the
  // prompt even when an assertion ends the test early.
  auto answer = std::async(std::launch::async,
                           [&] { return SelectMany(pty.terminal(), "Choose:", Options(3)); });
  ASSERT_TRUE(pty.WaitFor("> [ ] drive 0"));
  EXPECT_FALSE(ModeOf(pty.slave()).c_lflag & ECHO);  // raw while asking
  pty.Send("j");
  ASSERT_TRUE(pty.WaitFor("> [ ] drive 1"));
  pty.Send(" ");
  ASSERT_TRUE(pty.WaitFor("> [x] drive 1"));
  // Three keys in one write: Down to drive 2, Space to choose it, Enter to submit. With drive 1
  // chosen before, the answer is {1, 2}.
  pty.Send("\x1b[B \r");
  auto a = answer.get();
  ASSERT_TRUE(a.ok()) << a.failure().message;
  EXPECT_EQ(a.value(), (std::vector<size_t>{1, 2}));
  EXPECT_TRUE(pty.WaitFor("? Choose: 2 chosen\r\n  drive 1\r\n  drive 2\r\n"));
  EXPECT_TRUE(SameMode(before, ModeOf(pty.slave())));
  // Shown again after the summary; the reader may not have drained it yet.
  EXPECT_TRUE(pty.WaitFor("\x1b[?25h"));
}

TEST(PtyPrompt, EmptyMultipleChoiceSubmitsNothing) {
  Pty pty;
  auto answer = std::async(std::launch::async,
                           [&] { return SelectMany(pty.terminal(), "Choose:", Options(2)); });
  ASSERT_TRUE(pty.WaitFor("drive 1"));
  pty.Send("\r");
  auto a = answer.get();
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a.value().empty());
}

TEST(PtyPrompt, PagingPastTwelveOptions) {
  Pty pty;
  auto answer = std::async(std::launch::async,
                           [&] { return SelectMany(pty.terminal(), "Choose:", Options(14)); });
  ASSERT_TRUE(pty.WaitFor("page 1/2, 0 chosen"));
  // The page line is drawn below the options, so once it has been seen, the whole first page
  // (drives 0 to 11) is in the output.
  EXPECT_EQ(pty.Output().find("drive 12"), std::string::npos);
  pty.Send("\x1b[6~");  // PgDn
  ASSERT_TRUE(pty.WaitFor("> [ ] drive 12"));
  ASSERT_TRUE(pty.WaitFor("page 2/2"));
  pty.Send(" \x1b[D");  // choose 12, back a page with Left
  ASSERT_TRUE(pty.WaitFor("> [ ] drive 0"));
  pty.Send("k");  // Up from the first option wraps to the last
  ASSERT_TRUE(pty.WaitFor("> [ ] drive 13"));
  pty.Send("k");
  // The mark set on page 2 has survived the move to page 1 and back.
  ASSERT_TRUE(pty.WaitFor("> [x] drive 12"));
  pty.Send("\r");
  auto a = answer.get();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value(), (std::vector<size_t>{12}));
}

TEST(PtyPrompt, SingleChoiceMovesWithArrowsAndCtrlN) {
  Pty pty;
  auto answer = std::async(std::launch::async, [&] {
    return SelectOne(pty.terminal(), "Mode:", {"RAID0", "RAID1", "RAID10", "RAID5", "RAID6"});
  });
  ASSERT_TRUE(pty.WaitFor("> RAID0"));
  // Three ways to move down, an arrow, Ctrl-N and an arrow in application cursor mode, lead from
  // index 0 to 3, RAID5.
  pty.Send("\x1b[B\x0e\x1bOB\r");
  auto a = answer.get();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value(), 3u);
  EXPECT_TRUE(pty.WaitFor("? Mode: RAID5\r\n"));
}

TEST(PtyPrompt, ChoiceWithoutOptionsFailsAtOnceAndLeavesTheTerminalAlone) {
  Pty pty;
  // Called without a second thread, since nothing is typed: a prompt that waited for a key would
  // hang here.
  auto a = SelectOne(pty.terminal(), "Select drive group:", {});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.failure().kind, FailureKind::kNoOptions);
  EXPECT_EQ(a.failure().message, "no options to choose from");
  auto m = SelectMany(pty.terminal(), "x", {});
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.failure().kind, FailureKind::kNoOptions);
  EXPECT_EQ(pty.Output(), "");
}

struct FailCase {
  // Becomes the last part of the test's name, so it must be a valid gtest name, without blanks or
  // dashes.
  std::string name;
  std::string keys;
  FailureKind kind;
  std::string message;
};

class PtyFailTest : public testing::TestWithParam<FailCase> {};

// Every kind of prompt, interrupted or ended, restores the terminal's mode.
TEST_P(PtyFailTest, EveryPromptFailsCleanly) {
  for (int kind = 0; kind < 5; ++kind) {
    Pty pty;
    const termios before = ModeOf(pty.slave());
    // The prompts return different answer types; reducing each to its failure lets one set of
    // checks serve all five. An empty result means that the prompt succeeded.
    auto failure = std::async(std::launch::async, [&]() -> std::optional<Failure> {
      Terminal t = pty.terminal();
      switch (kind) {
        case 0: {
          auto a = SelectOne(t, "Q", Options(2));
          return a.ok() ? std::nullopt : std::optional<Failure>(a.failure());
        }
        case 1: {
          auto a = SelectMany(t, "Q", Options(2));
          return a.ok() ? std::nullopt : std::optional<Failure>(a.failure());
        }
        case 2: {
          auto a = AskText(t, "Q");
          return a.ok() ? std::nullopt : std::optional<Failure>(a.failure());
        }
        case 3: {
          auto a = Confirm(t, "Q", false);
          return a.ok() ? std::nullopt : std::optional<Failure>(a.failure());
        }
        default: {
          auto a = ReadHidden(t, "Key: ");
          return a.ok() ? std::nullopt : std::optional<Failure>(a.failure());
        }
      }
    });
    // Typing waits for the drawing because, until raw mode is on, the terminal itself would act on
    // Ctrl-C and Ctrl-D and the prompt would not read them as keys.
    ASSERT_TRUE(pty.WaitFor(kind == 4 ? "Key: " : "Q")) << kind;
    pty.Send(GetParam().keys);
    auto f = failure.get();
    ASSERT_TRUE(f.has_value()) << kind;
    EXPECT_EQ(f->kind, GetParam().kind) << kind;
    EXPECT_EQ(f->message, GetParam().message) << kind;
    EXPECT_TRUE(SameMode(before, ModeOf(pty.slave()))) << kind;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PtyFailTest,
    testing::Values(FailCase{"CtrlC", "\x03", FailureKind::kInterrupted, "interrupted (Ctrl-C)"},
                    FailCase{"CtrlD", "\x04", FailureKind::kEndOfInput, "end of input"}),
    [](const testing::TestParamInfo<FailCase>& i) { return i.param.name; });

TEST(PtyPrompt, ConfirmTakesTheDefaultAndWordsInAnyCase) {
  struct Case {
    std::string keys;
    bool default_yes;
    bool want;
  };
  for (const Case& c :
       {Case{"\r", false, false}, Case{"\r", true, true}, Case{"YeS\r", false, true},
        Case{"y\r", false, true}, Case{"N\r", true, false}, Case{"no\r", true, false}}) {
    Pty pty;
    auto answer = std::async(std::launch::async,
                             [&] { return Confirm(pty.terminal(), "Create now?", c.default_yes); });
    // The capital letter in the hint marks the default, which a bare Enter takes.
    ASSERT_TRUE(pty.WaitFor(c.default_yes ? "? Create now? (Y/n) " : "? Create now? (y/N) "));
    pty.Send(c.keys);
    auto a = answer.get();
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.value(), c.want) << c.keys;
  }
}

TEST(PtyPrompt, ConfirmAsksAgainAfterAnUnknownAnswer) {
  Pty pty;
  auto answer =
      std::async(std::launch::async, [&] { return Confirm(pty.terminal(), "Create now?", false); });
  ASSERT_TRUE(pty.WaitFor("(y/N) "));
  // An unknown word neither counts as no nor falls back to the default; the prompt stays open for
  // the y that follows.
  pty.Send("maybe\r");
  ASSERT_TRUE(pty.WaitFor("Please answer y (yes) or n (no)."));
  pty.Send("y\r");
  auto a = answer.get();
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a.value());
  EXPECT_TRUE(pty.WaitFor("? Create now? (y/N) y\r\n"));
}

TEST(PtyPrompt, TextInputEditsTheLine) {
  Pty pty;
  auto answer =
      std::async(std::launch::async, [&] { return AskText(pty.terminal(), "Size (default: 5):"); });
  ASSERT_TRUE(pty.WaitFor("? Size (default: 5): "));
  // The literal is split after \x15 because a hex escape takes in all hex digits that follow, and
  // the 10 would become part of it. The keys leave 10X after the clearing, 10 after Backspace,
  // then 10G.
  pty.Send(
      "abc\x15"
      "10X\x7fG\x1b[A\r");  // Ctrl-U clears, Backspace, an arrow is ignored
  auto a = answer.get();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value(), "10G");
  EXPECT_TRUE(pty.WaitFor("? Size (default: 5): 10G\r\n"));
}

TEST(PtyPrompt, APasteIntoTheTextPromptIsDrawnOnceTakenInNotPerKey) {
  Pty pty;
  auto answer = std::async(std::launch::async, [&] { return AskText(pty.terminal(), "Q"); });
  ASSERT_TRUE(pty.WaitFor("? Q "));
  std::string paste(20000, 'x');
  pty.Send(paste + "\r");
  auto a = answer.get();
  ASSERT_TRUE(a.ok());
  // Excess text is dropped here without an error, whereas ReadHidden fails when its limit is
  // passed.
  EXPECT_EQ(a.value(), paste.substr(0, 4096));  // the text prompt holds 4096 bytes at most
  // Drawn after each key, the line would be written about 20,000 times (over 70 MB).
  EXPECT_LT(pty.Output().size(), 256u * 1024);
}

TEST(PtyPrompt, HiddenInputShowsNothingOfTheKey) {
  Pty pty;
  const termios before = ModeOf(pty.slave());
  auto answer = std::async(std::launch::async, [&] { return ReadHidden(pty.terminal(), ""); });
  // Nothing is drawn; wait until raw mode is on before typing.
  for (int i = 0; i < 500 && (ModeOf(pty.slave()).c_lflag & ECHO); ++i)
    std::this_thread::sleep_for(2ms);
  // Backspace removes the r, so s3cr becomes s3c before the rest is added; the two bytes of the
  // accented letter are kept as they came.
  pty.Send("s3cr\x7fxt\xc3\xa9!\r");
  auto a = answer.get();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value().view(), "s3cxt\xc3\xa9!");
  // Gives the reader, which polls in 20 ms steps, time to collect late output; without the pause
  // the check for emptiness could pass too early.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(pty.Output(), "");  // no echo, no line break, no stars
  EXPECT_TRUE(SameMode(before, ModeOf(pty.slave())));
}

TEST(PtyPrompt, HiddenInputKeepsBytesAsTyped) {
  // A terminal that does not speak UTF-8 sends other bytes; they are kept for the caller to judge,
  // never dropped from a secret.
  Pty pty;
  auto answer = std::async(std::launch::async, [&] { return ReadHidden(pty.terminal(), "K"); });
  ASSERT_TRUE(pty.WaitFor("K"));
  // Neither e9 nor c3 is followed by a continuation byte, so both are broken UTF-8, and all six
  // bytes must still come back.
  pty.Send("caf\xe9\xc3(\r");
  auto a = answer.get();
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value().view(), "caf\xe9\xc3(");
}

TEST(PtyPrompt, HiddenInputRefusesMoreThanItHolds) {
  Pty pty;
  auto answer = std::async(std::launch::async, [&] { return ReadHidden(pty.terminal(), "K", 8); });
  ASSERT_TRUE(pty.WaitFor("K"));
  // Nine bytes against a limit of eight: the prompt reports a failure instead of returning a
  // shortened secret.
  pty.Send("123456789\r");
  auto a = answer.get();
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.failure().kind, FailureKind::kTooLong);
  EXPECT_EQ(a.failure().message, "input too long (more than 8 bytes)");
}

TEST(PtyPrompt, HangupIsTheEndOfInput) {
  Pty pty;
  auto answer = std::async(std::launch::async, [&] { return AskText(pty.terminal(), "Q"); });
  ASSERT_TRUE(pty.WaitFor("? Q "));
  // Closing the master hangs up the slave, which must end the waiting prompt with the same failure
  // kind as Ctrl-D.
  pty.CloseMaster();
  auto a = answer.get();
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.failure().kind, FailureKind::kEndOfInput);
}

TEST(PtyPrompt, NotATerminalFailsAtOnce) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // One option is given so that the failure cannot be kNoOptions.
  auto a = SelectOne(Terminal{p[0], p[1]}, "Q", {"a"});
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.failure().kind, FailureKind::kNoTerminal);
  EXPECT_EQ(a.failure().message, "no terminal to ask on: standard input is not a terminal");
  close(p[0]);
  close(p[1]);
}

TEST(ReadLine, TakesOneLineAndLeavesTheRest) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string in = "IMEANTODELETEALL\r\nrest";
  ASSERT_EQ(write(p[1], in.data(), in.size()), (ssize_t)in.size());
  // With no writer left, the pipe ends after the 22 bytes; otherwise the second ReadLine would
  // block waiting for the end of its line.
  close(p[1]);
  auto a = ReadLine(p[0], 1024);
  ASSERT_TRUE(a.ok());
  // The line comes back with its \r\n, and nothing beyond it has been taken from the pipe, so the
  // next call still finds the rest.
  EXPECT_EQ(a.value(), "IMEANTODELETEALL\r\n");
  a = ReadLine(p[0], 1024);
  ASSERT_TRUE(a.ok());
  // A last line without a line break counts as a line; only a read that finds nothing at all is
  // the end of input.
  EXPECT_EQ(a.value(), "rest");
  a = ReadLine(p[0], 1024);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.failure().kind, FailureKind::kEndOfInput);
  close(p[0]);
}

}  // namespace
}  // namespace prompt
