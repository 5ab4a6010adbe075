/*
 * Forks a program onto a new pseudo-terminal and lets a background thread gather what it writes
 * there and into two pipes. Pump appends under mu_ and notifies cv_; WaitFor sleeps on that until
 * its text is drawn, Wait until both pipes have ended. The slave side stays open here until
 * destruction, so settings and unread input can still be examined after the program has exited.
 * Wait sets pid_ to -1, which tells Signal and the destructor that there is nothing left to kill.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/poll.h"

namespace e2e {

namespace {

// The pointers borrow the strings' storage, so `strings` must stay unchanged until execve has used
// them. execve needs the closing null.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

}  // namespace

PtySession::PtySession(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& env, const PtyOptions& options) {
  struct winsize ws {};
  ws.ws_col = options.cols;
  ws.ws_row = options.rows;
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
  // The child keeps only its dup2 copies, which do not inherit close-on-exec.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  initial_stty_ = SttyA();
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Everything the child needs is made before fork: after it only async-signal-safe calls.
  std::vector<std::string> args = argv, envs;
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> argp = Pointers(args), envp = Pointers(envs);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // Only a session leader without a terminal can take one with TIOCSCTTY, so setsid comes first.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    dup2(slave_, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // While a write end stayed open here, the reader would never see the pipe end.
  close(out[1]);
  close(err[1]);
  out_fd_ = out[0];
  err_fd_ = err[0];
  reader_ = std::thread([this] { Pump(); });
}

PtySession::~PtySession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // Pump looks at stop_ at least every 20 ms while idle. The descriptors are closed after the
  // join, so it cannot poll a reused number.
  stop_ = true;
  reader_.join();
  for (int fd : {master_, slave_, out_fd_, err_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void PtySession::Pump() {
  size_t scanned = 0;
  while (!stop_) {
    pollfd fds[3] = {{master_, POLLIN, 0}, {out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    // poll skips negative descriptors; an ended pipe would otherwise report a hangup at once in
    // every round.
    if (!out_open_) fds[1].fd = -1;
    if (!err_open_) fds[2].fd = -1;
    if (poll(fds, 3, 20) <= 0) continue;
    std::lock_guard<std::mutex> lock(mu_);
    char buf[8192];
    for (int i = 0; i < 3; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        if (i == 1) out_open_ = false;
        if (i == 2) err_open_ = false;
        continue;
      }
      (i == 0 ? screen_ : i == 1 ? out_ : err_).append(buf, static_cast<size_t>(n));
    }
    // A terminal answers "where is the cursor?"; this one always says: at the left margin.
    size_t q;
    // `scanned` moves only past answered queries, so none is answered twice and one split over two
    // reads is still found whole.
    while ((q = screen_.find("\x1b[6n", scanned)) != std::string::npos) {
      (void)!write(master_, "\x1b[1;1R", 6);
      scanned = q + 4;
    }
    cv_.notify_all();
  }
}

bool PtySession::WaitFor(const std::string& text, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  bool found = cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                            [&] { return screen_.find(text, mark_) != std::string::npos; });
  // Moving past the match makes the next wait need new text: with "ab ab" drawn, two waits for
  // "ab" leave mark_ at 2, then 5. A timeout leaves it in place.
  if (found) mark_ = screen_.find(text, mark_) + text.size();
  return found;
}

void PtySession::Send(const std::string& bytes) {
  (void)!write(master_, bytes.data(), bytes.size());
}

bool PtySession::SendInPieces(const std::string& bytes, size_t piece, int gap_ms) {
  for (size_t at = 0; at < bytes.size();) {
    pollfd fd{master_, POLLOUT, 0};
    if (poll(&fd, 1, 2000) <= 0) return false;
    // Ten bytes with `piece` 4 go as 4, 4 and 2; `piece` must be above 0 for the loop to advance.
    // A short write resumes where it stopped.
    const size_t n = std::min(piece, bytes.size() - at);
    ssize_t w = write(master_, bytes.data() + at, n);
    if (w < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    at += static_cast<size_t>(w);
    if (at < bytes.size()) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
  }
  return true;
}

std::string PtySession::UnreadInput() {
  // Raw mode with no minimum: the partial line of canonical mode is readable too, and a read
  // returns at once when nothing is there.
  struct termios saved {
  }, raw{};
  if (tcgetattr(slave_, &saved) != 0) return "";
  raw = saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps the input already queued, which a flushing change would discard.
  tcsetattr(slave_, TCSANOW, &raw);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(slave_, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  tcsetattr(slave_, TCSANOW, &saved);
  return text;
}

void PtySession::Signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

RunResult PtySession::Wait(int timeout_ms) {
  RunResult r;
  int status = 0;
  if (!support::PollUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                          std::chrono::milliseconds(timeout_ms))) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    r.timed_out = true;
  }
  // The process is reaped and its number may be reused, so it must not be signalled again.
  pid_ = -1;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  term_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // The pipes end with the program (nothing else holds them).
  std::unique_lock<std::mutex> lock(mu_);
  // Output may still sit in the pipes after the exit; the reader has to drain it before the copies
  // are taken.
  cv_.wait_for(lock, std::chrono::seconds(5), [&] { return !out_open_ && !err_open_; });
  r.out = out_;
  r.err = err_;
  return r;
}

std::string PtySession::Screen() {
  std::lock_guard<std::mutex> lock(mu_);
  return screen_;
}

std::string PtySession::SttyA() const {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave_, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char arg0[] = "stty", arg1[] = "-a";
  char* argv[] = {arg0, arg1, nullptr};
  // With no locale variables passed on, the wording of stty does not depend on the test's
  // environment.
  char path[] = "PATH=/usr/bin:/bin";
  char* envp[] = {path, nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "stty", &actions, nullptr, argv, envp);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    waitpid(pid, nullptr, 0);
  }
  close(out[0]);
  return text;
}

}  // namespace e2e
