// events: the daemon's events, rendered line by line as tolvactl lists them, and with --follow
// the new ones as they come.
#include <strings.h>

#include <algorithm>
#include <ctime>
#include <iostream>

#include "common/calendar.h"
#include "tolvamon/commands.h"
#include "tolvamon/duration.h"
#include "tolvamon/event_cursor.h"
#include "tolvamon/level.h"
#include "tolvamon/run.h"
#include "tolvamon/snapshot.h"
#include "tvapi/client.h"
#include "tvapi/raw_call.h"
#include "tvoutput/json_encode.h"
#include "tvutils/event_lines.h"

namespace tolvamon {
namespace {

constexpr const char* kLongHelp =
    "Print the daemon's events, one line each, as \"tolvactl list event\" prints them: local\n"
    "time, severity and message, oldest first. --since picks the start: a time back from now\n"
    "(90m, 2d) or a UTC date-time \"yyyy-MM-dd hh:mm:ss\"; without it the last year is listed.\n"
    "--severity keeps the events of that severity and above (info, warning, error, critical,\n"
    "fatal).\n"
    "\n"
    "With --follow tolvamon keeps asking the daemon every --interval and prints each new event\n"
    "once, until it is interrupted; without --since it starts with the events that come after\n"
    "it was started. Events come in order of time; one stamped up to a minute before an event\n"
    "already printed (the daemon's clock stepped back) comes when it is seen. A daemon that\n"
    "stops answering is asked again for 30 seconds, so a restart does not end the stream.\n"
    "\n"
    "With --format json each event is one JSON object on its own line.\n"
    "\n"
    "Exit status:\n"
    "  0  the events were listed (with --follow: the stream was interrupted)\n"
    "  3  the daemon cannot be reached, its reply or the localisation file cannot be read, or\n"
    "     wrong arguments";

constexpr const char* kEventListMethod = "/tvapi.TolvaAPI/EventList";

// How long the daemon may stay out of reach while events are followed.
constexpr std::chrono::seconds kLostGrace{30};

struct EventsOptions {
  bool follow = false;
  std::string severity;
  std::string since;
  std::string interval = "1s";
};

// Prints the events: all of one listing, or with --follow each event once however the polls
// overlap.
class Printer {
 public:
  Printer(std::ostream& out, bool json, bool follow, uint64_t start)
      : out_(out), json_(json), follow_(follow), cursor_(start) {}

  uint64_t Start() const { return cursor_.Start(); }

  void Print(const tvutils::EventLines& events) {
    std::string text;
    events.ForEach([&](const tvutils::EventRecord& e) {
      if (follow_ && !cursor_.Admit(e.Epoch, e.Id)) return;
      if (json_) {
        tvoutput::JsonWriter w;
        tvoutput::WriteJson(w, e);
        text += OneLineJson(w.str());
      } else {
        text += e.Message;
      }
      text += '\n';
      if (text.size() >= 64 * 1024) Flush(text);
    });
    Flush(text);
  }

 private:
  void Flush(std::string& text) {
    out_ << text << std::flush;
    text.clear();
  }

  std::ostream& out_;
  bool json_;
  bool follow_;
  EventCursor cursor_;
};

base::Result<tvapi::RawReply> FetchEvents(uint64_t start, tvapi::EventSeverity severity) {
  uint64_t now = static_cast<uint64_t>(std::max<int64_t>(std::time(nullptr), 0));
  tvapi::EventListRequest req;
  req.set_starttime(start);
  req.set_endtime(std::max(now, start));
  req.set_severity(severity);
  tvapi::RawReply reply;
  if (auto err = tvapi::CallRaw(kEventListMethod, req, &reply, kCallTimeout)) {
    return base::Error::Status(err->code(), "list events: " + err->message());
  }
  return reply;
}

// The lowest severity to keep: every severity the daemon gives its events, ERROR among them, which
// tolvactl's list event has no word for.
std::optional<tvapi::EventSeverity> SeverityFilter(const std::string& word) {
  if (word.size() == 5 && strncasecmp(word.c_str(), "error", 5) == 0) return tvapi::EVS_ERROR;
  return tvutils::EventSeverityFilter(word);
}

base::MaybeError Fail(cli::Command& cmd, const std::string& message) {
  cmd.err() << "tolvamon events: " << message << "\n";
  return ExitWith(kExitUnknown);
}

base::MaybeError RunEvents(cli::Command& cmd, const EventsOptions& o) {
  auto severity = SeverityFilter(o.severity);
  if (!severity) {
    return base::Error::Plain("--severity: unknown severity \"" + o.severity +
                              "\" (expects info, warning, error, critical or fatal)");
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  uint64_t start = static_cast<uint64_t>(std::max<int64_t>(now, 0));
  if (!o.since.empty()) {
    auto since = ParseSince(o.since, now);
    if (!since.ok()) return base::Error::Plain("--since: " + since.error->message());
    start = since.value;
  } else if (!o.follow) {
    start = static_cast<uint64_t>(std::max<int64_t>(common::OneYearBefore(now), 0));
  }
  auto interval = ParseDuration(o.interval);
  if (!interval.ok()) return base::Error::Plain("--interval: " + interval.error->message());
  if (interval.value < std::chrono::milliseconds(100)) {
    return base::Error::Plain("--interval must be at least 100ms");
  }

  auto l10n = tvutils::GetEventL10nMap();
  if (!l10n.ok()) return Fail(cmd, l10n.error->message());
  if (auto err = CheckDaemon()) return Fail(cmd, err->message());
  if (o.follow) InstallStopSignals();

  Printer printer(cmd.out(), JsonFormat(), o.follow, start);
  bool lost = false;
  std::chrono::steady_clock::time_point lost_since;
  while (true) {
    auto reply = FetchEvents(printer.Start(), *severity);
    if (reply.ok()) {
      tvutils::EventLines events(std::move(reply.value), l10n.value);
      if (!events.Prepare()) return Fail(cmd, "list events: the daemon's reply cannot be read");
      printer.Print(events);
      // Events that cannot be written are not followed further; the exit reports why.
      if (!cmd.out()) return std::nullopt;
      if (lost) cmd.err() << "tolvamon events: the daemon answers again\n";
      lost = false;
    } else if (!o.follow || !IsConnectionLoss(*reply.error)) {
      return Fail(cmd, reply.error->message());
    } else {
      // Asked again after a fresh dial: the daemon may be restarting.
      tvapi::CloseConnection();
      auto t = std::chrono::steady_clock::now();
      if (!lost) {
        cmd.err() << "tolvamon events: " << reply.error->message() << "; retrying\n";
        lost_since = t;
      }
      lost = true;
      if (t - lost_since > kLostGrace) {
        return Fail(cmd, "the daemon has not answered for " + DurationText(kLostGrace.count()));
      }
    }
    if (!o.follow) return std::nullopt;
    if (!SleepUnlessStopped(interval.value)) return std::nullopt;
  }
}

}  // namespace

std::unique_ptr<cli::Command> NewEventsCmd() {
  auto opts = std::make_shared<EventsOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "events";
  cmd->short_help = "Print the daemon's events, and follow new ones";
  cmd->long_help = kLongHelp;
  cmd->example =
      "  # The events of the last hour\n"
      "    tolvamon events --since 1h\n"
      "\n"
      "  # Follow the warnings and worse as they come\n"
      "    tolvamon events --follow --severity warning";
  auto& f = cmd->Flags();
  f.Bool("follow", 'f', false, "keep printing new events until interrupted", &opts->follow);
  f.String("severity", 's', "",
           "only this severity and above: info, warning, error, critical or fatal",
           &opts->severity);
  f.String("since", 0, "",
           "start at this time back from now (90m, 2d) or this UTC date-time \"yyyy-MM-dd "
           "hh:mm:ss\" (default: a year back; with --follow: now)",
           &opts->since);
  f.String("interval", 0, "1s", "time between two questions to the daemon with --follow",
           &opts->interval);
  cmd->args_validator = [](cli::Command& self, const cli::Args& args) -> base::MaybeError {
    if (args.empty()) return std::nullopt;
    return base::Error::Plain("unknown argument \"" + args[0] + "\" for \"" + self.CommandPath() +
                              "\"");
  };
  cmd->run = [opts](cli::Command& self, const cli::Args&) { return RunEvents(self, *opts); };
  return cmd;
}

}  // namespace tolvamon
