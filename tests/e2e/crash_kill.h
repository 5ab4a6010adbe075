// Killing a process at a chosen moment and looking at what it left: the means of the
// crash-consistency cases.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace e2e {

struct KillRun {
  std::vector<std::string> lines;  // the lines it wrote on standard output before it ended
  std::string err;                 // its standard error
  bool killed = false;             // ended by the SIGKILL, not by itself before it
  int status = -1;                 // exit status when it ended by itself
  std::chrono::microseconds lived{0};
};

// Starts `argv` with `env` as its whole environment, sends it SIGKILL `after` its start (unless it
// has ended by then) and collects what it wrote. With `from_first_line` the time counts from its
// first line on standard output instead (a writer's "ready"), which is not among `lines`.
KillRun RunAndKill(const std::vector<std::string>& argv,
                   const std::map<std::string, std::string>& env, std::chrono::microseconds after,
                   bool from_first_line = false);

// The names of the temporaries of `name` in folder `dir`: ".<name>.XXXXXXXX".
std::vector<std::string> Temporaries(const std::string& dir, const std::string& name);

// The entries of folder `dir`, sorted.
std::vector<std::string> Entries(const std::string& dir);

// A random source for the moments of the kills; its seed is printed, and TV_CRASH_SEED sets it to
// repeat a run.
std::mt19937_64 KillRandom();

// A moment between 0 and `most`, evenly spread.
std::chrono::microseconds Moment(std::mt19937_64& random, std::chrono::microseconds most);

// The crash_writer program.
std::string CrashWriterPath();

}  // namespace e2e
