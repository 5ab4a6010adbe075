// list event: the events of a time window and severity, each rendered through the localisation
// file into one line, sorted by time and ID (tvutils/event_lines.h reads and renders them).
#include <algorithm>
#include <ctime>
#include <memory>

#include "common/calendar.h"
#include "common/time_text.h"
#include "subcmd/nouns.h"
#include "tvapi/raw_call.h"
#include "tvoutput/result.h"
#include "tvutils/event_l10n.h"
#include "tvutils/event_lines.h"

namespace subcmd {
namespace {

// The parsed query: a window in seconds since 1970 and a severity filter. The zeros are
// placeholders that CheckArgs replaces.
struct EventListOptions {
  uint64_t StartTime = 0;
  uint64_t EndTime = 0;
  tvapi::EventSeverity Severity = tvapi::EVS_ALL;
};

// The flag texts as typed, next to the options made from them. An empty text means that the flag
// was not used.
struct ListEventFlags {
  std::string severity, start_time, end_time, output;
  EventListOptions options;
};

// Lines are gathered into a chunk and written together, which saves a stream write per event and
// keeps memory bounded however many events there are.
void PrintListEventResult(cli::Command& cmd, const tvutils::EventLines& events) {
  if (events.empty()) {
    cmd.err() << "No events can be listed\n";
    return;
  }
  std::ostream& out = cmd.out();
  std::string chunk;
  events.ForEach([&](const tvutils::EventRecord& e) {
    chunk += e.Message;
    chunk += '\n';
    // The limit is tested after a whole line was added, so a line is never split between chunks.
    // With lines of 100 bytes the first write comes after 656 of them, at 65600 bytes.
    if (chunk.size() >= 64 * 1024) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  });
  // Writes what remained below the limit; without it the last lines would be lost. The chunk may
  // be empty here, and then nothing is written.
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

// A date-time flag in UTC; instants before 1970 count as 1970-01-01 00:00:00, the earliest an
// event can carry.
std::optional<uint64_t> FlagTime(const std::string& text) {
  auto epoch = common::ParseUtcDateTime(text);
  if (!epoch) return std::nullopt;
  // The clamp has to come before the cast: "1969-12-31 23:59:59" is -1, which as an unsigned
  // number would be a time in the far future instead of 0.
  return static_cast<uint64_t>(std::max<int64_t>(*epoch, 0));
}

// Sets the defaults first and lets the flags replace them, so either end of the window can be
// given alone.
base::MaybeError CheckArgs(ListEventFlags* f) {
  auto severity = tvutils::EventSeverityFilter(f->severity);
  if (!severity) {
    return tvoutput::SyntaxError("Unknown severity: %s", f->severity);
  }
  EventListOptions& o = f->options;
  o.Severity = *severity;
  // The clock is read once, so both defaults are measured from the same moment: the window runs
  // from one year ago until now.
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  o.StartTime = static_cast<uint64_t>(std::max<int64_t>(common::OneYearBefore(now), 0));
  o.EndTime = static_cast<uint64_t>(now);
  // Pairs each flag text with the field it sets. The start is handled first, so when both texts
  // are malformed the error names the start.
  const std::pair<const std::string*, uint64_t*> window[] = {{&f->start_time, &o.StartTime},
                                                             {&f->end_time, &o.EndTime}};
  for (const auto& [text, field] : window) {
    if (text->empty()) continue;
    auto t = FlagTime(*text);
    if (!t) {
      return tvoutput::SyntaxError("Parsing datetime \"%s\" as \"yyyy-MM-dd hh:mm:ss\" failed\n",
                                   *text);
    }
    *field = *t;
  }
  return std::nullopt;
}

// Loads the localisation entries, fetches the events and hands them over unrendered to the
// printer.
Outcome RunList(run::Context& ctx, const EventListOptions& o) {
  cli::Command& cmd = ctx.cmd();
  // The lines are made from the localisation entries while they are written.
  auto l10n = std::make_shared<base::Result<tvutils::TolvaEventMap>>(tvutils::GetEventL10nMap());
  // Checked before the daemon is asked, since events cannot be turned into lines without the
  // entries.
  if (!l10n->ok()) {
    cmd.err() << "Get Event List failed: " << l10n->error->message() << "\n";
    return l10n->error;
  }
  tvapi::EventListRequest req;
  req.set_starttime(o.StartTime);
  req.set_endtime(o.EndTime);
  req.set_severity(o.Severity);
  tvapi::RawReply reply;
  if (auto err = ctx.api().CallEventList(req, &reply)) return err;
  tvutils::EventLines events(std::move(reply), l10n->value);
  // A reply that cannot be prepared is reported as an error here, before any line has been
  // written.
  if (!events.Prepare()) return base::Error::Status(13, "Failed to parse server response");
  // Hold keeps the entries alive past this function, because PrintListEventResult still renders
  // from them.
  return Outcome::Of(std::nullopt, std::move(events), PrintListEventResult).Hold(l10n);
}

class ListEvent : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "event";
    cmd.aliases = {"ev"};
    cmd.short_help = "List events";
    cmd.long_help = "List events";
    cmd.example =
        "  # List all events on tolva\n"
        "    tolvactl list event\n"
        "\n"
        "  # List events with UTC datetime\n"
        "    tolvactl list event --start-time=\"2023-11-01 00:00:00\" --end-time=\"2023-11-30 "
        "00:00:00\"\n"
        "\n"
        "  # List events of severity equal or greater than WARN\n"
        "    tolvactl list event -s WARN";
    auto& flags = cmd.Flags();
    flags.String("severity", 's', "",
                 "Filter events by severity, severity levels: Fatal, Critical, Warning, Info",
                 &f_.severity);
    flags.String("start-time", 0, "", "Filter events by UTC datetime \"yyyy-MM-dd hh:mm:ss\"",
                 &f_.start_time);
    flags.String("end-time", 0, "", "Filter events by UTC datetime \"yyyy-MM-dd hh:mm:ss\"",
                 &f_.end_time);
    flags.String("output", 'o', "", "Output to a file", &f_.output);
  }

  base::MaybeError Check(run::Context& ctx, const cli::Args&) override {
    // The data goes to the file from here on, the report of a failed check included.
    if (!f_.output.empty()) {
      // A file that cannot be used ends the check before the other flags are looked at.
      if (auto err = ctx.SendDataTo(f_.output)) return err;
    }
    return CheckArgs(&f_);
  }

  // Relies on Check having run: until then the options hold an empty window starting and ending at
  // 0.
  Outcome Run(run::Context& ctx) override { return RunList(ctx, f_.options); }

 private:
  ListEventFlags f_;
};

}  // namespace

std::unique_ptr<run::Action> NewListEvent() { return std::make_unique<ListEvent>(); }

}  // namespace subcmd
