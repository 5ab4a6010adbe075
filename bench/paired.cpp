// Paired timing of two commands: A and B run alternately (after a few warm-up rounds), each run
// timed from spawn to exit, so that drifts of the machine hit both alike. Prints the median wall
// time of each, the median and spread (10th and 90th percentile) of the per-pair ratio A/B, and
// the median of the per-pair difference A-B: what A costs beyond B in time, which stays put
// where the ratio moves with how fast the machine runs B.
//
//   paired [-n PAIRS] [-w WARMUP] [-l LABEL] A-PROGRAM [ARGS...] --vs B-PROGRAM [ARGS...]
//
// Standard output and error of both go to /dev/null; a run that does not exit with the status of
// its first run makes the benchmark fail, so a broken setup is not timed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs `argv` once; returns its wall time in milliseconds and its exit status.
double RunOnce(const std::vector<std::string>& argv, int* status) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
    std::fprintf(stderr, "paired: cannot start %s\n", args[0]);
    std::exit(2);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  double pos = p * static_cast<double>(v.size() - 1);
  size_t lo = static_cast<size_t>(pos);
  size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

}  // namespace

int main(int argc, char** argv) {
  int pairs = 30, warmup = 3;
  std::string label;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i += 2) {
    if (i + 1 >= argc) break;
    if (std::strcmp(argv[i], "-n") == 0) pairs = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "-w") == 0) warmup = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "-l") == 0) label = argv[i + 1];
  }
  std::vector<std::string> a, b;
  bool second = false;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--vs") == 0) {
      second = true;
    } else {
      (second ? b : a).push_back(argv[i]);
    }
  }
  if (a.empty() || b.empty() || pairs < 1) {
    std::fprintf(stderr, "usage: paired [-n PAIRS] [-w WARMUP] [-l LABEL] A... --vs B...\n");
    return 2;
  }
  int want_a = 0, want_b = 0, st = 0;
  RunOnce(a, &want_a);
  RunOnce(b, &want_b);
  for (int w = 0; w < warmup; ++w) {
    RunOnce(a, &st);
    RunOnce(b, &st);
  }
  std::vector<double> ta, tb, ratio, diff;
  for (int p = 0; p < pairs; ++p) {
    // Alternate which one goes first, so that neither always follows the other.
    double x, y;
    if (p % 2 == 0) {
      x = RunOnce(a, &st);
      if (st != want_a)
        return std::fprintf(stderr, "paired: A exited %d, first %d\n", st, want_a), 1;
      y = RunOnce(b, &st);
      if (st != want_b)
        return std::fprintf(stderr, "paired: B exited %d, first %d\n", st, want_b), 1;
    } else {
      y = RunOnce(b, &st);
      if (st != want_b)
        return std::fprintf(stderr, "paired: B exited %d, first %d\n", st, want_b), 1;
      x = RunOnce(a, &st);
      if (st != want_a)
        return std::fprintf(stderr, "paired: A exited %d, first %d\n", st, want_a), 1;
    }
    ta.push_back(x);
    tb.push_back(y);
    ratio.push_back(x / y);
    diff.push_back(x - y);
  }
  std::printf(
      "%-34s A %7.2f ms  B %7.2f ms  A/B %5.2f  (p10 %5.2f, p90 %5.2f)  A-B %+6.2f ms  %d pairs\n",
      label.empty() ? a[0].c_str() : label.c_str(), Percentile(ta, 0.5), Percentile(tb, 0.5),
      Percentile(ratio, 0.5), Percentile(ratio, 0.1), Percentile(ratio, 0.9), Percentile(diff, 0.5),
      pairs);
  return 0;
}
