#include "tolvamon/run.h"

#include <signal.h>

#include <thread>

#include "cli/config.h"

namespace tolvamon {

std::atomic<int> g_stop_signal{0};

namespace {

void OnStop(int sig) { g_stop_signal.store(sig); }

}  // namespace

base::MaybeError ExitWith(int code) {
  if (code == 0) return std::nullopt;
  return base::Error::Status(static_cast<uint32_t>(code), "");
}

bool JsonFormat() { return cli::GetString("format") == "json"; }

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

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

std::string OneLineJson(std::string_view doc) {
  std::string out;
  out.reserve(doc.size());
  bool in_string = false, escaped = false;
  for (char c : doc) {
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

double SteadySeconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace tolvamon
