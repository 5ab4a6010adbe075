// status: the health of the arrays on one screen, with the monitoring-plugin exit status.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <sstream>
#include <thread>

#include "tolvamon/activity.h"
#include "tolvamon/commands.h"
#include "tolvamon/duration.h"
#include "tolvamon/health.h"
#include "tolvamon/run.h"
#include "tolvamon/status_plugin_line.h"
#include "tolvamon/status_result.h"
#include "tolvamon/status_screen.h"
#include "tvutils/event_lines.h"

namespace tolvamon {
namespace {

// Collects one or two snapshots from the daemon, judges them and prints a report whose level
// becomes the exit status. Check parses the durations into times_ first, and Run relies on them.
// RunStatus gathers everything in one StatusInput: the options, the activities with their rates
// from RateTracker, the rendered events and at last the snapshot. Its returns all go through
// PrintStatus, so a daemon that fails still yields a report in the format asked for. With
// --timeout such a report is made before the first call and handed to EndRunAfter.
constexpr const char* kLongHelp =
    "Show the health of the arrays on one screen: each drive group with its state, the\n"
    "progress, rate and time left of its initialisation, resync, rebuild or consistency check,\n"
    "and its usable hotspares; the physical drives that are offline, bad, missing or\n"
    "rebuilding; the consistency-check task; and the latest events of WARNING and above.\n"
    "\n"
    "With -x only the problems are printed, one line each, or one line saying that all is\n"
    "healthy. Rates and times left come from two samples taken --interval apart.\n"
    "\n"
    "The first line is a monitoring plugin's status line, \"TOLVA <LEVEL> - <what>\", with\n"
    "performance data after '|': degraded_groups and failed_groups, the progress of each\n"
    "group's work (dg<ID>_<work>, percent) and each drive's temperature with the warning limit\n"
    "(pd<ID>_temperature, degrees Celsius).\n"
    "\n"
    "Each call to the daemon has a deadline of 4 seconds. A daemon under heavy load (hundreds\n"
    "of commands at once) answers later than that, and the check is then UNKNOWN, naming the\n"
    "call that did not answer. With --timeout each call may take the whole time the run has:\n"
    "give it the time the monitoring system allows the check, less a second.\n"
    "\n"
    "Exit status, as monitoring plugins report (standard output carries the text):\n"
    "  0  OK        every drive group is optimal or initialising, every drive serves; a\n"
    "               redundant group without a usable hotspare is a note, not a problem\n"
    "  1  WARNING   a group still has redundancy but lost some (a RAID6 group missing one\n"
    "               drive), or is rebuilding or resyncing; a consistency check found errors; a\n"
    "               drive is offline, failed or marked bad, hotter than 70 degrees Celsius or\n"
    "               past 90% of its rated life; with --require-spare, a redundant group\n"
    "               without a usable hotspare\n"
    "  2  CRITICAL  a group has no redundancy left (DEGRADED: RAID1, RAID10 or RAID5 missing a\n"
    "               drive, RAID6 missing two), or is failed, offline or in rescue mode; a\n"
    "               drive is missing; a drive in a group reports a SMART critical warning\n"
    "               (spare below threshold, reliability degraded, read-only, volatile memory\n"
    "               backup failed)\n"
    "  3  UNKNOWN   the daemon cannot be reached or answers too late, the run took longer\n"
    "               than --timeout, or wrong arguments";

// Events older than this are history, not news.
constexpr int64_t kEventWindow = 24 * 3600;

// The events' lines as tolvactl list event renders them. Without the localisation file the lines
// keep their time and severity: the health matters more than the wording of its history.
std::vector<std::string> RenderEvents(const std::vector<tvapi::EventInfo>& events) {
  auto l10n = tvutils::GetEventL10nMap();
  // An empty map stands in when the localisation file cannot be read. It is declared before the
  // renderer so that it lives at least as long.
  const tvutils::TolvaEventMap none;
  tvutils::EventRenderer renderer(l10n.ok() ? l10n.value : none);
  std::vector<std::string> lines;
  tvutils::EventRecord record;
  for (const tvapi::EventInfo& e : events) {
    // EventView works on an encoded event, so the message is serialised again. The bytes sit in a
    // named variable to stay alive while Render reads them.
    const std::string bytes = e.SerializeAsString();
    renderer.Render(tvapi::EventView(bytes), &record);
    // The record is reused for the next event, so its text is copied out before the next Render.
    lines.push_back(record.Message);
  }
  return lines;
}

// Judges the input and writes its report, as JSON when `json`; returns the health level, which is
// the exit status.
Level PrintStatus(std::ostream& out, const StatusInput& in, bool json) {
  // Text and exit status come from this one result, so they cannot disagree.
  const StatusResult result = JudgeStatus(in);
  if (json) {
    out << StatusJson(result, in.problems_only);
  } else if (in.problems_only || !in.snapshot) {
    PrintProblems(out, in, result);
  } else {
    PrintScreen(out, in, result);
  }
  out.flush();
  return result.health.level;
}

// Holds the options as typed; CheckOptions validates them, and RunStatus may then take the values
// as sound.
struct StatusOptions {
  bool problems = false;
  std::string interval = "1s";
  int32_t events = 5;
  bool require_spare = false;
  bool ignore_spares = false;  // the default now; kept so that older checks still run
  std::string degraded = "critical";
  std::string timeout = "0";
};

// The durations of the options, checked.
struct StatusTimes {
  std::chrono::milliseconds interval{0};
  std::chrono::milliseconds timeout{0};
};

// Fills `times` only after all checks have passed, so a refused option leaves it unchanged. An
// interval or a timeout of 0 is valid: it turns off the second sample or the time limit.
base::MaybeError CheckOptions(const StatusOptions& o, StatusTimes* times) {
  auto interval = ParseDuration(o.interval);
  if (!interval.ok()) return base::Error::Plain("--interval: " + interval.error->message());
  if (o.events < 0) return base::Error::Plain("--events must be 0 or more");
  auto timeout = ParseDuration(o.timeout);
  if (!timeout.ok()) return base::Error::Plain("--timeout: " + timeout.error->message());
  if (o.degraded != "warning" && o.degraded != "critical") {
    return base::Error::Plain("--degraded must be warning or critical, not \"" + o.degraded + "\"");
  }
  if (o.require_spare && o.ignore_spares) {
    return base::Error::Plain("--require-spare and --ignore-spares contradict each other");
  }
  times->interval = interval.value;
  times->timeout = timeout.value;
  return std::nullopt;
}

base::MaybeError RunStatus(run::Context& ctx, const StatusOptions& o, const StatusTimes& times) {
  cli::Command& cmd = ctx.cmd();
  StatusInput in;
  in.problems_only = o.problems;
  // With -x no events are shown, and a count of 0 also keeps them from being fetched below.
  in.event_count = o.problems ? 0 : o.events;
  in.options.require_spare = o.require_spare;
  // CheckOptions let through just "warning" and "critical", so whatever is not the first is the
  // second.
  in.options.degraded = o.degraded == "warning" ? Level::kWarning : Level::kCritical;
  CollectOptions co;
  if (times.timeout.count() > 0) {
    // The verdict at the deadline is made now, in the format asked for: the timer only writes it.
    StatusInput late = in;
    late.error = "no verdict within --timeout " + o.timeout;
    std::ostringstream report;
    PrintStatus(report, late, ctx.json());
    EndRunAfter(times.timeout, report.str());
    // A loaded daemon answers late: each call may take the time the run has.
    co.call_timeout = std::max<std::chrono::milliseconds>(kCallTimeout, times.timeout);
  }
  // Ends the run with a report that names the error. It is used only before in.snapshot is set, so
  // PrintStatus sees no snapshot and takes the problem report.
  auto unknown = [&](const base::Error& err) {
    in.error = err.message();
    PrintStatus(cmd.out(), in, ctx.json());
    return ExitWith(kExitUnknown);
  };
  // With --timeout 10s this check may take 10 seconds, like the later calls. With a timeout
  // shorter than the usual call deadline the calls keep that deadline, and EndRunAfter ends the
  // run first.
  if (auto err = times.timeout.count() > 0 ? CheckDaemon(ctx.api(), co.call_timeout)
                                           : CheckDaemon(ctx.api())) {
    return unknown(*err);
  }

  co.smart = true;
  co.events = in.event_count > 0;
  // The window is the last 86400 seconds: at time 1000000 it starts at 913600. The clamp keeps a
  // clock near 1970 from wrapping the unsigned value.
  co.events_since = static_cast<uint64_t>(std::max<int64_t>(std::time(nullptr) - kEventWindow, 0));
  co.events_severity = tvapi::EVS_WARN;
  auto first = Collect(ctx.api(), co);
  if (!first.ok()) return unknown(*first.error);
  Snapshot snap = std::move(first.value);

  RateTracker rates;
  std::vector<Activity> acts = Activities(snap);
  // Only work that is under way has a rate to measure. With none, or with pending work alone, the
  // second sample and its wait are skipped.
  bool moving = std::any_of(acts.begin(), acts.end(), [](const Activity& a) { return !a.pending; });
  if (moving && times.interval.count() > 0) {
    // Gives the tracker its first point for each activity. The update near the end of the function
    // adds the second, and the rates come from the two.
    for (const Activity& a : acts) rates.Update(a, SteadySeconds(snap.taken));
    std::this_thread::sleep_for(times.interval);
    // The second sample needs only what moves. Spares are switched off, and SMART logs and events
    // are not asked for; all three are carried over from the first sample.
    CollectOptions again;
    again.spares = false;
    again.call_timeout = co.call_timeout;
    auto second = Collect(ctx.api(), again);
    if (!second.ok()) return unknown(*second.error);
    // The later sample, with the spare roles, SMART logs and events of the first.
    second.value.spares = std::move(snap.spares);
    second.value.smart = std::move(snap.smart);
    second.value.events = std::move(snap.events);
    // From here the time stamp is the second sample's too, which the rates need.
    snap = std::move(second.value);
    // The list is built again because work may have ended or begun during the wait.
    acts = Activities(snap);
  }
  // Only the latest events are shown.
  if (snap.events.size() > static_cast<size_t>(in.event_count)) {
    // Drops from the front, as the newest events are at the end: of 8 events with a count of 5 the
    // first 3 go. The size test keeps the iterator within the list, and a count of 0 removes them
    // all.
    snap.events.erase(snap.events.begin(), snap.events.end() - in.event_count);
  }
  in.event_lines = RenderEvents(snap.events);
  for (const Activity& a : acts) {
    // Without a second sample this is the tracker's first point for the activity.
    in.progress.push_back(Progress{a, rates.Update(a, SteadySeconds(snap.taken))});
  }
  // The snapshot is moved away here, so the events, the activities and the time stamp must have
  // been used before.
  in.snapshot = std::move(snap);
  Level level = PrintStatus(cmd.out(), in, ctx.json());
  // The numeric values of Level are the exit status that monitoring systems read, so their order
  // must not change.
  return ExitWith(static_cast<int>(level));
}

class StatusCommand : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "status";
    cmd.short_help = "Show the health of the arrays";
    cmd.long_help = kLongHelp;
    cmd.example =
        "  # Health at a glance\n"
        "    tolvamon status\n"
        "\n"
        "  # Only what is wrong, for alerting\n"
        "    tolvamon status -x\n"
        "\n"
        "  # The same for a script\n"
        "    tolvamon status --format json";
    auto& f = cmd.Flags();
    f.Bool("problems", 'x', false,
           "print only what is unhealthy, or one line saying all is healthy", &opts_.problems);
    f.String(
        "interval", 0, "1s",
        "time between the two samples that give rates and times left (0: one sample, no rates)",
        &opts_.interval);
    f.Int32("events", 0, 5, "how many of the latest WARNING and above events to show (0: none)",
            &opts_.events);
    f.Bool("require-spare", 0, false,
           "count a redundant group without a usable hotspare as a WARNING, not a note",
           &opts_.require_spare);
    f.Bool("ignore-spares", 0, false, "no longer needed: a missing hotspare is only a note",
           &opts_.ignore_spares)
        .set_hidden(true);
    CompleteWith(
        f.String("degraded", 0, "critical",
                 "level of a group with no redundancy left <warning|critical>", &opts_.degraded),
        {"warning", "critical"});
    f.String("timeout", 't', "0",
             "end with UNKNOWN when the whole run takes longer (\"10s\"; 0: no limit)",
             &opts_.timeout);
  }

  // Parses the durations into times_, which Run uses afterwards, so a bad option is refused before
  // any call to the daemon.
  base::MaybeError Check(run::Context&, const cli::Args&) override {
    return CheckOptions(opts_, &times_);
  }

  tvoutput::Outcome Run(run::Context& ctx) override {
    return tvoutput::Outcome::Quiet(RunStatus(ctx, opts_, times_));
  }

 private:
  StatusOptions opts_;
  // Stays at zero until Check has run; Run would then take one sample and set no time limit.
  StatusTimes times_;
};

}  // namespace

std::unique_ptr<run::Action> NewStatusCommand() { return std::make_unique<StatusCommand>(); }

}  // namespace tolvamon
