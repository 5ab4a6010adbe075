/*
 * Runs programs as child processes with captured output, and gives a test its own temporary
 * directory, environment and daemon. A command goes from the Sandbox through RunProcess to a
 * Child, which is spawned, drained until both output pipes end, then waited for. Starting the
 * daemon stores its port in port_, and while that is above zero the Tolvactl calls pass it on. The
 * map env_ is read at each spawn, so a change to it reaches processes started later, not a running
 * daemon.
 */
#include "harness.h"

#include "support/poll.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

// The NULL-terminated argument and environment arrays that posix_spawn takes, kept alive with the
// strings they point into.
class SpawnArrays {
 public:
  SpawnArrays(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
      : args_(argv) {
    // All strings are in place before a pointer is taken: growing env_ afterwards could move them
    // and leave envp_ dangling.
    for (const auto& [k, v] : env) env_.push_back(k + "=" + v);
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    for (auto& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

}  // namespace

std::string TolvactlPath() { return TOLVACTL_BIN; }
std::string DaemonPath() { return DAEMON_BIN; }

// A file that cannot be opened reads as "", the same as an empty one; Golden checks existence
// first so that a missing expectation throws instead.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  // In bulk: some logs are 100 MiB, and a character-wise copy is slow in unoptimised builds.
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

std::string Golden(const std::string& name) {
  std::string path = std::string(E2E_GOLDEN_DIR) + "/" + name;
  if (!std::filesystem::exists(path)) throw std::runtime_error("missing golden file " + path);
  return ReadFile(path);
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const std::vector<int>& closed_fds, const std::string& input) {
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  // Close-on-exec keeps the original pipe ends out of the child; the copies dup2 makes on 0, 1 and
  // 2 do not carry the flag. A child that inherited the write end of its own input would never see
  // it end.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (!input.empty() && pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  if (in_pipe[0] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  // These closes run after the redirections, so listing 1 starts the program with no standard
  // output at all.
  for (int fd : closed_fds) posix_spawn_file_actions_addclose(&actions, fd);

  SpawnArrays arrays(argv, env);
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, arrays.argv(), arrays.envp());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copies of the write ends, or Drain would never read end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  // A constructor that throws gets no destructor call, so the remaining pipe ends are closed by
  // hand.
  if (rc != 0) {
    close(out_fd_);
    close(err_fd_);
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  if (in_pipe[1] >= 0) {
    // Small inputs fit the pipe; a process that ends early must not kill the harness.
    signal(SIGPIPE, SIG_IGN);
    (void)!write(in_pipe[1], input.data(), input.size());
    close(in_pipe[1]);
  }
}

Child::~Child() {
  if (out_fd_ >= 0) close(out_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  // Wait blocks until the process ends, hence the kill first; reaping leaves no zombie behind.
  if (!waited_) {
    Kill(SIGKILL);
    Wait();
  }
}

// Reads both pipes together, so a child filling one is not stuck while the other is being read.
// Returns true once both have ended, and false when the deadline passes, with the text read so far
// kept in the sinks. A null deadline waits without limit.
bool Child::Drain(std::string* out, std::string* err,
                  const std::chrono::steady_clock::time_point* deadline) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int* owners[2] = {&out_fd_, &err_fd_};
  int open_fds = (out_fd_ >= 0) + (err_fd_ >= 0);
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
      // A hang-up can arrive without POLLIN, and the read below is what turns it into end of file.
      // An ended pipe has fd -1, which poll ignores.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // The member behind the owner pointer is cleared as well, so the destructor does not close
        // the same number twice.
        close(fds[i].fd);
        fds[i].fd = -1;
        *owners[i] = -1;
        --open_fds;
      }
    }
  }
  return open_fds == 0;
}

void Child::Kill(int sig) {
  // Once reaped, the process ID may belong to another process, so no signal is sent.
  if (!waited_) kill(pid_, sig);
}

int Child::Wait() {
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  waited_ = true;
  return status;
}

RunResult RunProcess(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& env, const RunOptions& options) {
  Child child(argv, env, options.closed_fds, options.input);
  RunResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
  // Draining comes before waiting: a child with more output than a pipe holds would block in its
  // write and never exit. A timeout of zero or less means no deadline.
  if (!child.Drain(&result.out, &result.err, options.timeout_ms > 0 ? &deadline : nullptr)) {
    result.timed_out = true;
    child.Kill(SIGKILL);
  }
  const int status = child.Wait();
  // An exit code of 3 gives 3; death by a signal, including the kill above, gives -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Sandbox::Sandbox() {
  char tmpl[] = "/tmp/tolvactl-e2e-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so the template must be a writable
  // array.
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  std::filesystem::create_directories(program_files());
  std::filesystem::create_directories(host_root());
  env_["ProgramFiles"] = program_files();
  env_["TOLVA_HOST_ROOT"] = host_root();
  env_["PATH"] = "/usr/bin:/bin";
  env_["TZ"] = "UTC";
  // A sanitizer build's options, such as whether leaks are looked for, reach the programs a case
  // starts.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = getenv(name)) env_[name] = value;
  }
}

Sandbox::~Sandbox() {
  // The daemon goes first because it works inside the directory removed next. The error_code
  // overload reports a failed removal without throwing from a destructor.
  StopDaemon();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

RunResult Sandbox::TolvactlRaw(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{TolvactlPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, env_);
}

// The word being completed must stay last, so the port goes in after the first two words: list,
// event, --f with port 4000 becomes list event --daemon-port 4000 --f.
RunResult Sandbox::Complete(const std::vector<std::string>& words) const {
  std::vector<std::string> args = {"__completeNoDesc"};
  const size_t head = std::min<size_t>(words.size(), 2);
  args.insert(args.end(), words.begin(), words.begin() + head);
  if (port_ > 0) args.insert(args.end(), {"--daemon-port", std::to_string(port_)});
  args.insert(args.end(), words.begin() + head, words.end());
  return TolvactlRaw(args);
}

RunResult Sandbox::TolvactlWith(const std::vector<std::string>& args,
                                const RunOptions& options) const {
  std::vector<std::string> argv{TolvactlPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  if (port_ > 0) {
    argv.push_back("--daemon-port");
    argv.push_back(std::to_string(port_));
  }
  return RunProcess(argv, env_, options);
}

RunResult Sandbox::Tolvactl(const std::vector<std::string>& args) const {
  std::vector<std::string> all = args;
  if (port_ > 0) {
    all.push_back("--daemon-port");
    all.push_back(std::to_string(port_));
  }
  return TolvactlRaw(all);
}

void Sandbox::InstallMDFixtures() {
  namespace fs = std::filesystem;
  const fs::path fixtures = TV_MD_FIXTURES;
  const auto opts = fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                    fs::copy_options::overwrite_existing;
  fs::copy(fixtures / "host", host_root(), opts);
  fs::copy(fixtures / "bin", dir_ + "/bin", opts);
  fs::create_directories(host_root() + "/var/lock");
  // The copied programs come first in the search path and so win over system ones of the same
  // name.
  env_["PATH"] = dir_ + "/bin:/usr/bin:/bin";
}

std::string Sandbox::daemon_log() const { return ReadFile(dir_ + "/daemon.log"); }

int Sandbox::StartDaemon(const std::vector<std::string>& extra) {
  return StartDaemonBinary(DaemonPath(), extra);
}

int Sandbox::StartWithDrives(int drives, const std::vector<std::string>& extra) {
  std::filesystem::create_directories(host_root() + "/dev");
  // Empty files stand for the drives, numbered from zero: 2 makes nvme0n1 and nvme1n1, the names
  // CreatePds uses.
  for (int i = 0; i < drives; ++i)
    std::ofstream(host_root() + "/dev/nvme" + std::to_string(i) + "n1");
  std::vector<std::string> options{"--drives", std::to_string(drives)};
  options.insert(options.end(), extra.begin(), extra.end());
  return StartDaemon(options);
}

void Sandbox::CreatePds(int drives) const {
  for (int i = 0; i < drives; ++i) {
    RunResult r = Tolvactl({"create", "pd", "/dev/nvme" + std::to_string(i) + "n1", "-q"});
    // A failed assertion leaves this method alone; the calling test carries on unless it checks
    // for the failure.
    ASSERT_EQ(r.status, 0) << r.err;
  }
}

int Sandbox::StartDaemonBinary(const std::string& binary, const std::vector<std::string>& extra) {
  // Also resets port_ to zero, which the check after polling relies on to tell whether this start
  // succeeded.
  StopDaemon();
  std::vector<std::string> argv{binary, "--port", "0", "--root", product_root()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::string log = dir_ + "/daemon.log";
  // A log left from an earlier start would still hold the marker and yield the old port.
  std::filesystem::remove(log);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Output and errors open the log separately, so both append; with offsets of their own they
  // would overwrite each other.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  SpawnArrays arrays(argv, env_);
  pid_t pid;
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, arrays.argv(), arrays.envp());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start the daemon");
  // Stored before polling, so that the destructor can still stop a daemon that never gets as far
  // as serving.
  daemon_pid_ = pid;
  const std::string marker = "serving on localhost:";
  bool ended = false;
  support::PollUntil(
      [&] {
        std::string text = ReadFile(log);
        size_t at = text.find(marker);
        // Waits for the end of the line, since a half-written 41523 could be read as 41.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
          port_ = std::stoi(text.substr(at + marker.size()));
          return true;
        }
        int status;
        ended = waitpid(pid, &status, WNOHANG) == pid;
        return ended;
      },
      std::chrono::seconds(10));
  if (port_ > 0) return port_;
  if (ended) {
    // The poll has already reaped it, so StopDaemon must not signal that process ID.
    daemon_pid_ = -1;
    throw std::runtime_error("the daemon ended at start: " + ReadFile(log));
  }
  throw std::runtime_error("the daemon did not start serving: " + ReadFile(log));
}

void Sandbox::StopDaemon() {
  if (daemon_pid_ <= 0) return;
  kill(daemon_pid_, SIGTERM);
  int status;
  // A successful poll has reaped the daemon too; after five seconds without an exit it is killed
  // and reaped with a blocking wait.
  if (!support::PollUntil([&] { return waitpid(daemon_pid_, &status, WNOHANG) == daemon_pid_; },
                          std::chrono::seconds(5))) {
    kill(daemon_pid_, SIGKILL);
    waitpid(daemon_pid_, &status, 0);
  }
  daemon_pid_ = -1;
  // Later Tolvactl calls leave out the port option until another daemon is started.
  port_ = 0;
}

}  // namespace e2e
