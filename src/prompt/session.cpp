#include "prompt/session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace prompt {
namespace {

// State shared with the signal handlers. One session at a time: prompts are asked one after
// another on the main thread.
volatile sig_atomic_t g_active = 0;
int g_in_fd = -1;
int g_out_fd = -1;
int g_wake_fd = -1;
bool g_hide_cursor = false;
// TCSAFLUSH instead of TCSANOW when the saved mode is put back: unread input is thrown away.
int g_restore_action = TCSANOW;
// Rows from the cursor down to the last row of the drawing on screen; -1 when nothing is drawn
// below a line that is still being answered.
volatile sig_atomic_t g_rows_below = -1;
// Set when the process was continued after a stop: the screen has changed under the drawing.
volatile sig_atomic_t g_continued = 0;
struct termios g_saved;
struct termios g_raw;

constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

// Signals whose default action ends the process (or dumps core).
constexpr int kEndSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM,
                               SIGUSR1, SIGUSR2, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,
                               SIGILL,  SIGTRAP, SIGSYS,  SIGXCPU, SIGXFSZ};
// Signals whose default action stops the process.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

struct Installed {
  int sig;
  struct sigaction old;
};
Installed g_installed[sizeof kEndSignals / sizeof(int) + sizeof kStopSignals / sizeof(int) + 2];
size_t g_installed_count = 0;

void WriteAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s += w;
    n -= static_cast<size_t>(w);
  }
}

// Async-signal-safe: moves the cursor below the drawing, so that what the shell writes next does
// not land inside it.
void LeaveDrawing() {
  int rows = g_rows_below;
  if (rows < 0) return;
  char buf[32];
  size_t n = 0;
  if (rows > 0) {
    char digits[12];
    size_t d = 0;
    for (int v = rows; v > 0 && d < sizeof digits; v /= 10)
      digits[d++] = static_cast<char>('0' + v % 10);
    buf[n++] = '\x1b';
    buf[n++] = '[';
    while (d > 0) buf[n++] = digits[--d];
    buf[n++] = 'B';
  }
  buf[n++] = '\r';
  buf[n++] = '\n';
  WriteAll(g_out_fd, buf, n);
  g_rows_below = -1;
}

// Async-signal-safe: puts back the saved mode and shows the cursor.
void RestoreTerminal() {
  if (g_hide_cursor) WriteAll(g_out_fd, kShowCursor, sizeof kShowCursor - 1);
  tcsetattr(g_in_fd, g_restore_action, &g_saved);
}

void EnterRaw() {
  tcsetattr(g_in_fd, TCSANOW, &g_raw);
  if (g_hide_cursor) WriteAll(g_out_fd, kHideCursor, sizeof kHideCursor - 1);
}

void Wake() {
  if (g_wake_fd >= 0) {
    char c = 1;
    (void)!write(g_wake_fd, &c, 1);
  }
}

const struct sigaction* OldAction(int sig) {
  for (size_t i = 0; i < g_installed_count; ++i) {
    if (g_installed[i].sig == sig) return &g_installed[i].old;
  }
  return nullptr;
}

void OnEnd(int sig) {
  int saved_errno = errno;
  if (g_active) {
    LeaveDrawing();
    RestoreTerminal();
  }
  // The signal then takes its usual course: the action it had before the prompt (its default).
  if (const struct sigaction* old = OldAction(sig)) sigaction(sig, old, nullptr);
  raise(sig);  // delivered when this handler returns
  errno = saved_errno;
}

void OnStop(int sig) {
  int saved_errno = errno;
  if (g_active) {
    LeaveDrawing();
    RestoreTerminal();
  }
  struct sigaction dfl {
  }, mine{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);  // stops here until continued
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  sigaction(sig, &mine, nullptr);
  errno = saved_errno;
}

void OnContinue(int) {
  int saved_errno = errno;
  // Raw mode again only in the foreground; in the background the next read stops the process
  // once more, and the continue that brings it to the foreground comes back here.
  if (g_active && tcgetpgrp(g_in_fd) == getpgrp()) EnterRaw();
  g_continued = 1;
  Wake();
  errno = saved_errno;
}

void OnResize(int) {
  int saved_errno = errno;
  Wake();
  errno = saved_errno;
}

void Install(int sig, void (*handler)(int), bool only_if_default) {
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0) return;
  if (only_if_default && old.sa_handler != SIG_DFL) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // A terminal change made from a handler while the process is in the background must not stop
  // it; no SA_RESTART, so a blocked read sees the signal.
  sigaddset(&sa.sa_mask, SIGTTOU);
  sa.sa_flags = 0;
  if (sigaction(sig, &sa, nullptr) != 0) return;
  g_installed[g_installed_count++] = Installed{sig, old};
}

void UninstallAll() {
  while (g_installed_count > 0) {
    const Installed& in = g_installed[--g_installed_count];
    sigaction(in.sig, &in.old, nullptr);
  }
}

Failure IoFailure(const char* what) {
  return Failure{FailureKind::kIo, std::string("terminal error: ") + what + ": " + strerror(errno)};
}

}  // namespace

Session::Session(const Terminal& t, bool hide_cursor, bool discard_input) : t_(t) {
  // Whatever this process wrote before the question shows above it.
  std::fflush(nullptr);
  struct termios saved {};
  if (tcgetattr(t_.in_fd, &saved) != 0) {
    failure_ = Failure{FailureKind::kNoTerminal,
                       "no terminal to ask on: standard input is not a terminal"};
    return;
  }
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    failure_ = IoFailure("pipe");
    return;
  }
  struct termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  g_in_fd = t_.in_fd;
  g_out_fd = t_.out_fd;
  g_wake_fd = wake_[1];
  g_hide_cursor = hide_cursor;
  g_restore_action = discard_input ? TCSAFLUSH : TCSANOW;
  g_continued = 0;
  g_saved = saved;
  g_raw = raw;
  g_active = 1;
  for (int sig : kEndSignals) Install(sig, OnEnd, true);
  for (int sig : kStopSignals) Install(sig, OnStop, true);
  Install(SIGCONT, OnContinue, false);
  Install(SIGWINCH, OnResize, false);
  if (tcsetattr(t_.in_fd, TCSANOW, &raw) != 0) {
    failure_ = IoFailure("cannot enter raw mode");
    return;
  }
  if (hide_cursor) Write(kHideCursor);
}

void Session::SetRowsBelow(int rows) { g_rows_below = rows; }

Session::~Session() {
  g_rows_below = -1;
  if (g_active) {
    // The terminal first: a signal that comes in before the handlers are gone restores it again
    // (harmless) and ends the process as it would have.
    RestoreTerminal();
    g_active = 0;
    UninstallAll();
  }
  g_wake_fd = -1;
  for (int fd : wake_) {
    if (fd >= 0) close(fd);
  }
}

bool Session::Write(std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    ssize_t w = write(t_.out_fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

int Session::Columns() const {
  struct winsize ws {};
  if (ioctl(t_.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  if (ioctl(t_.in_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

int Session::Rows() const {
  struct winsize ws {};
  if (ioctl(t_.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  if (ioctl(t_.in_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  return 24;
}

// Reads what is there (waiting at most `timeout_ms`, -1 for ever) and returns the first event:
// a key is left in the decoder for Next to take; nullopt after a timeout or a read.
std::optional<Event> Session::ReadSome(int timeout_ms) {
  pollfd fds[2] = {{t_.in_fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  int n = poll(fds, 2, timeout_ms);
  if (n < 0) {
    if (errno == EINTR) return std::nullopt;
    return Event{Event::kFailure, {}, IoFailure("poll")};
  }
  if (n == 0) return std::nullopt;
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
    Event e{Event::kRedraw, {}, std::nullopt};
    e.fresh = g_continued != 0;
    g_continued = 0;
    return e;
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    if (decoder_.space_left() == 0) return std::nullopt;
    ssize_t got = read(t_.in_fd, decoder_.space(), decoder_.space_left());
    if (got > 0) {
      decoder_.Commit(static_cast<size_t>(got));
      return std::nullopt;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return std::nullopt;
    if (got == 0 || errno == EIO) {
      return Event{Event::kFailure, {}, Failure{FailureKind::kEndOfInput, "end of input"}};
    }
    return Event{Event::kFailure, {}, IoFailure("read")};
  }
  return std::nullopt;
}

Event Session::Next() {
  if (!held_.empty()) {
    Event e{Event::kKey, held_.front(), std::nullopt};
    held_.pop_front();
    return e;
  }
  for (;;) {
    if (auto k = decoder_.Next(false)) return Event{Event::kKey, *k, std::nullopt};
    // A lone Esc is told from the start of a sequence by the pause after it.
    const bool partial = decoder_.Pending();
    auto before = std::chrono::steady_clock::now();
    if (auto e = ReadSome(partial ? 50 : -1)) return *e;
    if (partial && std::chrono::steady_clock::now() - before >= std::chrono::milliseconds(50)) {
      if (auto k = decoder_.Next(true)) return Event{Event::kKey, *k, std::nullopt};
    }
  }
}

bool Session::InputWaiting() {
  if (!held_.empty() || decoder_.Pending()) return true;
  pollfd fd{t_.in_fd, POLLIN, 0};
  return poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

void Session::DiscardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  decoder_.Clear();
  held_.clear();
  const auto end = std::chrono::steady_clock::now() + limit;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{t_.in_fd, POLLIN, 0};
    int n = poll(&fd, 1, static_cast<int>(std::min(quiet, left).count()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !(fd.revents & POLLIN)) break;  // quiet, hung up or failing: nothing to take
    ssize_t got = read(t_.in_fd, buf, sizeof buf);
    if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) break;
  }
  explicit_bzero(buf, sizeof buf);
}

int Session::CursorColumn() {
  if (!Write("\x1b[6n")) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
  for (;;) {
    while (auto k = decoder_.Next(false)) {
      if (k->kind == KeyKind::kCursorReport) return k->col;
      held_.push_back(*k);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    auto e = ReadSome(static_cast<int>(left.count()));
    if (e && e->kind == Event::kFailure) return 0;
    // A redraw request here changes nothing: the first drawing is still to come.
  }
}

}  // namespace prompt
