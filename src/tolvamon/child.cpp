#include "tolvamon/child.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// The processes whose parent is this process, from /proc/<pid>/stat.
std::vector<pid_t> OurChildren() {
  std::vector<pid_t> out;
  const pid_t self = ::getpid();
  DIR* d = ::opendir("/proc");
  if (!d) return out;
  while (dirent* entry = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64], stat[512];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n = ::read(fd, stat, sizeof stat - 1);
    ::close(fd);
    if (n <= 0) continue;
    stat[n] = '\0';
    // "pid (comm) state ppid ...": the name may hold anything, so the last ')' ends it.
    const char* close = std::strrchr(stat, ')');
    char state = 0;
    int ppid = 0;
    if (close && std::sscanf(close + 1, " %c %d", &state, &ppid) == 2 && ppid == self) {
      out.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(d);
  return out;
}

// Kills what is left of the child's process group `group` and every child of this process that
// is not in `before`, and reaps them; again while killing them hands on their own children.
void EndLeftovers(pid_t group, const std::vector<pid_t>& before) {
  for (int round = 0; round < 100; ++round) {
    ::kill(-group, SIGKILL);
    bool any = false;
    for (pid_t pid : OurChildren()) {
      if (std::find(before.begin(), before.end(), pid) != before.end()) continue;
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      any = true;
    }
    if (!any) return;
  }
}

// Whether `pid` has ended; it stays unreaped, so that its process group can still be signalled.
bool Ended(pid_t pid, bool block) {
  siginfo_t info{};
  int options = WEXITED | WNOWAIT | (block ? 0 : WNOHANG);
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, options) != 0) {
    if (errno != EINTR) return true;  // not ours any more: nothing to wait for
  }
  return info.si_pid == pid;
}

// What the child does between fork and exec: only async-signal-safe calls. Reports a failure to
// exec through `report` and ends.
[[noreturn]] void BecomeChild(pid_t parent, int stdin_fd, int program, char* const* argv,
                              char* const* envp, int report) {
  // Its own process group, so that a deadline ends its children too.
  ::setpgid(0, 0);
  // It dies with tolvamon (with the thread that started it: the main one).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);
  // The signals tolvamon catches or ignores are the defaults again; none is blocked.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGALRM, SIGXFSZ}) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::dup2(stdin_fd, STDIN_FILENO) < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    int e = errno;
    (void)!::write(report, &e, sizeof e);
    ::_exit(127);
  }
  if (program >= 0) {
    // Open across exec: a script's interpreter reads it as /dev/fd/<program>.
    ::fcntl(program, F_SETFD, 0);
    ::fexecve(program, argv, envp);
  } else {
    ::execve(argv[0], argv, envp);
  }
  int e = errno;
  (void)!::write(report, &e, sizeof e);
  ::_exit(127);
}

// Keeps this process a subreaper for its lifetime, and the earlier setting after.
class Subreaper {
 public:
  Subreaper() {
    ::prctl(PR_GET_CHILD_SUBREAPER, &was_);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  }
  ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, was_); }
  Subreaper(const Subreaper&) = delete;
  Subreaper& operator=(const Subreaper&) = delete;

 private:
  int was_ = 0;
};

std::string Cannot(const char* what, int err) {
  return std::string("cannot run: ") + what + std::strerror(err);
}

}  // namespace

ChildOutcome RunChild(const ChildJob& job) {
  ChildOutcome outcome;
  auto stopped = [&] { return job.stop && job.stop->load() != 0; };
  if (stopped()) {
    outcome.reason = "not started: tolvamon stops";
    return outcome;
  }
  int in[2] = {-1, -1};
  if (job.input ? ::pipe2(in, O_CLOEXEC) != 0
                : (in[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
    outcome.reason = Cannot(job.input ? "pipe: " : "/dev/null: ", errno);
    return outcome;
  }
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) {
    outcome.reason = Cannot("pipe: ", errno);
    for (int fd : in) {
      if (fd >= 0) ::close(fd);
    }
    return outcome;
  }
  // Everything the child needs is made before the fork.
  std::vector<std::string> envs = ChildEnvironment(job.env);
  std::vector<char*> args, envp;
  for (const std::string& a : job.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  Subreaper subreaper;
  const std::vector<pid_t> before = OurChildren();
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) BecomeChild(parent, in[0], job.program, args.data(), envp.data(), report[1]);
  const int fork_errno = errno;
  ::close(in[0]);
  ::close(report[1]);
  if (pid < 0) {
    if (in[1] >= 0) ::close(in[1]);
    ::close(report[0]);
    outcome.reason = Cannot("", fork_errno);
    return outcome;
  }
  ::setpgid(pid, pid);  // as the child does: whichever comes first
  int exec_errno = 0;
  ssize_t got;
  while ((got = ::read(report[0], &exec_errno, sizeof exec_errno)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    if (in[1] >= 0) ::close(in[1]);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    outcome.reason = Cannot("", exec_errno);
    return outcome;
  }

  size_t fed = 0;
  bool feeding = job.input.has_value();
  if (feeding) ::fcntl(in[1], F_SETFL, ::fcntl(in[1], F_GETFL) | O_NONBLOCK);
  const auto until = std::chrono::steady_clock::now() + job.deadline;
  auto kill_at = std::chrono::steady_clock::time_point::max();
  std::string ended;  // why tolvamon ended it, when it did
  while (!Ended(pid, false)) {
    if (feeding && !Feed(in[1], *job.input, &fed)) {
      ::close(in[1]);
      feeding = false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (ended.empty() && stopped()) {
      ::kill(-pid, SIGTERM);
      ended = "ended as tolvamon stops";
      kill_at = now + job.stop_grace;
    } else if (ended.empty() && now >= until) {
      ended = "killed after " + DurationText(std::chrono::duration<double>(job.deadline).count());
      kill_at = now;
    }
    if (now >= kill_at) {
      ::kill(-pid, SIGKILL);
      Ended(pid, true);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (feeding) ::close(in[1]);
  // Its group first, while the ended child still holds the group's ID; then the child itself,
  // then whatever left the group.
  ::kill(-pid, SIGKILL);
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  const int wait_errno = errno;
  EndLeftovers(pid, before);
  if (!ended.empty()) {
    outcome.reason = ended;
  } else if (reaped != pid) {
    outcome.reason = std::string("wait: ") + std::strerror(wait_errno);
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    outcome.ok = true;
  } else if (WIFEXITED(status)) {
    outcome.reason = "exit status " + std::to_string(WEXITSTATUS(status));
  } else {
    outcome.reason = "killed by signal " + std::to_string(WTERMSIG(status));
  }
  return outcome;
}

}  // namespace tolvamon
