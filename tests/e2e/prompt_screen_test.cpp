// What the operator sees: a wizard in a real terminal emulator (tmux), narrow and then narrower
// while the menu is up, its screen read back. Skipped when tmux is not installed.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "harness.h"
#include "support/poll.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

size_t CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

class Tmux {
 public:
  // The server's socket lives in the test's own folder, removed with it.
  Tmux(const std::map<std::string, std::string>& env, std::string socket)
      : env_(env), socket_(std::move(socket)) {}
  ~Tmux() { Run({"kill-server"}); }

  RunResult Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"/usr/bin/tmux", "-S", socket_, "-f", "/dev/null"});
    return RunProcess(args, env_, RunOptions{{}, 10000, ""});
  }
  std::string Screen() const { return Run({"capture-pane", "-p", "-t", "t"}).out; }
  // Waits until the screen holds `text`; the screen at the end.
  std::string WaitFor(const std::string& text) const {
    std::string screen;
    support::PollUntil(
        [&] {
          screen = Screen();
          return screen.find(text) != std::string::npos;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    return screen;
  }

 private:
  std::map<std::string, std::string> env_;
  std::string socket_;
};

TEST(PromptScreen, NarrowTerminalRedrawsCleanly) {
  if (!fs::exists("/usr/bin/tmux")) GTEST_SKIP() << "tmux is not installed";
  Sandbox sb;
  fs::create_directories(sb.host_root() + "/dev");
  sb.StartDaemon({"--drives", "13"});
  std::map<std::string, std::string> env = sb.env();
  env["TERM"] = "xterm";
  Tmux tmux(env, sb.dir() + "/tmux.sock");
  const std::string command = TolvactlPath() + " icreate pd --daemon-port " +
                              std::to_string(sb.daemon_port()) + "; echo EXIT=$?; sleep 60";
  ASSERT_EQ(tmux.Run({"new-session", "-d", "-x", "40", "-y", "20", "-s", "t", command}).status, 0);

  std::string screen = tmux.WaitFor("page 1/2, 0 chosen");
  std::vector<std::string> lines = Lines(screen);
  ASSERT_FALSE(lines.empty()) << screen;
  EXPECT_EQ(lines[0], "? Choose one or more NVMe devices:");
  EXPECT_EQ(lines.back(), "  page 1/2, 0 chosen") << screen;
  EXPECT_EQ(lines.size(), 19u) << screen;  // the frame fits the 20 rows, one left free

  // Down through the page: one frame on the screen at every step, each line inside 40 columns.
  for (int i = 0; i < 5; ++i) {
    tmux.Run({"send-keys", "-t", "t", "j"});
    screen = tmux.WaitFor("page 1/2, 0 chosen");
  }
  tmux.Run({"send-keys", "-t", "t", "Space"});
  screen = tmux.WaitFor("page 1/2, 1 chosen");
  lines = Lines(screen);
  for (const auto& l : lines) EXPECT_LE(l.size(), 40u) << l;
  EXPECT_EQ(CountLines(lines, "? Choose one or more NVMe devices:"), 1u) << screen;
  EXPECT_EQ(CountLines(lines, "> [x] NUMA:"), 1u) << screen;
  EXPECT_EQ(CountLines(lines, "  page "), 1u) << screen;
  EXPECT_EQ(lines.back(), "  page 1/2, 1 chosen") << screen;

  // Narrower while the menu is up: redrawn at the new width, nothing left of the old drawing.
  tmux.Run({"resize-window", "-t", "t", "-x", "30"});
  tmux.Run({"send-keys", "-t", "t", "k"});
  screen = tmux.WaitFor("> [ ] NUMA:");
  lines = Lines(screen);
  for (const auto& l : lines) EXPECT_LE(l.size(), 30u) << l;
  // The question folds between its words.
  EXPECT_EQ(CountLines(lines, "devices:"), 1u) << screen;
  EXPECT_EQ(CountLines(lines, "? Choose one or more NVMe"), 1u) << screen;
  EXPECT_EQ(CountLines(lines, "> "), 1u) << screen;
  EXPECT_EQ(CountLines(lines, "  page 1/2, 1 chosen"), 1u) << screen;
  EXPECT_EQ(lines.back(), "  page 1/2, 1 chosen") << screen;

  tmux.Run({"send-keys", "-t", "t", "C-c"});
  screen = tmux.WaitFor("EXIT=");
  lines = Lines(screen);
  ASSERT_GE(lines.size(), 3u) << screen;
  EXPECT_EQ(lines[lines.size() - 1], "EXIT=2") << screen;
  // Wrapped by the terminal at 30 columns.
  EXPECT_NE(screen.find("Icreate physical drive failed:\n interrupted (Ctrl-C)\nEXIT=2"),
            std::string::npos)
      << screen;
  EXPECT_EQ(CountLines(lines, "  page "), 0u) << screen;  // the menu is gone
}

// At 80 columns the current drive's row folds between its words: joined again with single blanks
// it reads as it was, its NQN, model and capacity whole.
TEST(PromptScreen, OptionRowsFoldBetweenWordsAt80Columns) {
  if (!fs::exists("/usr/bin/tmux")) GTEST_SKIP() << "tmux is not installed";
  Sandbox sb;
  fs::create_directories(sb.host_root() + "/dev");
  sb.StartDaemon({"--drives", "3"});
  std::map<std::string, std::string> env = sb.env();
  env["TERM"] = "xterm";
  Tmux tmux(env, sb.dir() + "/tmux.sock");
  const std::string command = TolvactlPath() + " icreate pd --daemon-port " +
                              std::to_string(sb.daemon_port()) + "; echo EXIT=$?; sleep 60";
  ASSERT_EQ(tmux.Run({"new-session", "-d", "-x", "80", "-y", "24", "-s", "t", command}).status, 0);
  std::string screen = tmux.WaitFor("0 chosen");
  std::vector<std::string> lines = Lines(screen);
  std::string joined;
  bool in_row = false;
  for (const std::string& l : lines) {
    if (l.rfind("> [ ] ", 0) == 0) {
      in_row = true;
      joined = l.substr(6);
    } else if (in_row && l.rfind("      ", 0) == 0) {
      joined += " " + l.substr(6);
    } else {
      in_row = false;
    }
    EXPECT_LE(l.size(), 80u) << l;
  }
  const std::string squeezed = std::regex_replace(joined, std::regex(" +"), " ");
  EXPECT_TRUE(std::regex_match(
      squeezed, std::regex("NUMA:0, Device Path:/dev/nvme0n1, NQN/WWID:nqn[^ ]+ KS-NV4200 1\\.92TB "
                           ", Model:KS-NV4200 1\\.92TB, Capacity:1\\.7 TiB")))
      << screen;
  tmux.Run({"send-keys", "-t", "t", "C-c"});
  tmux.WaitFor("EXIT=");
}

}  // namespace
}  // namespace e2e
