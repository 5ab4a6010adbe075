// events: the daemon's events, rendered line by line as tolvactl lists them, and with --follow
// the new ones as they come.
#include <strings.h>

#include <algorithm>
#include <ctime>
#include <iostream>

#include "common/calendar.h"
#include "common/time_text.h"
#include "os/utf8.h"
#include "tolvamon/commands.h"
#include "tolvamon/duration.h"
#include "tolvamon/event_actions.h"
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

// Turns the options into a start time, a severity filter and a set of actions, then asks the
// daemon for events in a loop that runs once for a listing and repeats with --follow. A reply goes
// from FetchEvents into tvutils::EventLines, whose records Printer::Print walks; One formats a
// record and, when actions are set, writes it out and hands its facts to EventActions. The
// printer's cursor links the polls: it sets the window of the next one and tells new records from
// those already seen, so one Printer must serve the whole run. The --test event takes the same
// path through One, before the daemon is contacted.
constexpr const char* kLongHelp =
    "Print the daemon's events, one line each, as \"tolvactl list event\" prints them: local\n"
    "time, severity and message, oldest first. --since picks the start: a time back from now\n"
    "(90m, 2d) or a UTC date-time \"yyyy-MM-dd hh:mm:ss\"; without it the last year is listed.\n"
    "--severity keeps the events of that severity and above (info, warning, error, critical,\n"
    "fatal).\n"
    "\n"
    "With --follow tolvamon keeps asking the daemon every --interval and prints each new event\n"
    "once, until it is interrupted; without --since it starts with the events that come after\n"
    "it was started. New events are told by their IDs, which the daemon counts up, not by their\n"
    "time stamps: an event stamped ahead of the host's clock (a clock fast at boot, then set\n"
    "back) comes when it is logged and holds back none after it; one stamped earlier comes when\n"
    "it is stamped no more than a minute before the host's clock or the newest event printed.\n"
    "A daemon that stops answering is asked again for 30 seconds, so a restart does not end the\n"
    "stream.\n"
    "\n"
    "Each event is one line: line breaks and other control characters of its text are written\n"
    "as escapes (\\n, \\t, \\x1b). With --format json each event is one JSON object on its own\n"
    "line. With --syslog-prefix each line begins with its syslog priority as the journal reads\n"
    "it from a service's output: <6> INFO, <4> WARNING, <3> ERROR, <2> CRITICAL, <1> FATAL.\n"
    "\n"
    "Acting on events (with --follow, or once with --test):\n"
    "  --exec DIR      for each new event, run every executable file of DIR in name order, one\n"
    "                  at a time, each killed after --exec-timeout; whatever a hook started is\n"
    "                  killed when it ends. The folder is read again for each event. Symbolic\n"
    "                  links, files writable by group or others and files owned by another user\n"
    "                  than root or tolvamon's are skipped; a hook runs from the very file that\n"
    "                  was checked (a script sees itself as /dev/fd/N in $0). The folder is\n"
    "                  refused, at the start and at each event, when another user owns it or may\n"
    "                  write to it (by its mode or an ACL) or may replace it: when a folder above\n"
    "                  it is another user's or writable by others, unless sticky as /tmp with\n"
    "                  the next folder down root's or tolvamon's. A hook's output goes to\n"
    "                  standard error. The event is in the environment:\n"
    "                    TOLVA_EVENT_ID        the event's ID\n"
    "                    TOLVA_EVENT_EPOCH     its time, in seconds since 1970\n"
    "                    TOLVA_EVENT_TIME      its time, UTC, as 2026-12-17T18:00:00Z\n"
    "                    TOLVA_EVENT_SEVERITY  INFO, WARNING, ERROR, CRITICAL or FATAL\n"
    "                    TOLVA_EVENT_CODE      the event type\n"
    "                    TOLVA_EVENT_OBJECT    DG<ID> or PD<ID> it concerns, or empty\n"
    "                    TOLVA_EVENT_DG_ID     the drive group's ID, or empty\n"
    "                    TOLVA_EVENT_PD_ID     the physical drive's ID, or empty\n"
    "                    TOLVA_EVENT_LINE      the line as printed; one too long for the\n"
    "                                          environment (128 KiB) is cut at a character\n"
    "                                          and ends in \"...[cut]\"\n"
    "  --mail-to ADDR  mail each new event to ADDR through sendmail (the first on PATH, else\n"
    "                  /usr/sbin/sendmail)\n"
    "  --test          first send one test event through the whole path: printed, the hooks,\n"
    "                  the mail; without --follow, nothing else\n"
    "A hook or a mail that fails or outlasts its deadline is logged on standard error and\n"
    "skipped: the stream goes on. Only events at and above --severity are acted on. Once\n"
    "tolvamon is asked to stop (SIGTERM, SIGINT) no hook or mail starts, and a running one gets\n"
    "SIGTERM and 2 seconds later SIGKILL. A hook dies with tolvamon.\n"
    "\n"
    "Exit status:\n"
    "  0  the events were listed (with --follow: the stream was interrupted)\n"
    "  1  --test without --follow: a hook or the mail failed, or a hook was skipped\n"
    "  3  the daemon cannot be reached, its reply or the localisation file cannot be read, or\n"
    "     wrong arguments";

// How long the daemon may stay out of reach while events are followed.
constexpr std::chrono::seconds kLostGrace{30};

// Holds the options as typed. RunEvents parses the severity, start and durations, so a bad value
// is reported there. The defaults here are repeated in Define and have to agree with it.
struct EventsOptions {
  bool follow = false;
  std::string severity;
  std::string since;
  std::string interval = "1s";
  std::string exec;
  std::string exec_timeout = "30s";
  std::string mail_to;
  bool test = false;
  bool syslog_prefix = false;
};

// The syslog priority of a severity, as the journal reads "<N>" at the start of a line.
int SyslogPriority(std::string_view severity) {
  // The match is exact and in upper case: "WARNING" gives 4, while "Warning" would fall through to
  // 5.
  if (severity == "INFO") return 6;
  if (severity == "WARNING") return 4;
  if (severity == "ERROR") return 3;
  if (severity == "CRITICAL") return 2;
  if (severity == "FATAL") return 1;
  return 5;  // notice: a severity tolvamon does not know
}

// DG<ID> or PD<ID> of the event's named values: the drive group first, as the event's subject.
void NameObject(const tvapi::EventView& view, EventFacts* facts) {
  // Reads a value as a plain decimal number. Signs, spaces, an empty value and a missing key give
  // no number. The limit of 10 characters keeps the sum far below the range of int64_t, so the
  // multiplication cannot overflow.
  auto number = [&](std::string_view key) -> std::optional<int64_t> {
    auto v = view.Key(key);
    if (!v || v->empty() || v->size() > 10) return std::nullopt;
    int64_t n = 0;
    for (char c : *v) {
      if (c < '0' || c > '9') return std::nullopt;
      // For "12" n goes from 0 to 1 and then to 1 * 10 + 2 = 12.
      n = n * 10 + (c - '0');
    }
    return n;
  };
  // Both IDs are kept, even though the object below names just one of them: an event with dg_id 1
  // and pd_id 7 has the object DG1 and still carries drive 7.
  facts->dg_id = number("dg_id");
  facts->pd_id = number("pd_id");
  // This tests whether an ID is present, not its value, so a dg_id of "0" gives DG0. With neither
  // ID the object is left as it was.
  if (facts->dg_id) {
    facts->object = "DG" + std::to_string(*facts->dg_id);
  } else if (facts->pd_id) {
    facts->object = "PD" + std::to_string(*facts->pd_id);
  }
}

// An event as tolvamon's JSON Lines give it: the record of list event with the layout's version.
struct EventJson {
  int32_t SchemaVersion = kSchemaVersion;
  uint64_t Id = 0;
  uint64_t Epoch = 0;
  // Severity and Message are views into the event record, so the JSON has to be written while that
  // record is alive and unchanged.
  std::string_view Severity;
  uint64_t MessageVersion = 0;
  uint64_t EventType = 0;
  std::string_view Message;

  // The strings are the keys that readers of the JSON see. One fills the struct by position, so a
  // member added or moved here must be matched there.
  static constexpr auto Fields() {
    using base::Field;
    using T = EventJson;
    return std::tuple{Field("SchemaVersion", &T::SchemaVersion),
                      Field("Id", &T::Id),
                      Field("Epoch", &T::Epoch),
                      Field("Severity", &T::Severity),
                      Field("MessageVersion", &T::MessageVersion),
                      Field("EventType", &T::EventType),
                      Field("Message", &T::Message)};
  }
};

// Prints the events: all of one listing, or with --follow each event once however the polls
// overlap; and acts on each printed event.
class Printer {
 public:
  // `start` is in seconds since 1970 and seeds the cursor. `actions` is not owned and may be null,
  // in which case events are printed and nothing else happens.
  Printer(std::ostream& out, bool json, bool follow, bool syslog_prefix, uint64_t start,
          EventActions* actions)
      : out_(out),
        json_(json),
        follow_(follow),
        syslog_prefix_(syslog_prefix),
        cursor_(start),
        actions_(actions) {}

  // What the next poll asks for at the host's time `now`.
  EventWindow Window(uint64_t now) {
    // When following, the cursor chooses the window, which may overlap the last one; Print drops
    // the repeats.
    if (follow_) return cursor_.NextPoll(now);
    // The end is never before the start: with a start of 200 and a host time of 150 the window is
    // 200 to 200, not an inverted range.
    return EventWindow{cursor_.start(), std::max(now, cursor_.start())};
  }

  // Collects the lines of one reply in a single buffer that One appends to, and may flush on the
  // way; the last Flush writes what is left.
  void Print(const tvutils::EventLines& events) {
    std::string text;
    events.ForEachWithView([&](const tvutils::EventRecord& e, const tvapi::EventView& view) {
      // The cursor is asked just when following, since there the windows of two polls can return
      // the same event. A plain listing prints each record of its one reply. Admit comes before
      // any formatting or action, so a repeated event runs no hook a second time.
      if (follow_ && !cursor_.Admit(e.Epoch, e.Id)) return;
      EventFacts facts;
      // The named values are looked up only when a hook or a mail will use them.
      if (actions_) NameObject(view, &facts);
      One(e, facts, text);
    });
    Flush(text);
  }

  // Prints `e` into `text` and acts on it: the line goes out before the hooks run. An event is one
  // line whatever its text holds: the daemon's texts come with their control characters escaped,
  // so that none can begin a line of its own (with a priority of its choosing for the journal) or
  // reach a terminal as an escape sequence.
  void One(const tvutils::EventRecord& e, EventFacts& facts, std::string& text) {
    // The escaped form serves the plain output and the hooks. The JSON below takes the raw message
    // instead: JSON encoding escapes backslashes, so an already escaped "\n" would come out with
    // its backslash doubled.
    const std::string line = os::EscapeControl(e.Message);
    // The prefix goes before either format, so with JSON a warning's line begins with <4> and the
    // object follows.
    if (syslog_prefix_) text += "<" + std::to_string(SyslogPriority(e.Severity)) + ">";
    if (json_) {
      tvoutput::JsonWriter w;
      tvoutput::WriteJson(w, EventJson{kSchemaVersion, e.Id, e.Epoch, e.Severity, e.MessageVersion,
                                       e.EventType, e.Message});
      text += OneLineJson(w.str());
    } else {
      text += line;
    }
    text += '\n';
    if (actions_) {
      // A hook or a mail can run up to its deadline, so the buffer is emptied first; otherwise the
      // event's own line would wait for its actions.
      Flush(text);
      facts.id = e.Id;
      facts.epoch = e.Epoch;
      facts.severity = std::string(e.Severity);
      facts.code = e.EventType;
      // Hooks get the plain escaped line whichever format is printed, without the syslog prefix.
      facts.line = line;
      actions_->Act(facts);
    } else if (text.size() >= 64 * 1024) {
      // Without actions the lines gather to 64 KiB before a write, which spares a long listing a
      // flush per event and keeps the buffer from growing with the whole log.
      Flush(text);
    }
  }

  // The explicit flush makes a followed event visible at once when the output is a pipe, which
  // would otherwise hold it in the stream's buffer. Clearing the text lets the caller go on using
  // the same string without printing anything twice.
  void Flush(std::string& text) {
    out_ << text << std::flush;
    text.clear();
  }

 private:
  std::ostream& out_;
  bool json_;
  bool follow_;
  bool syslog_prefix_;
  // In a plain listing only its start is used; it admits and advances nothing there.
  EventCursor cursor_;
  EventActions* actions_;
};

// The event of --test: at the lowest severity the stream keeps, so that it passes the filter.
tvutils::EventRecord TestEvent(tvapi::EventSeverity filter, int64_t now, std::string* line) {
  tvutils::EventRecord e;
  // The epoch is unsigned, so a negative time is raised to 0 first.
  e.Epoch = static_cast<uint64_t>(std::max<int64_t>(now, 0));
  // EVS_ALL is a filter and not the severity of an event, so the test event becomes INFO under it.
  // With --severity error it is an ERROR event.
  e.Severity = tvutils::EventSeverityName(filter == tvapi::EVS_ALL ? tvapi::EVS_INFO : filter);
  *line = "[" + common::TimeText(now) + "][" + std::string(e.Severity) +
          "] tolvamon test event: this stream's hooks and mail work";
  e.Message = *line;
  return e;
}

// std::time gives -1 when it fails; the clamp turns that into 0 rather than a huge unsigned time.
uint64_t HostNow() { return static_cast<uint64_t>(std::max<int64_t>(std::time(nullptr), 0)); }

// Asks for the events of one window at or above a severity and returns the reply undecoded, for
// EventLines to read.
base::Result<tvapi::RawReply> FetchEvents(tvapi::Client& api, EventWindow window,
                                          tvapi::EventSeverity severity) {
  tvapi::EventListRequest req;
  req.set_starttime(window.from);
  req.set_endtime(window.until);
  req.set_severity(severity);
  tvapi::RawReply reply;
  if (auto err = api.CallEventList(req, &reply, kCallTimeout)) {
    // The error code is kept under the new wording because RunEvents hands this error to
    // IsConnectionLoss to choose between asking again and giving up.
    return base::Error::Status(err->code(), "list events: " + err->message());
  }
  return reply;
}

// The lowest severity to keep: every severity the daemon gives its events, ERROR among them, which
// tolvactl's list event has no word for.
std::optional<tvapi::EventSeverity> SeverityFilter(const std::string& word) {
  // The length is tested too, since strncasecmp over 5 characters alone would also accept
  // "errors". "Error" and "ERROR" both pass.
  if (word.size() == 5 && strncasecmp(word.c_str(), "error", 5) == 0) return tvapi::EVS_ERROR;
  return tvutils::EventSeverityFilter(word);
}

// Writes the message itself and returns just an exit status, so callers must not report the same
// error again.
base::MaybeError Fail(cli::Command& cmd, const std::string& message) {
  cmd.err() << "tolvamon events: " << message << "\n";
  return ExitWith(kExitUnknown);
}

// Checks all options before any output or call, then sends the test event, then polls. Returning
// nothing means success, which is also how an interrupted stream ends.
base::MaybeError RunEvents(run::Context& ctx, const EventsOptions& o) {
  cli::Command& cmd = ctx.cmd();
  auto severity = SeverityFilter(o.severity);
  if (!severity) {
    return base::Error::Plain("--severity: unknown severity \"" + o.severity +
                              "\" (expects info, warning, error, critical or fatal)");
  }
  // One reading of the clock serves the start, --since and the test event, so they agree. It stays
  // signed so that going back from it cannot wrap around.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // The start is now unless something below moves it: --since wins in both modes, and without it
  // only a plain listing goes a year back.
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
  // The floor keeps the loop from flooding the daemon with calls, and it also refuses an interval
  // of 0.
  if (interval.value < std::chrono::milliseconds(100)) {
    return base::Error::Plain("--interval must be at least 100ms");
  }
  auto deadline = ParseDuration(o.exec_timeout);
  if (!deadline.ok()) return base::Error::Plain("--exec-timeout: " + deadline.error->message());
  if (deadline.value.count() <= 0) return base::Error::Plain("--exec-timeout must be more than 0");
  ActionOptions ao{o.exec, o.mail_to, deadline.value};
  const bool acting = !o.exec.empty() || !o.mail_to.empty();
  // A plain listing would run the actions on old events, so it is refused. When both options are
  // given the message names --exec.
  if (acting && !o.follow && !o.test) {
    return base::Error::Plain(std::string(o.exec.empty() ? "--mail-to" : "--exec") +
                              " acts on new events: it needs --follow (or --test)");
  }
  if (auto err = CheckActions(ao)) return err;
  EventActions actions(ao, cmd.err(), &g_stop_signal);

  Printer printer(cmd.out(), ctx.json(), o.follow, o.syslog_prefix, start,
                  acting ? &actions : nullptr);
  // The test comes before the localisation file and the daemon are touched, so hooks and mail can
  // be tried while the daemon is down. It calls One directly, so the cursor never sees the event.
  // With --follow a failed test does not stop the stream.
  if (o.test) {
    std::string text, line;
    tvutils::EventRecord e = TestEvent(*severity, now, &line);
    EventFacts facts;
    printer.One(e, facts, text);
    printer.Flush(text);
    // A hook or the mail that failed on the test event: the path does not work.
    if (!o.follow) return ExitWith(actions.failed() ? 1 : 0);
  }

  // Loaded once and used for each reply, so a change to the file during a long stream is not
  // picked up.
  auto l10n = tvutils::GetEventL10nMap();
  if (!l10n.ok()) return Fail(cmd, l10n.error->message());
  if (auto err = CheckDaemon(ctx.api())) return Fail(cmd, err->message());
  // Only a followed stream needs to end in an orderly way; a plain listing leaves the signals as
  // they were.
  if (o.follow) InstallStopSignals();

  // `lost` marks an outage in progress, and lost_since has a meaning only while it is set.
  bool lost = false;
  std::chrono::steady_clock::time_point lost_since;
  while (true) {
    auto reply = FetchEvents(ctx.api(), printer.Window(HostNow()), *severity);
    if (reply.ok()) {
      tvutils::EventLines events(std::move(reply.value), l10n.value);
      // Prepare must succeed before the events are printed. An unreadable reply ends the stream
      // even with --follow, because asking again is meant for lost connections.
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
      ctx.api().Close();
      // The steady clock keeps the outage's length right when the host's clock is set during it.
      auto t = std::chrono::steady_clock::now();
      if (!lost) {
        cmd.err() << "tolvamon events: " << reply.error->message() << "; retrying\n";
        lost_since = t;
      }
      lost = true;
      // The first failure sets lost_since, so its own elapsed time is 0. A failure at exactly 30
      // seconds is still retried, a later one ends the run. The test is made only after a failed
      // call, so the end can come somewhat later than the limit. One good reply clears `lost`, and
      // the next outage gets its full time again.
      if (t - lost_since > kLostGrace) {
        return Fail(cmd, "the daemon has not answered for " + DurationText(kLostGrace.count()));
      }
    }
    if (!o.follow) return std::nullopt;
    // The interval is a pause after the work, so hooks and slow replies lengthen the time between
    // polls. A stop request ends the wait and the run with success.
    if (!SleepUnlessStopped(interval.value)) return std::nullopt;
  }
}

class EventsCommand : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "events";
    cmd.short_help = "Print the daemon's events, and follow new ones";
    cmd.long_help = kLongHelp;
    cmd.example =
        "  # The events of the last hour\n"
        "    tolvamon events --since 1h\n"
        "\n"
        "  # Follow the warnings and worse as they come\n"
        "    tolvamon events --follow --severity warning";
    auto& f = cmd.Flags();
    // The flags write straight into opts_ through these pointers, so this object must outlive the
    // parsing of the command line.
    f.Bool("follow", 'f', false, "keep printing new events until interrupted", &opts_.follow);
    CompleteWith(f.String("severity", 's', "",
                          "only this severity and above: info, warning, error, critical or fatal",
                          &opts_.severity),
                 {"info", "warning", "error", "critical", "fatal"});
    f.String("since", 0, "",
             "start at this time back from now (90m, 2d) or this UTC date-time \"yyyy-MM-dd "
             "hh:mm:ss\" (default: a year back; with --follow: now)",
             &opts_.since);
    f.String("interval", 0, "1s", "time between two questions to the daemon with --follow",
             &opts_.interval);
    f.String("exec", 0, "", "run every executable of this folder for each new event", &opts_.exec);
    f.String("exec-timeout", 0, "30s", "deadline of each hook and of each mail",
             &opts_.exec_timeout);
    f.String("mail-to", 0, "", "mail each new event to this address through sendmail",
             &opts_.mail_to);
    f.Bool("test", 0, false, "first send a test event through the printing, the hooks and the mail",
           &opts_.test);
    f.Bool("syslog-prefix", 0, false,
           "begin each line with its syslog priority (<4>) for the journal", &opts_.syslog_prefix);
  }

  // Nothing is refused here: RunEvents validates the options where it uses their parsed values.
  base::MaybeError Check(run::Context&, const cli::Args&) override { return std::nullopt; }

  tvoutput::Outcome Run(run::Context& ctx) override {
    return tvoutput::Outcome::Quiet(RunEvents(ctx, opts_));
  }

 private:
  EventsOptions opts_;
};

}  // namespace

std::unique_ptr<run::Action> NewEventsCommand() { return std::make_unique<EventsCommand>(); }

}  // namespace tolvamon
