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
#include "tvapi/id_space.h"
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

// The options as typed, all still text; MakePlan checks them and turns them into a WaitPlan.
struct WaitOptions {
  std::vector<std::string> dgs;
  std::string goal;
  std::string timeout;
  std::string interval = "1s";
  bool quiet = false;
};

// One watched group in a JSON sample. Work stays empty and the three optional values stay unset
// when the sample has no progress for the group; Progress is also unset when the activity gives no
// fraction.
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

// One line of the JSON output. Result and ExitCode are set by Display::Final alone, so a reader
// knows the last object by them.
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
  // Failure comes first, so a failed group shows its reason even if it still has progress.
  if (g.outcome == Outcome::kFailed) return line + "failed: " + g.reason;
  // With --for optimal a group can be done while some work still runs on it; that work is then
  // shown instead of "done".
  if (g.outcome == Outcome::kDone && !(g.progress && goal == Goal::kOptimal)) return line + "done";
  if (!g.progress) return line + "waiting for " + GoalText(goal);
  const Progress& p = *g.progress;
  line += std::string(WorkWord(p.activity.work));
  if (p.activity.pending) return line + " pending";
  // The percentage is cut, not rounded: a fraction of 0.999 gives 99%, so 100% appears only when
  // the fraction reaches 1. The clamp keeps a fraction outside 0 to 1 from showing as less than 0%
  // or more than 100%.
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
  // The rate and the time left are kept out of the key, since they can differ in each sample and
  // would print a line every time. The percentage is cut as in LogLine: going from 45.2% to 45.9%
  // leaves the key alone, reaching 46% changes it.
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

// The columns a line may use, or 0 when standard output has no usable size, which means no limit.
// One column is left free (80 gives 79) so that a full line does not wrap: a wrapped line takes
// two rows, and the redraw in Display::Sample counts one row per line.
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

  // Shows one sample in the form of the mode. The error is empty while the daemon answers; during
  // an outage the groups are those of the last sample that came.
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
    // Moves the cursor back up to the first line of the previous drawing. With two groups drawn_
    // is 3, the foot line included. Each line is then erased before it is written, so a shorter
    // text leaves no remains of a longer one.
    if (drawn_ > 0) text += "\x1b[" + std::to_string(drawn_) + "F";
    for (const std::string& l : lines) text += "\x1b[2K" + l + "\n";
    out_ << text << std::flush;
    drawn_ = lines.size();
  }

  // Reports the end of the wait. The groups are empty when the wait could not begin or had nothing
  // to watch, and then only the message is printed.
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
    // Shows the judgement that ended the wait, which the loop in RunWait has not displayed yet. In
    // a log, Log still leaves out the groups whose key did not change.
    if (!groups.empty() && !quiet_) Sample(groups, error);
    out_ << message << "\n" << std::flush;
  }

 private:
  void Log(const std::vector<GroupView>& groups, const std::string& error) {
    std::string text;
    for (const GroupView& g : groups) {
      std::string key = LogKey(g);
      // emplace stores the key only for a group not logged before, so the first sample prints each
      // group once. Later a line is printed only when the key differs from the stored one.
      auto [it, fresh] = logged_.emplace(g.dg, key);
      if (!fresh && it->second == key) continue;
      it->second = key;
      text += LogLine(g, goal_) + "\n";
    }
    // The same error is printed once, however many samples it lasts. Recovery stores the empty
    // text, so an outage with the same message later is printed again.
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
    // Rounded to milliseconds: 1.23456 becomes 1.235.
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

  // Writes one object on one line and flushes it, so that a reader on a pipe gets each sample as
  // it is taken.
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

// Returns a pointer into the snapshot, valid only as long as the snapshot is, or null when it has
// no such group.
const tvapi::DriveGroupAbstract* FindGroup(const Snapshot& s, int32_t dg) {
  for (const auto& g : s.dgs) {
    if (g.dg_id() == dg) return &g;
  }
  return nullptr;
}

// What a wait watches and for how long, checked from the options.
struct WaitPlan {
  Goal goal = Goal::kAll;
  std::optional<std::chrono::milliseconds> timeout;
  std::chrono::milliseconds interval{1000};
  std::vector<int32_t> dgs;  // none: every group of the first sample
};

// Fills the plan from the options and stops at the first one refused, which can leave the plan
// partly filled. The timeout and the groups are cleared first, so nothing stays from an earlier
// call.
base::MaybeError MakePlan(const WaitOptions& o, WaitPlan* plan) {
  auto goal = ParseGoal(o.goal);
  if (!goal) {
    return base::Error::Plain("--for: unknown work \"" + o.goal +
                              "\" (expects init, resync, rebuild, cc or optimal)");
  }
  plan->goal = *goal;
  plan->timeout.reset();
  // No text means no limit. A timeout of 0 is accepted: the first sample is judged once, and the
  // wait times out unless that sample already ends it.
  if (!o.timeout.empty()) {
    auto t = ParseDuration(o.timeout);
    if (!t.ok()) return base::Error::Plain("--timeout: " + t.error->message());
    plan->timeout = t.value;
  }
  auto interval = ParseDuration(o.interval);
  if (!interval.ok()) return base::Error::Plain("--interval: " + interval.error->message());
  if (interval.value < std::chrono::milliseconds(100)) {
    return base::Error::Plain("--interval must be at least 100ms");
  }
  plan->interval = interval.value;
  plan->dgs.clear();
  if (!o.dgs.empty()) {
    auto ids = common::ExpandRangeIdListArgs(o.dgs, 0, tvapi::kLastDaemonDgId);
    if (!ids.ok()) return base::Error::Plain("--dg: " + ids.error->message());
    plan->dgs.assign(ids.value.begin(), ids.value.end());
  }
  return std::nullopt;
}

// How a wait ends: the result word of the report, the exit code, the message and the last error.
struct Ending {
  const char* result;
  int code;
  std::string message;
  std::string error;
};

// The state of a wait between two samples.
struct Watch {
  Watch(const WaitPlan& p, Snapshot first)
      : plan(p), start(std::chrono::steady_clock::now()), snap(std::move(first)) {}

  const WaitPlan& plan;
  std::chrono::steady_clock::time_point start;
  // Carries the smoothing from sample to sample, so it must live for the whole wait.
  RateTracker rates;
  std::optional<Snapshot> snap;  // none when the daemon did not answer the last sample
  bool lost = false;
  std::chrono::steady_clock::time_point lost_since{};
  std::vector<GroupView> groups;  // as judged on the last sample that came
  std::string error;

  // Takes a sample of the daemon: the snapshot, or the error that kept it.
  void Sample(tvapi::Client& api) {
    auto next = Collect(api, CollectOptions{false, false, true});
    if (next.ok()) {
      snap = std::move(next.value);
      lost = false;
      error.clear();
      return;
    }
    // Asked again after a fresh dial: the daemon may be restarting.
    api.Close();
    // Set only by the first failure in a row, so that kLostGrace measures the whole outage. One
    // sample that succeeds clears lost, and the next failure starts a new period.
    if (!lost) lost_since = std::chrono::steady_clock::now();
    lost = true;
    error = next.error->message();
    // Without a snapshot Judge cannot find the wait done or failed on old data. The groups are
    // kept, so the display still has the last known lines.
    snap.reset();
  }

  // Judges the watched groups on the last sample; the ending when the wait is over.
  std::optional<Ending> Judge() {
    if (snap) {
      std::vector<Progress> progress;
      for (const Activity& a : Activities(*snap)) {
        // The rate is reckoned from the time the snapshot was taken, not from the time it is
        // judged.
        progress.push_back(Progress{a, rates.Update(a, SteadySeconds(snap->taken))});
      }
      groups.clear();
      for (int32_t id : plan.dgs) {
        // The qualified name is needed: inside Watch, plain Judge means the member. A group gone
        // from the snapshot is passed as null.
        groups.push_back(tolvamon::Judge(id, FindGroup(*snap, id), progress, plan.goal));
      }
    }
    const auto since_start = std::chrono::steady_clock::now() - start;
    const double elapsed = std::chrono::duration<double>(since_start).count();
    auto failed = std::find_if(groups.begin(), groups.end(),
                               [](const GroupView& g) { return g.outcome == Outcome::kFailed; });
    // One failed group ends the wait, even if others still work. The reason is that of the failed
    // group with the lowest ID, as the plan is sorted.
    if (snap && failed != groups.end()) return Ending{"failed", kWaitFailed, failed->reason, ""};
    // all_of is true for an empty list, so a wait without any groups is done at once.
    bool all_done = snap && std::all_of(groups.begin(), groups.end(), [](const GroupView& g) {
                      return g.outcome == Outcome::kDone;
                    });
    if (all_done) {
      std::string msg = groups.empty()
                            ? "no drive groups to wait for"
                            : GoalText(plan.goal) + " ended on every watched group after " +
                                  DurationText(elapsed);
      if (plan.goal == Goal::kOptimal && !groups.empty()) {
        msg = "every watched group is OPTIMAL after " + DurationText(elapsed);
      }
      return Ending{"done", kWaitDone, msg, ""};
    }
    // Looked at only between samples: if the first failure came at 10s, the wait ends at the first
    // judgement after 40s.
    if (lost && std::chrono::steady_clock::now() - lost_since > kLostGrace) {
      return Ending{
          "unknown", kExitUnknown,
          "the daemon has not answered for " + DurationText(kLostGrace.count()) + ": " + error,
          error};
    }
    if (plan.timeout && since_start >= *plan.timeout) {
      return Ending{
          "timeout", kWaitTimeout,
          "timed out after " + DurationText(elapsed) + " waiting for " + GoalText(plan.goal),
          error};
    }
    return std::nullopt;
  }

  // The pause before the next sample: the interval, or what is left of the timeout.
  std::chrono::milliseconds Pause() const {
    auto pause = plan.interval;
    if (plan.timeout) {
      auto elapsed = std::chrono::steady_clock::now() - start;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*plan.timeout - elapsed);
      pause = std::min(pause, std::max(left, std::chrono::milliseconds(0)));
    }
    return pause;
  }
};

// Samples the daemon, judges the watched groups and shows them until the wait ends.
base::MaybeError RunWait(run::Context& ctx, WaitPlan plan, bool quiet) {
  const Mode mode = ctx.json() ? Mode::kJson : isatty(STDOUT_FILENO) ? Mode::kTerminal : Mode::kLog;
  Display display(ctx.cmd().out(), mode, quiet, plan.goal);
  // Each way out of the wait goes through here, so the report and the exit code come from the same
  // Ending.
  auto end = [&](const std::vector<GroupView>& groups, const Ending& e) {
    display.Final(groups, e.result, e.code, e.message, e.error);
    return ExitWith(e.code);
  };
  // The grace period covers only a wait under way: a daemon that fails this check or the first
  // sample ends the command at once.
  if (auto err = CheckDaemon(ctx.api())) {
    return end({}, Ending{"unknown", kExitUnknown, err->message(), err->message()});
  }
  auto first = Collect(ctx.api(), CollectOptions{false, false, true});
  if (!first.ok()) {
    return end({}, Ending{"unknown", kExitUnknown, first.error->message(), first.error->message()});
  }
  // The set of groups is fixed by the first sample. A group created later is not watched, while
  // one that disappears stays in the list and is judged as missing.
  if (plan.dgs.empty()) {
    for (const auto& g : first.value.dgs) plan.dgs.push_back(g.dg_id());
  } else {
    for (int32_t id : plan.dgs) {
      if (!FindGroup(first.value, id)) {
        std::string msg = "DG" + std::to_string(id) + " does not exist";
        return end({}, Ending{"unknown", kExitUnknown, msg, msg});
      }
    }
  }
  std::sort(plan.dgs.begin(), plan.dgs.end());

  InstallStopSignals();
  Watch watch(plan, std::move(first.value));
  // The first round judges the sample taken above, so a wait with nothing left to do ends without
  // a pause.
  while (true) {
    if (auto ending = watch.Judge()) return end(watch.groups, *ending);
    display.Sample(watch.groups, watch.error);
    if (!SleepUnlessStopped(watch.Pause())) {
      int sig = g_stop_signal.load();
      // The shell's convention for a signal: SIGINT is 2 and gives 130, SIGTERM is 15 and gives
      // 143.
      return end(watch.groups, Ending{"interrupted", 128 + sig, "interrupted", watch.error});
    }
    watch.Sample(ctx.api());
  }
}

// The flags write into opts_, Check turns them into plan_, and Run relies on that plan, so Check
// has to succeed before Run.
class WaitCommand : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "wait";
    cmd.short_help = "Wait until the background work of drive groups ends";
    cmd.long_help = kLongHelp;
    cmd.example =
        "  # Wait for the rebuild after replacing a drive\n"
        "    tolvamon wait --for rebuild\n"
        "\n"
        "  # Wait up to two hours for DG0 and DG1 to finish their initialisation\n"
        "    tolvamon wait --dg 0,1 --for init --timeout 2h";
    auto& f = cmd.Flags();
    f.StringList("dg", 'd', {}, "drive groups to watch, such as 0,2 or 0-1 (default: all)",
                 &opts_.dgs);
    CompleteWith(f.String("for", 0, "",
                          "the work to wait for: init, resync, rebuild, cc or optimal (default: "
                          "all work)",
                          &opts_.goal),
                 {"init", "resync", "rebuild", "cc", "optimal"});
    f.String("timeout", 't', "", "give up after this long, such as 90s, 30m or 2h (default: never)",
             &opts_.timeout);
    f.String("interval", 0, "1s", "time between samples", &opts_.interval);
    f.Bool("quiet", 'q', false, "print nothing but a result other than done", &opts_.quiet);
  }

  base::MaybeError Check(run::Context&, const cli::Args&) override {
    return MakePlan(opts_, &plan_);
  }

  tvoutput::Outcome Run(run::Context& ctx) override {
    return tvoutput::Outcome::Quiet(RunWait(ctx, plan_, opts_.quiet));
  }

 private:
  WaitOptions opts_;
  WaitPlan plan_;
};

}  // namespace

std::unique_ptr<run::Action> NewWaitCommand() { return std::make_unique<WaitCommand>(); }

}  // namespace tolvamon
