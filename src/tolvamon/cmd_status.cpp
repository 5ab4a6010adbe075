// status: the health of the arrays on one screen, with the monitoring-plugin exit status.
#include <algorithm>
#include <ctime>
#include <iostream>
#include <thread>

#include "tolvamon/activity.h"
#include "tolvamon/commands.h"
#include "tolvamon/duration.h"
#include "tolvamon/health.h"
#include "tolvamon/run.h"
#include "tolvamon/status_report.h"
#include "tvutils/event_lines.h"

namespace tolvamon {
namespace {

constexpr const char* kLongHelp =
    "Show the health of the arrays on one screen: each drive group with its state, the\n"
    "progress, rate and time left of its initialisation, resync, rebuild or consistency check,\n"
    "and its usable hotspares; the physical drives that are offline, bad, missing or\n"
    "rebuilding; the consistency-check task; and the latest events of WARNING and above.\n"
    "\n"
    "With -x only the problems are printed, one line each, or one line saying that all is\n"
    "healthy. Rates and times left come from two samples taken --interval apart.\n"
    "\n"
    "Exit status, as monitoring plugins report (standard output carries the text):\n"
    "  0  OK        every drive group is optimal or initialising, every drive serves\n"
    "  1  WARNING   a group is degraded, rebuilding or resyncing; a redundant group has no\n"
    "               usable hotspare; a consistency check found errors; a drive is offline,\n"
    "               failed or marked bad\n"
    "  2  CRITICAL  a group is failed, offline or in rescue mode; a drive is missing\n"
    "  3  UNKNOWN   the daemon cannot be reached or answers too late, or wrong arguments";

// Events older than this are history, not news.
constexpr int64_t kEventWindow = 24 * 3600;

// The events' lines as tolvactl list event renders them. Without the localisation file the lines
// keep their time and severity: the health matters more than the wording of its history.
std::vector<std::string> RenderEvents(const std::vector<tvapi::EventInfo>& events) {
  auto l10n = tvutils::GetEventL10nMap();
  const tvutils::TolvaEventMap none;
  tvutils::EventRenderer renderer(l10n.ok() ? l10n.value : none);
  std::vector<std::string> lines;
  tvutils::EventRecord record;
  for (const tvapi::EventInfo& e : events) {
    const std::string bytes = e.SerializeAsString();
    renderer.Render(tvapi::EventView(bytes), &record);
    lines.push_back(record.Message);
  }
  return lines;
}

struct StatusOptions {
  bool problems = false;
  std::string interval = "1s";
  int32_t events = 5;
  bool ignore_spares = false;
};

base::MaybeError RunStatus(cli::Command& cmd, const StatusOptions& o) {
  auto interval = ParseDuration(o.interval);
  if (!interval.ok()) return base::Error::Plain("--interval: " + interval.error->message());
  if (o.events < 0) return base::Error::Plain("--events must be 0 or more");
  StatusInput in;
  in.problems_only = o.problems;
  in.event_count = o.problems ? 0 : o.events;
  in.options.ignore_spares = o.ignore_spares;
  auto unknown = [&](const base::Error& err) {
    in.error = err.message();
    PrintStatus(cmd.out(), in);
    return ExitWith(kExitUnknown);
  };
  if (auto err = CheckDaemon()) return unknown(*err);

  CollectOptions co;
  co.events = in.event_count > 0;
  co.events_since = static_cast<uint64_t>(std::max<int64_t>(std::time(nullptr) - kEventWindow, 0));
  co.events_severity = tvapi::EVS_WARN;
  auto first = Collect(co);
  if (!first.ok()) return unknown(*first.error);
  Snapshot snap = std::move(first.value);

  RateTracker rates;
  std::vector<Activity> acts = Activities(snap);
  bool moving = std::any_of(acts.begin(), acts.end(), [](const Activity& a) { return !a.pending; });
  if (moving && interval.value.count() > 0) {
    for (const Activity& a : acts) rates.Update(a, SteadySeconds(snap.taken));
    std::this_thread::sleep_for(interval.value);
    CollectOptions again;
    again.spares = false;
    auto second = Collect(again);
    if (!second.ok()) return unknown(*second.error);
    // The later sample, with the spare roles and events of the first.
    second.value.spares = std::move(snap.spares);
    second.value.events = std::move(snap.events);
    snap = std::move(second.value);
    acts = Activities(snap);
  }
  // Only the latest events are shown.
  if (snap.events.size() > static_cast<size_t>(in.event_count)) {
    snap.events.erase(snap.events.begin(), snap.events.end() - in.event_count);
  }
  in.event_lines = RenderEvents(snap.events);
  for (const Activity& a : acts) {
    in.progress.push_back(Progress{a, rates.Update(a, SteadySeconds(snap.taken))});
  }
  in.snapshot = std::move(snap);
  Level level = PrintStatus(cmd.out(), in);
  return ExitWith(static_cast<int>(level));
}

}  // namespace

std::unique_ptr<cli::Command> NewStatusCmd() {
  auto opts = std::make_shared<StatusOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "status";
  cmd->short_help = "Show the health of the arrays";
  cmd->long_help = kLongHelp;
  cmd->example =
      "  # Health at a glance\n"
      "    tolvamon status\n"
      "\n"
      "  # Only what is wrong, for alerting\n"
      "    tolvamon status -x\n"
      "\n"
      "  # The same for a script\n"
      "    tolvamon status --format json";
  auto& f = cmd->Flags();
  f.Bool("problems", 'x', false, "print only what is unhealthy, or one line saying all is healthy",
         &opts->problems);
  f.String("interval", 0, "1s",
           "time between the two samples that give rates and times left (0: one sample, no rates)",
           &opts->interval);
  f.Int32("events", 0, 5, "how many of the latest WARNING and above events to show (0: none)",
          &opts->events);
  f.Bool("ignore-spares", 0, false,
         "do not count a redundant group without a usable hotspare as a problem",
         &opts->ignore_spares);
  cmd->args_validator = [](cli::Command& self, const cli::Args& args) -> base::MaybeError {
    if (args.empty()) return std::nullopt;
    return base::Error::Plain("unknown argument \"" + args[0] + "\" for \"" + self.CommandPath() +
                              "\"");
  };
  cmd->run = [opts](cli::Command& self, const cli::Args&) { return RunStatus(self, *opts); };
  return cmd;
}

}  // namespace tolvamon
