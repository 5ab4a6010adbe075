#include "crash_kill.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>

namespace e2e {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    out.push_back(text.substr(pos, nl - pos));
  }
  return out;
}

// Reads both pipes until they close or, with a deadline, until then. Returns whether both closed.
bool Drain(int* out_fd, int* err_fd, std::string* out, std::string* err,
           const std::chrono::steady_clock::time_point* deadline = nullptr) {
  pollfd fds[2] = {{*out_fd, POLLIN, 0}, {*err_fd, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int* owners[2] = {out_fd, err_fd};
  int open_fds = (*out_fd >= 0) + (*err_fd >= 0);
  while (open_fds > 0) {
    int wait_ms = -1;
    if (deadline) {
      const auto left = *deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return false;
      // Rounded up, so that the wait never ends before the deadline.
      wait_ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    }
    const int ready = poll(fds, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        *owners[i] = -1;
        --open_fds;
      }
    }
  }
  return open_fds == 0;
}

}  // namespace

std::string CrashWriterPath() { return CRASH_WRITER_BIN; }

KillRun RunAndKill(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, std::chrono::microseconds after,
                   bool from_first_line) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  std::vector<std::string> envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  std::string out;
  if (from_first_line) {
    // Up to the first line break; a writer that ends or says nothing in time is killed at once.
    pollfd p = {out_pipe[0], POLLIN, 0};
    while (out.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      char c;
      if (read(out_pipe[0], &c, 1) != 1) break;
      out += c;
    }
    out.clear();
    start = std::chrono::steady_clock::now();
  }
  // Until the moment of the kill, or until the process closes its output by ending first.
  const auto at = start + after;
  KillRun run;
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  if (!Drain(&out_fd, &err_fd, &out, &run.err, &at)) {
    timespec ts{};
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
  kill(pid, SIGKILL);
  Drain(&out_fd, &err_fd, &out, &run.err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.lived = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.lines = Lines(out);
  return run;
}

std::vector<std::string> Temporaries(const std::string& dir, const std::string& name) {
  const std::regex tmp("\\." +
                       std::regex_replace(name, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                       R"(\.[0-9a-f]{8})");
  std::vector<std::string> out;
  for (const std::string& e : Entries(dir)) {
    if (std::regex_match(e, tmp)) out.push_back(e);
  }
  return out;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::mt19937_64 KillRandom() {
  uint64_t seed = std::random_device{}();
  if (const char* s = std::getenv("TV_CRASH_SEED")) seed = std::strtoull(s, nullptr, 10);
  std::printf("kill moments from seed %llu (TV_CRASH_SEED repeats them)\n",
              static_cast<unsigned long long>(seed));
  return std::mt19937_64(seed);
}

std::chrono::microseconds Moment(std::mt19937_64& random, std::chrono::microseconds most) {
  std::uniform_int_distribution<int64_t> d(0, most.count());
  return std::chrono::microseconds(d(random));
}

}  // namespace e2e
