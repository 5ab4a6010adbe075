// wait: blocks until the background work of drive groups ends, showing its progress.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <iostream>
#include <map>

#include "common/range_id.h"
#include "tolvamon/commands.h"
#include "tolvamon/duration.h"
#include "tolvamon/level.h"
#include "tolvamon/run.h"
#include "tolvamon/wait_judge.h"
#include "tvapi/client.h"
#include "tvoutput/json_encode.h"

namespace tolvamon {
namespace {

constexpr const char* kLongHelp =
    "Block until the background work of drive groups ends: initialisation, resync, rebuild and\n"
    "consistency check (all of them unless --for names one), or until the groups are OPTIMAL\n"
    "(--for optimal). Without --dg every drive group is watched. A group without the awaited\n"
    "work is done at once.\n"
    "\n"
    "On a terminal each group has a progress line, redrawn in place, with the percentage, the\n"
    "rate and the time left, smoothed over the samples. Off a terminal (a log, a pipe) a line\n"
    "is printed when a group's state, work or whole percent changes, and the result at the end.\n"
    "With --format json each sample is one JSON object on its own line (JSON Lines, with\n"
    "\"SchemaVersion\": 1 and progress as a ratio from 0 to 1); the last one carries \"Result\"\n"
    "(done, failed, timeout, interrupted or unknown) and \"ExitCode\". With --quiet nothing is\n"
    "printed but the result of a wait that did not end with the work done.\n"
    "\n"
    "When the daemon stops answering during the wait, tolvamon keeps asking for 30 seconds\n"
    "before it gives up.\n"
    "\n"
    "Exit status:\n"
    "  0    the work ended on every watched group\n"
    "  1    a group failed (FAILED, OFFLINE or RESCUE) or was deleted\n"
    "  2    --timeout passed first\n"
    "  3    the daemon cannot be reached, a named group does not exist, or wrong arguments\n"
    "  130  interrupted (SIGINT; 143 for SIGTERM)";

// How long the daemon may stay out of reach during a wait.
constexpr std::chrono::seconds kLostGrace{30};

struct WaitOptions {
  std::vector<std::string> dgs;
  std::string goal;
  std::string timeout;
  std::string interval = "1s";
  bool quiet = false;
};

struct WorkJson {
  int32_t DgId = 0;
  std::string Mode;
  std::string State;
  std::string Outcome;
  std::string Reason;
  std::string Work;
  bool Pending = false;
  std::optional<double> Progress;  // 0 to 1
  std::optional<double> RateBytesPerSecond;
  std::optional<double> SecondsLeft;

  static constexpr auto Fields() {
    using base::Field;
    using T = WorkJson;
    return std::tuple{Field("DgId", &T::DgId),
                      Field("Mode", &T::Mode),
                      Field("State", &T::State),
                      Field("Outcome", &T::Outcome),
                      Field("Reason", &T::Reason),
                      Field("Work", &T::Work),
                      Field("Pending", &T::Pending),
                      Field("Progress", &T::Progress),
                      Field("RateBytesPerSecond", &T::RateBytesPerSecond),
                      Field("SecondsLeft", &T::SecondsLeft)};
  }
};

struct SampleJson {
  int32_t SchemaVersion = kSchemaVersion;
  int64_t Epoch = 0;
  double Elapsed = 0;
  std::vector<WorkJson> DriveGroups;
  std::string Error;
  std::optional<std::string> Result;
  std::optional<int32_t> ExitCode;
  std::string Message;

  static constexpr auto Fields() {
    using base::Field;
    using T = SampleJson;
    return std::tuple{Field("SchemaVersion", &T::SchemaVersion),
                      Field("Epoch", &T::Epoch),
                      Field("Elapsed", &T::Elapsed),
                      Field("DriveGroups", &T::DriveGroups),
                      Field("Error", &T::Error),
                      Field("Result", &T::Result),
                      Field("ExitCode", &T::ExitCode),
                      Field("Message", &T::Message)};
  }
};

// A group's line in a log: "DG0 RAID5 RECOVERY: rebuild 45%, 262 MB/s, 1m05s left".
std::string LogLine(const GroupView& g, Goal goal) {
  std::string line = "DG" + std::to_string(g.dg);
  if (!g.mode.empty()) line += " " + g.mode;
  if (!g.state.empty()) line += " " + g.state;
  line += ": ";
  if (g.outcome == Outcome::kFailed) return line + "failed: " + g.reason;
  if (g.outcome == Outcome::kDone && !(g.progress && goal == Goal::kOptimal)) return line + "done";
  if (!g.progress) return line + "waiting for " + GoalText(goal);
  const Progress& p = *g.progress;
  line += std::string(WorkWord(p.activity.work));
  if (p.activity.pending) return line + " pending";
  if (auto f = p.activity.Fraction()) {
    line +=
        " " + std::to_string(static_cast<int>(std::floor(std::clamp(*f, 0.0, 1.0) * 100))) + "%";
  }
  std::string rate = RateText(p.estimate), eta = EtaText(p.estimate);
  if (!rate.empty()) line += ", " + rate;
  if (!eta.empty()) line += ", " + eta + " left";
  return line;
}

// What a log line changes with: the state, the outcome, the work and its whole percent.
std::string LogKey(const GroupView& g) {
  std::string key = g.state + "/" + OutcomeWord(g.outcome);
  if (g.progress) {
    key += "/" + std::string(WorkWord(g.progress->activity.work)) +
           (g.progress->activity.pending ? "/pending" : "");
    if (auto f = g.progress->activity.Fraction()) {
      key += "/" + std::to_string(static_cast<int>(std::floor(std::clamp(*f, 0.0, 1.0) * 100)));
    }
  }
  return key;
}

size_t TerminalWidth() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 1) return ws.ws_col - 1;
  return 0;
}

enum class Mode { kTerminal, kLog, kJson };

// Writes the samples: progress lines redrawn in place on a terminal, a line per change in a log,
// JSON Lines with --format json; with --quiet only a result that is not "done".
class Display {
 public:
  Display(std::ostream& out, Mode mode, bool quiet, Goal goal)
      : out_(out), mode_(mode), quiet_(quiet), goal_(goal) {
    start_ = std::chrono::steady_clock::now();
  }

  void Sample(const std::vector<GroupView>& groups, const std::string& error) {
    if (quiet_) return;
    if (mode_ == Mode::kJson) {
      SampleJson s = Json(groups, error);
      Emit(s);
      return;
    }
    if (mode_ == Mode::kLog) {
      Log(groups, error);
      return;
    }
    std::vector<std::string> lines;
    size_t width = TerminalWidth();
    for (const GroupView& g : groups) lines.push_back(GroupLine(g, goal_, width));
    std::string foot = "waiting for " + GoalText(goal_) + ", " + DurationText(Elapsed());
    if (!error.empty()) foot += " - daemon unreachable, retrying: " + error;
    if (width > 0 && foot.size() > width) foot.resize(width);
    lines.push_back(foot);
    std::string text;
    if (drawn_ > 0) text += "\x1b[" + std::to_string(drawn_) + "F";
    for (const std::string& l : lines) text += "\x1b[2K" + l + "\n";
    out_ << text << std::flush;
    drawn_ = lines.size();
  }

  void Final(const std::vector<GroupView>& groups, const char* result, int code,
             const std::string& message, const std::string& error) {
    if (quiet_ && code == kWaitDone) return;
    if (mode_ == Mode::kJson) {
      SampleJson s = Json(groups, error);
      s.Result = result;
      s.ExitCode = code;
      s.Message = message;
      Emit(s);
      return;
    }
    if (!groups.empty() && !quiet_) Sample(groups, error);
    out_ << message << "\n" << std::flush;
  }

 private:
  void Log(const std::vector<GroupView>& groups, const std::string& error) {
    std::string text;
    for (const GroupView& g : groups) {
      std::string key = LogKey(g);
      auto [it, fresh] = logged_.emplace(g.dg, key);
      if (!fresh && it->second == key) continue;
      it->second = key;
      text += LogLine(g, goal_) + "\n";
    }
    if (error != logged_error_) {
      if (!error.empty()) text += "daemon unreachable, retrying: " + error + "\n";
      logged_error_ = error;
    }
    if (!text.empty()) out_ << text << std::flush;
  }

  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  SampleJson Json(const std::vector<GroupView>& groups, const std::string& error) const {
    SampleJson s;
    s.Epoch = static_cast<int64_t>(std::time(nullptr));
    s.Elapsed = std::round(Elapsed() * 1000) / 1000;
    s.Error = error;
    for (const GroupView& g : groups) {
      WorkJson w;
      w.DgId = g.dg;
      w.Mode = g.mode;
      w.State = g.state;
      w.Outcome = OutcomeWord(g.outcome);
      w.Reason = g.reason;
      if (g.progress) {
        const Progress& p = *g.progress;
        w.Work = std::string(WorkWord(p.activity.work));
        w.Pending = p.activity.pending;
        if (auto f = p.activity.Fraction()) w.Progress = RatioOf(*f);
        w.RateBytesPerSecond = Rounded(p.estimate.bytes_per_second, 2);
        w.SecondsLeft = Rounded(p.estimate.seconds_left, 2);
      }
      s.DriveGroups.push_back(std::move(w));
    }
    return s;
  }

  void Emit(const SampleJson& s) {
    tvoutput::JsonWriter w;
    tvoutput::WriteJson(w, s);
    out_ << OneLineJson(w.str()) << "\n" << std::flush;
  }

  std::ostream& out_;
  Mode mode_;
  bool quiet_;
  Goal goal_;
  std::chrono::steady_clock::time_point start_;
  size_t drawn_ = 0;
  std::map<int32_t, std::string> logged_;  // the last logged key of each group
  std::string logged_error_;
};

const tvapi::DriveGroupAbstract* FindGroup(const Snapshot& s, int32_t dg) {
  for (const auto& g : s.dgs) {
    if (g.dg_id() == dg) return &g;
  }
  return nullptr;
}

base::MaybeError RunWait(cli::Command& cmd, const WaitOptions& o) {
  auto goal = ParseGoal(o.goal);
  if (!goal) {
    return base::Error::Plain("--for: unknown work \"" + o.goal +
                              "\" (expects init, resync, rebuild, cc or optimal)");
  }
  std::optional<std::chrono::milliseconds> timeout;
  if (!o.timeout.empty()) {
    auto t = ParseDuration(o.timeout);
    if (!t.ok()) return base::Error::Plain("--timeout: " + t.error->message());
    timeout = t.value;
  }
  auto interval = ParseDuration(o.interval);
  if (!interval.ok()) return base::Error::Plain("--interval: " + interval.error->message());
  if (interval.value < std::chrono::milliseconds(100)) {
    return base::Error::Plain("--interval must be at least 100ms");
  }
  std::vector<int32_t> wanted;
  if (!o.dgs.empty()) {
    auto ids = common::ExpandRangeIdListArgs(o.dgs, 0, 3);
    if (!ids.ok()) return base::Error::Plain("--dg: " + ids.error->message());
    wanted.assign(ids.value.begin(), ids.value.end());
  }

  const Mode mode = JsonFormat()            ? Mode::kJson
                    : isatty(STDOUT_FILENO) ? Mode::kTerminal
                                            : Mode::kLog;
  Display display(cmd.out(), mode, o.quiet, *goal);
  auto unknown = [&](const std::string& message) {
    display.Final({}, "unknown", kExitUnknown, message, message);
    return ExitWith(kExitUnknown);
  };
  if (auto err = CheckDaemon()) return unknown(err->message());
  auto first = Collect(CollectOptions{false, false, true});
  if (!first.ok()) return unknown(first.error->message());
  if (wanted.empty()) {
    for (const auto& g : first.value.dgs) wanted.push_back(g.dg_id());
  } else {
    for (int32_t id : wanted) {
      if (!FindGroup(first.value, id))
        return unknown("DG" + std::to_string(id) + " does not exist");
    }
  }
  std::sort(wanted.begin(), wanted.end());

  InstallStopSignals();
  const auto start = std::chrono::steady_clock::now();
  RateTracker rates;
  std::optional<Snapshot> snap = std::move(first.value);
  bool lost = false;  // the daemon did not answer the last sample
  std::chrono::steady_clock::time_point lost_since{};
  std::vector<GroupView> groups;
  std::string error;
  while (true) {
    if (snap) {
      std::vector<Progress> progress;
      for (const Activity& a : Activities(*snap)) {
        progress.push_back(Progress{a, rates.Update(a, SteadySeconds(snap->taken))});
      }
      groups.clear();
      for (int32_t id : wanted) groups.push_back(Judge(id, FindGroup(*snap, id), progress, *goal));
    }
    auto failed = std::find_if(groups.begin(), groups.end(),
                               [](const GroupView& g) { return g.outcome == Outcome::kFailed; });
    bool all_done = snap && std::all_of(groups.begin(), groups.end(), [](const GroupView& g) {
                      return g.outcome == Outcome::kDone;
                    });
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (snap && failed != groups.end()) {
      display.Final(groups, "failed", kWaitFailed, failed->reason, "");
      return ExitWith(kWaitFailed);
    }
    if (all_done) {
      std::string msg = groups.empty()
                            ? "no drive groups to wait for"
                            : GoalText(*goal) + " ended on every watched group after " +
                                  DurationText(std::chrono::duration<double>(elapsed).count());
      if (*goal == Goal::kOptimal && !groups.empty()) {
        msg = "every watched group is OPTIMAL after " +
              DurationText(std::chrono::duration<double>(elapsed).count());
      }
      display.Final(groups, "done", kWaitDone, msg, "");
      return std::nullopt;
    }
    if (lost && std::chrono::steady_clock::now() - lost_since > kLostGrace) {
      display.Final(
          groups, "unknown", kExitUnknown,
          "the daemon has not answered for " + DurationText(kLostGrace.count()) + ": " + error,
          error);
      return ExitWith(kExitUnknown);
    }
    if (timeout && elapsed >= *timeout) {
      display.Final(groups, "timeout", kWaitTimeout,
                    "timed out after " +
                        DurationText(std::chrono::duration<double>(elapsed).count()) +
                        " waiting for " + GoalText(*goal),
                    error);
      return ExitWith(kWaitTimeout);
    }
    display.Sample(groups, error);

    auto pause = interval.value;
    if (timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*timeout - elapsed);
      pause = std::min(pause, std::max(left, std::chrono::milliseconds(0)));
    }
    if (!SleepUnlessStopped(pause)) {
      int sig = g_stop_signal.load();
      display.Final(groups, "interrupted", 128 + sig, "interrupted", error);
      return ExitWith(128 + sig);
    }
    auto next = Collect(CollectOptions{false, false, true});
    if (next.ok()) {
      snap = std::move(next.value);
      lost = false;
      error.clear();
    } else {
      // Asked again after a fresh dial: the daemon may be restarting.
      tvapi::CloseConnection();
      if (!lost) lost_since = std::chrono::steady_clock::now();
      lost = true;
      error = next.error->message();
      snap.reset();
    }
  }
}

}  // namespace

std::unique_ptr<cli::Command> NewWaitCmd() {
  auto opts = std::make_shared<WaitOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "wait";
  cmd->short_help = "Wait until the background work of drive groups ends";
  cmd->long_help = kLongHelp;
  cmd->example =
      "  # Wait for the rebuild after replacing a drive\n"
      "    tolvamon wait --for rebuild\n"
      "\n"
      "  # Wait up to two hours for DG0 and DG1 to finish their initialisation\n"
      "    tolvamon wait --dg 0,1 --for init --timeout 2h";
  auto& f = cmd->Flags();
  f.StringList("dg", 'd', {}, "drive groups to watch, such as 0,2 or 0-1 (default: all)",
               &opts->dgs);
  CompleteWith(f.String("for", 0, "",
                        "the work to wait for: init, resync, rebuild, cc or optimal (default: all "
                        "work)",
                        &opts->goal),
               {"init", "resync", "rebuild", "cc", "optimal"});
  f.String("timeout", 't', "", "give up after this long, such as 90s, 30m or 2h (default: never)",
           &opts->timeout);
  f.String("interval", 0, "1s", "time between samples", &opts->interval);
  f.Bool("quiet", 'q', false, "print nothing but a result other than done", &opts->quiet);
  cmd->args_validator = [](cli::Command& self, const cli::Args& args) -> base::MaybeError {
    if (args.empty()) return std::nullopt;
    return base::Error::Plain("unknown argument \"" + args[0] + "\" for \"" + self.CommandPath() +
                              "\"");
  };
  cmd->run = [opts](cli::Command& self, const cli::Args&) { return RunWait(self, *opts); };
  return cmd;
}

}  // namespace tolvamon
