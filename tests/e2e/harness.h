// Runs the real binaries in a sandbox of their own: a temporary product root (ProgramFiles) and
// host root (TOLVA_HOST_ROOT), with standard output, standard error and the exit status captured.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;         // exit status, or -1 when the process did not exit normally
  bool timed_out = false;  // killed after RunOptions::timeout_ms
};

struct RunOptions {
  std::vector<int> closed_fds;  // of 0, 1 and 2: the process starts with these closed
  int timeout_ms = 0;           // above 0: the process is killed after this long
  std::string input;            // written to its standard input (otherwise /dev/null)
};

// A program started with `env` as its whole environment (argv[0] is its path), its standard output
// and error on pipes of their own, its input from /dev/null or from the bytes given. The one
// process loop of the cases: RunProcess and the crash cases' kills start programs through it.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::vector<int>& closed_fds = {}, const std::string& input = "");
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The read end of its standard output, for a case that reads it itself.
  int out_fd() const { return out_fd_; }
  // Reads both pipes into *out and *err until the program closes them or, given a deadline,
  // until then. Returns whether both closed.
  bool Drain(std::string* out, std::string* err,
             const std::chrono::steady_clock::time_point* deadline = nullptr);
  void Kill(int sig);
  // Waits for its end; the wait status.
  int Wait();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool waited_ = false;
};

// Runs `argv` (argv[0] is the program path) with `env` as its whole environment.
RunResult RunProcess(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env, const RunOptions& options = {});

// Reads a whole file; empty when it does not exist.
std::string ReadFile(const std::string& path);
// A file of tests/e2e/golden.
std::string Golden(const std::string& name);

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Runs tolvactl with `args` after the program path; once a daemon runs, "--daemon-port <its
  // port>" is added at the end.
  RunResult Tolvactl(const std::vector<std::string>& args) const;
  // The same without adding the daemon's port.
  RunResult TolvactlRaw(const std::vector<std::string>& args) const;
  // Asks tolvactl for the candidates (without descriptions) of the last of `words`: verb, noun,
  // then the words typed so far. The daemon's port follows the noun, as in a command line being
  // typed, so that the last word stays the one being completed.
  RunResult Complete(const std::vector<std::string>& words) const;
  // Tolvactl with run options (closed streams, a time limit, input).
  RunResult TolvactlWith(const std::vector<std::string>& args, const RunOptions& options) const;

  // Starts the simulated daemon on a free port with this sandbox's product root and waits until it
  // serves. `extra` are more daemon options (inventory, faults). Returns its port.
  int StartDaemon(const std::vector<std::string>& extra = {});
  // Starts the daemon with `drives` NVMe drives ("--drives <drives>" before `extra`), each with its
  // device node /dev/nvme<i>n1 under the host root, as the one set-up of the cases with drives.
  int StartWithDrives(int drives, const std::vector<std::string>& extra = {});
  // Makes physical drives of the first `drives` of them, one "create pd /dev/nvme<i>n1" each; a
  // failure fails the case.
  void CreatePds(int drives) const;
  // The same with another copy of the daemon binary (for example under another name).
  int StartDaemonBinary(const std::string& binary, const std::vector<std::string>& extra);
  // Stops the daemon (SIGTERM, then waits).
  void StopDaemon();
  int daemon_port() const { return port_; }
  std::string daemon_log() const;

  // Copies the MD fixtures (sysfs trees of arrays in every state, by-id links, mdadm reports)
  // into the host root, makes the MD lock folder and puts the mdadm stand-in first on PATH.
  // Existing files of the same names (such as those the daemon publishes) are replaced.
  void InstallMDFixtures();

  const std::string& dir() const { return dir_; }
  std::string program_files() const { return dir_ + "/pf"; }
  std::string product_root() const { return program_files() + "/Vantorix"; }
  std::string host_root() const { return dir_ + "/host"; }
  std::string log_path() const { return product_root() + "/logs/tolvactl.log"; }
  std::map<std::string, std::string>& env() { return env_; }

 private:
  std::string dir_;
  std::map<std::string, std::string> env_;
  int daemon_pid_ = -1;
  int port_ = 0;
};

// The simulated daemon binary.
std::string DaemonPath();

// The tolvactl binary under test.
std::string TolvactlPath();

}  // namespace e2e
