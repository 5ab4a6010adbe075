/*
 * Runs a program, ends it with SIGKILL at a chosen instant, and gathers its output and the way it
 * ended. A caller draws a seeded delay, passes it to the run, then lists the folders the process
 * wrote to and picks out leftover temporaries by name. The folder helpers only read, so what the
 * kill left stays in place for the checks.
 */
#include "crash_kill.h"

#include "harness.h"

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

// Text after the last line break is dropped: "1\n2\n3" gives "1" and "2", so a report cut short by
// the kill never counts as made.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    out.push_back(text.substr(pos, nl - pos));
  }
  return out;
}

}  // namespace

std::string CrashWriterPath() { return CRASH_WRITER_BIN; }

KillRun RunAndKill(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, std::chrono::microseconds after,
                   bool from_first_line) {
  auto start = std::chrono::steady_clock::now();
  Child child(argv, env);
  std::string out;
  if (from_first_line) {
    // Up to the first line break; a writer that ends or says nothing in time is killed at once.
    pollfd p = {child.out_fd(), POLLIN, 0};
    while (out.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
      // One byte at a time, so that nothing past the first line break is consumed and lost when
      // `out` is cleared.
      char c;
      if (read(child.out_fd(), &c, 1) != 1) break;
      out += c;
    }
    out.clear();
    start = std::chrono::steady_clock::now();
  }
  // Until the moment of the kill, or until the process closes its output by ending first.
  const auto at = start + after;
  KillRun run;
  if (!child.Drain(&out, &run.err, &at)) {
    timespec ts{};
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    // The deadline is absolute, so a retry after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
  }
  child.Kill(SIGKILL);
  child.Drain(&out, &run.err);
  const int status = child.Wait();
  run.lived = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  // A process that exited before the signal keeps its own exit status, so `killed` stays false.
  run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.lines = Lines(out);
  return run;
}

std::vector<std::string> Temporaries(const std::string& dir, const std::string& name) {
  // The name is escaped so that its dots match only dots: "tolva.conf" finds
  // ".tolva.conf.0a1b2c3d" but not ".tolvaxconf.0a1b2c3d".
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
  // With `ec`, a folder that does not exist yields an empty list instead of an exception.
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
  // Both ends are included, so a kill may come with no delay at all.
  std::uniform_int_distribution<int64_t> d(0, most.count());
  return std::chrono::microseconds(d(random));
}

}  // namespace e2e
