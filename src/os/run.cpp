/*
 * Spawns a program with its output on pipes, collects what it writes, then reaps it and turns the
 * wait status into an error or none. Reading comes before waiting: a program that fills a pipe
 * blocks until someone reads, so waiting first could hang both sides. One poll loop serves both
 * pipes for the same reason.
 */
#include "os/run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace os {
namespace {

std::string Lowered(const char* text) {
  std::string s = text;
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

base::MaybeError RunProgram(const std::vector<std::string>& argv, bool combine,
                            ProgramOutput* output) {
  *output = ProgramOutput{};
  if (argv.empty()) return base::Error::Plain("exec: no command");
  int out_pipe[2];
  int err_pipe[2] = {-1, -1};
  // Close-on-exec keeps these descriptors out of the new program; the copies dup2 makes at 1 and 2
  // lack the flag and survive.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || (!combine && pipe2(err_pipe, O_CLOEXEC) != 0)) {
    return base::Error::Plain("pipe: " + Lowered(std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, combine ? out_pipe[1] : err_pipe[1], 2);

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  // The tool ignores SIGXFSZ for itself (main); a program it runs gets the usual default.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, cargv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  // The parent must hold no write end while it reads, or the read below would never report end of
  // file.
  if (!combine) ::close(err_pipe[1]);
  // posix_spawnp returns its error number, so the message uses rc and not errno.
  if (rc != 0) {
    ::close(out_pipe[0]);
    if (!combine) ::close(err_pipe[0]);
    return base::Error::Plain("fork/exec " + argv[0] + ": " + Lowered(std::strerror(rc)));
  }

  // poll skips negative descriptors, which covers both the unused slot when streams are combined
  // and a pipe already closed.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {combine ? -1 : err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&output->out, &output->err};
  int open_fds = combine ? 1 : 2;
  while (open_fds > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hangup may come without POLLIN; the read then returns 0 and the pipe is retired.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[16384];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    output->exit_status = WEXITSTATUS(status);
    if (output->exit_status != 0) {
      return base::Error::Plain("exit status " + std::to_string(output->exit_status));
    }
    return std::nullopt;
  }
  // Exit codes run from 0 to 255, so -1 marks a program that did not exit by itself.
  output->exit_status = -1;
  return base::Error::Plain(std::string("signal: ") +
                            (WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "unknown"));
}

}  // namespace os
