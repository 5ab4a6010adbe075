#include "tolvamon/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "tolvamon/duration.h"

extern char** environ;

namespace tolvamon {
namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The environment of the child: tolvamon's, less the names `env` sets, then `env`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const std::string& mine : env) replaced = replaced || NameOf(mine) == NameOf(entry);
    if (!replaced) out.push_back(std::move(entry));
  }
  out.insert(out.end(), env.begin(), env.end());
  return out;
}

// Writes what the pipe takes now without blocking; a reader that left is no crash (SIGPIPE is
// held back in this thread and taken away). Returns false when nothing more can be written.
bool Feed(int fd, const std::string& text, size_t* done) {
  sigset_t pipe_only, old;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
  bool more = true;
  while (*done < text.size()) {
    ssize_t n = ::write(fd, text.data() + *done, text.size() - *done);
    if (n > 0) {
      *done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      more = n < 0 && errno == EAGAIN;
      break;
    }
  }
  if (!more) {
    timespec zero{};
    while (sigtimedwait(&pipe_only, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return more && *done < text.size();
}

}  // namespace

ChildOutcome RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::optional<std::string>& input, std::chrono::milliseconds deadline) {
  ChildOutcome outcome;
  int in[2] = {-1, -1};
  if (input && ::pipe2(in, O_CLOEXEC) != 0) {
    outcome.reason = std::string("cannot run: pipe: ") + std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (input) {
    posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&fa, STDERR_FILENO, STDOUT_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that a deadline ends its children too; the signals tolvamon
  // catches or ignores are the defaults again.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGALRM, SIGXFSZ}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> envs = ChildEnvironment(env);
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (input) ::close(in[0]);
  if (rc != 0) {
    if (input) ::close(in[1]);
    outcome.reason = std::string("cannot run: ") + std::strerror(rc);
    return outcome;
  }

  size_t fed = 0;
  bool feeding = input.has_value();
  if (feeding) ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  const auto until = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  while (true) {
    if (feeding && !Feed(in[1], *input, &fed)) {
      ::close(in[1]);
      feeding = false;
    }
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) {
      outcome.reason = std::string("wait: ") + std::strerror(errno);
      if (feeding) ::close(in[1]);
      return outcome;
    }
    if (std::chrono::steady_clock::now() >= until) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      if (feeding) ::close(in[1]);
      outcome.reason =
          "killed after " + DurationText(std::chrono::duration<double>(deadline).count());
      return outcome;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (feeding) ::close(in[1]);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.ok = true;
  } else if (WIFEXITED(status)) {
    outcome.reason = "exit status " + std::to_string(WEXITSTATUS(status));
  } else {
    outcome.reason = "killed by signal " + std::to_string(WTERMSIG(status));
  }
  return outcome;
}

}  // namespace tolvamon
