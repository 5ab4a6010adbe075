// tolvamon's event hooks and mail against what a site's hooks and other users may do: folders
// others could change, links, hooks that leave processes behind or hang while tolvamon is stopped
// or killed, and the exit status of "events --test".
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support/poll.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> TolvamonArgs(const Sandbox& sb, std::vector<std::string> args) {
  args.insert(args.begin(), TOLVAMON_BIN);
  if (sb.daemon_port() > 0) {
    args.push_back("--daemon-port");
    args.push_back(std::to_string(sb.daemon_port()));
  }
  return args;
}

RunResult Tolvamon(Sandbox& sb, const std::vector<std::string>& args) {
  return RunProcess(TolvamonArgs(sb, args), sb.env());
}

// Starts `argv` with the sandbox's environment, its output in `tag`.out and `tag`.err.
pid_t Start(Sandbox& sb, const std::vector<std::string>& argv, const std::string& tag) {
  std::vector<std::string> env;
  for (const auto& [k, v] : sb.env()) env.push_back(k + "=" + v);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::string out = sb.dir() + "/" + tag + ".out", err = sb.dir() + "/" + tag + ".err";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The exit status of `pid` once it ended within `limit`; -1 (and it is killed) when it did not.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  bool ended = support::PollUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit,
                                  std::chrono::milliseconds(20));
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether process `pid` runs (a zombie does not).
bool Alive(pid_t pid) {
  if (kill(pid, 0) != 0) return false;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The process ID a hook wrote to `path`, once it is there.
pid_t PidIn(const std::string& path) {
  std::string text;
  support::PollUntil(
      [&] {
        text = ReadFile(path);
        return !text.empty() && text.back() == '\n';
      },
      std::chrono::seconds(10), std::chrono::milliseconds(20));
  return text.empty() ? -1 : static_cast<pid_t>(std::stol(text));
}

// Makes sure no test leaves a process behind, whatever tolvamon did.
struct Reaper {
  std::vector<pid_t> groups;
  ~Reaper() {
    for (pid_t g : groups) {
      if (g > 0) kill(-g, SIGKILL);
    }
  }
};

// A hooks folder of the sandbox (root's, 0755) and an executable script in it.
struct Hooks {
  explicit Hooks(const Sandbox& sb) : dir(sb.dir() + "/hooks"), out(sb.dir() + "/out") {
    std::filesystem::create_directories(dir);
    std::filesystem::create_directories(out);
    chmod(dir.c_str(), 0755);
  }
  void Script(const std::string& name, const std::string& body) const {
    const std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
  }
  std::string dir, out;
};

// A sendmail stand-in first on PATH that exits with `status`.
void FakeSendmail(Sandbox& sb, int status) {
  const std::string bin = sb.dir() + "/bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin + "/sendmail") << "#!/bin/sh\ncat >/dev/null\nexit " << status << "\n";
  chmod((bin + "/sendmail").c_str(), 0755);
  if (sb.env()["PATH"].rfind(bin + ":", 0) != 0) sb.env()["PATH"] = bin + ":" + sb.env()["PATH"];
}

// "events --test" exits 1 when a hook or the mail failed on the test event.
TEST(TolvamonHooks, TestExitsNonZeroWhenAHookOrTheMailFails) {
  Sandbox sb;
  Hooks hooks(sb);
  hooks.Script("10-ok", "exit 0\n");
  struct Case {
    const char* what;
    int mail_status;
    const char* failing_hook;  // "" for none
    int status;
    const char* log;
  };
  for (const Case& c :
       {Case{"all went", 0, "", 0, ""},
        Case{"the mail failed", 75, "", 1, "tolvamon events: mail of event 0 to root through "},
        Case{"a hook failed", 0, "exit 4\n", 1, "tolvamon events: hook "}}) {
    FakeSendmail(sb, c.mail_status);
    std::filesystem::remove(hooks.dir + "/20-fail");
    if (*c.failing_hook) hooks.Script("20-fail", c.failing_hook);
    RunResult r = Tolvamon(sb, {"events", "--test", "--exec", hooks.dir, "--mail-to", "root"});
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.err.rfind(c.log, 0), 0u) << c.what << ": " << r.err;
  }
}

// Gives `path` an access ACL with which user 65534 may write, as "setfacl -m u:65534:rwx".
bool GrantWriteToNobody(const std::string& path) {
  const uint32_t none = 0xffffffff;
  const uint32_t entries[][2] = {{0x01 | 7u << 16, none},
                                 {0x02 | 7u << 16, 65534},
                                 {0x04 | 5u << 16, none},
                                 {0x10 | 7u << 16, none},
                                 {0x20 | 5u << 16, none}};
  std::string acl("\x02\0\0\0", 4);
  for (const auto& e : entries) {
    for (uint32_t word : {e[0], e[1]}) {
      for (int i = 0; i < 4; ++i) acl += static_cast<char>((word >> (8 * i)) & 0xff);
    }
  }
  return setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

// A folder another user may write to through an ACL is refused; a link in the folder runs nothing.
TEST(TolvamonHooks, NoHookThatOthersCouldChangeRuns) {
  Sandbox sb;
  Hooks hooks(sb);
  hooks.Script("10-mark", "echo ran >>'" + hooks.out + "/mark'\n");
  if (!GrantWriteToNobody(hooks.dir)) GTEST_SKIP() << "the file system keeps no ACLs";
  RunResult refused = Tolvamon(sb, {"events", "--test", "--exec", hooks.dir});
  EXPECT_EQ(refused.status, 3);
  EXPECT_EQ(refused.err.substr(0, refused.err.find('\n')),
            "Error: --exec: " + hooks.dir + ": an ACL lets others write to it");
  EXPECT_EQ(ReadFile(hooks.out + "/mark"), "");

  ASSERT_EQ(removexattr(hooks.dir.c_str(), "system.posix_acl_access"), 0);
  chmod(hooks.dir.c_str(), 0755);
  const std::string elsewhere = sb.dir() + "/elsewhere";
  std::filesystem::create_directories(elsewhere);
  chmod(elsewhere.c_str(), 0777);
  std::ofstream(elsewhere + "/script") << "#!/bin/sh\necho link >>'" << hooks.out << "/link'\n";
  chmod((elsewhere + "/script").c_str(), 0755);
  std::filesystem::create_symlink(elsewhere + "/script", hooks.dir + "/05-link");
  RunResult r = Tolvamon(sb, {"events", "--test", "--exec", hooks.dir});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tolvamon events: hook " + hooks.dir + "/05-link skipped: a symbolic link\n");
  EXPECT_EQ(ReadFile(hooks.out + "/link"), "");
  EXPECT_EQ(ReadFile(hooks.out + "/mark"), "ran\n");
}

// What a hook starts in the background, in its group or out of it with setsid, ends with the hook.
TEST(TolvamonHooks, NothingAHookStartsOutlivesIt) {
  Sandbox sb;
  Hooks hooks(sb);
  const std::string in_group = hooks.out + "/in-group", left = hooks.out + "/left";
  hooks.Script("10-spawn", "sh -c 'echo $$ >\"$1\"; exec sleep 300' sh '" + in_group + "' &\n" +
                               "setsid sh -c 'echo $$ >\"$1\"; exec sleep 300' sh '" + left +
                               "' &\n" + "while [ ! -s '" + in_group + "' ] || [ ! -s '" + left +
                               "' ]; do sleep 0.02; done\n");
  RunResult r = Tolvamon(sb, {"events", "--test", "--exec", hooks.dir});
  Reaper reaper{{PidIn(in_group), PidIn(left)}};
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_GT(reaper.groups[0], 0);
  ASSERT_GT(reaper.groups[1], 0);
  EXPECT_FALSE(Alive(reaper.groups[0])) << "the background child in the hook's group";
  EXPECT_FALSE(Alive(reaper.groups[1])) << "the child that left the hook's group";
}

// A hook still running when tolvamon is killed dies with it.
TEST(TolvamonHooks, AHookDiesWithTolvamon) {
  Sandbox sb;
  Hooks hooks(sb);
  hooks.Script("10-hang", "echo $$ >'" + hooks.out + "/pid'\nsleep 300\n");
  pid_t tolvamon =
      Start(sb, TolvamonArgs(sb, {"events", "--test", "--exec", hooks.dir, "--exec-timeout", "5m"}),
            "test");
  ASSERT_GT(tolvamon, 0);
  const pid_t hook = PidIn(hooks.out + "/pid");
  Reaper reaper{{hook}};
  ASSERT_GT(hook, 0);
  kill(tolvamon, SIGKILL);
  EXPECT_EQ(WaitFor(tolvamon, std::chrono::seconds(5)), 128 + SIGKILL);
  EXPECT_TRUE(support::PollUntil([&] { return !Alive(hook); }, std::chrono::seconds(5)))
      << "hook " << hook;
}

// A stop signal ends the stream within seconds though hooks hang and events wait: the running
// hook is ended (SIGTERM, then SIGKILL), and no other starts.
TEST(TolvamonHooks, StopEndsTheStreamPromptly) {
  Sandbox sb;
  sb.StartDaemon({"--drives", "3", "--capacity", "2GB"});
  Hooks hooks(sb);
  hooks.Script("10-hang", "echo $$ >>'" + hooks.out + "/pids'\ntrap '' TERM\nsleep 20\n");
  pid_t follow = Start(sb,
                       TolvamonArgs(sb, {"events", "--follow", "--interval", "0.2s", "--exec",
                                         hooks.dir, "--exec-timeout", "60s"}),
                       "follow");
  ASSERT_GT(follow, 0);
  // The follower starts at the events that come after it: wait until it has asked once.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  RunResult created =
      sb.Tolvactl({"create", "pd", "-q", "/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1"});
  ASSERT_EQ(created.status, 0) << created.err;
  const pid_t hook = PidIn(hooks.out + "/pids");
  Reaper reaper{{hook, follow}};
  ASSERT_GT(hook, 0);
  const auto stopped = Clock::now();
  kill(follow, SIGTERM);
  EXPECT_EQ(WaitFor(follow, std::chrono::seconds(10)), 0);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopped).count(), 5.0);
  EXPECT_FALSE(Alive(hook));
  // One hook ran, for the first event, and was ended.
  EXPECT_EQ(ReadFile(hooks.out + "/pids"), std::to_string(hook) + "\n");
  const std::string err = ReadFile(sb.dir() + "/follow.err");
  EXPECT_NE(err.find("/10-hang for event "), std::string::npos) << err;
  EXPECT_NE(err.find(": ended as tolvamon stops\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace e2e
