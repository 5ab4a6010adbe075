/*
 * Handles how a command's run ends, pauses and is interrupted, and tidies numbers and text for
 * JSON. Stop signals only set a flag, which the sleep loop polls; the alarm instead writes
 * prepared bytes and leaves the process at once. The alarm's handler reads file-level variables,
 * so they are filled before its timer starts.
 */
#include "tolvamon/run.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace tolvamon {

std::atomic<int> g_stop_signal{0};

namespace {

void OnStop(int sig) { g_stop_signal.store(sig); }

// The report of EndRunAfter, made before the timer is armed: the handler only writes it.
char g_deadline_line[8192];
size_t g_deadline_size = 0;

// Repeats after a partial write. `_exit` skips destructors and stream flushing, which are not safe
// inside a signal handler.
void OnDeadline(int) {
  size_t done = 0;
  while (done < g_deadline_size) {
    ssize_t n = ::write(STDOUT_FILENO, g_deadline_line + done, g_deadline_size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::_exit(3);
}

}  // namespace

base::MaybeError ExitWith(int code) {
  if (code == 0) return std::nullopt;
  return base::Error::Status(static_cast<uint32_t>(code), "");
}

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void EndRunAfter(std::chrono::milliseconds d, const std::string& report) {
  const std::string text = report.substr(0, sizeof g_deadline_line);
  std::copy(text.begin(), text.end(), g_deadline_line);
  g_deadline_size = text.size();
  struct sigaction sa {};
  sa.sa_handler = OnDeadline;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  itimerval timer{};
  // A zero value would disarm the timer, so zero or negative delays become 1 ms. 1500 ms splits
  // into 1 s and 500000 µs.
  auto ms = d.count() > 0 ? d.count() : 1;
  timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// Sleeps in slices of at most 50 ms, because sleep_for does not return early for a signal. The
// flag is tested before the time, so a stop that came earlier gives false even for a zero `d`.
bool SleepUnlessStopped(std::chrono::milliseconds d) {
  auto until = std::chrono::steady_clock::now() + d;
  while (g_stop_signal.load() == 0) {
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    auto step =
        std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(50));
    std::this_thread::sleep_for(step);
  }
  return false;
}

std::optional<double> Rounded(std::optional<double> v, int decimals) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  const double scale = std::pow(10.0, decimals);
  // 45.678 with one decimal: 456.78 rounds to 457, giving 45.7.
  return std::round(*v * scale) / scale;
}

std::optional<double> RatioOf(std::optional<double> v) {
  // Tested before clamping, which would turn an infinity into 0 or 1.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return Rounded(std::clamp(*v, 0.0, 1.0), 4);
}

std::string OneLineJson(std::string_view doc) {
  std::string out;
  out.reserve(doc.size());
  bool in_string = false, escaped = false;
  for (char c : doc) {
    // `escaped` covers just the character after a backslash, so an escaped quote does not end the
    // string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      out += c;
      continue;
    }
    if (c == ' ' || c == '\n') continue;  // layout between tokens
    if (c == '"') in_string = true;
    out += c;
  }
  return out;
}

// The clock's origin is arbitrary; only differences between two results mean anything.
double SteadySeconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace tolvamon
