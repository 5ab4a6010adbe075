// list event: the events of a time window and severity, each rendered through the localisation
// file into one line, sorted by time and ID.
//
// A log may hold a great many events, so the reply is kept as it arrived and each event is read
// and rendered from its bytes while the output is written; only when the daemon's order is not
// already the listing's order is a small index sorted.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <unordered_map>

#include "common/calendar.h"
#include "common/host_fs.h"
#include "common/time_text.h"
#include "subcmd/list/list_nouns.h"
#include "tvapi/event_reply.h"
#include "tvapi/raw_call.h"
#include "tvoutput/result.h"
#include "tvutils/event_l10n.h"

namespace subcmd {
namespace {

constexpr const char* kEventListMethod = "/tvapi.TolvaAPI/EventList";

// One listed event.
struct EventInfo {
  uint64_t Id = 0;
  uint64_t Epoch = 0;
  std::string_view Severity;
  uint64_t MessageVersion = 0;
  uint64_t EventType = 0;
  std::string Message;

  static constexpr auto Fields() {
    using tvoutput::Field;
    using T = EventInfo;
    return std::tuple{Field("Id", &T::Id),
                      Field("Epoch", &T::Epoch),
                      Field("Severity", &T::Severity),
                      Field("MessageVersion", &T::MessageVersion),
                      Field("EventType", &T::EventType),
                      Field("Message", &T::Message)};
  }
};

struct EventListOptions {
  uint64_t StartTime = 0;
  uint64_t EndTime = 0;
  tvapi::EventSeverity Severity = tvapi::EVS_ALL;
};

struct ListEventFlags {
  std::string severity, start_time, end_time, output;
  EventListOptions options;
};

std::string_view SeverityName(int32_t severity) {
  switch (severity) {
    case tvapi::EVS_INFO:
      return "INFO";
    case tvapi::EVS_WARN:
      return "WARNING";
    case tvapi::EVS_ERROR:
      return "ERROR";
    case tvapi::EVS_CRITICAL:
      return "CRITICAL";
    case tvapi::EVS_FATAL:
      return "FATAL";
    default:
      return "UNKNOWN";
  }
}

std::optional<tvapi::EventSeverity> SeverityFilter(std::string word) {
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (word.empty()) return tvapi::EVS_ALL;
  if (word == "info") return tvapi::EVS_INFO;
  if (word == "warn" || word == "warning") return tvapi::EVS_WARN;
  if (word == "critical") return tvapi::EVS_CRITICAL;
  if (word == "fatal") return tvapi::EVS_FATAL;
  return std::nullopt;
}

std::string DecimalText(uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// The sorted events of one reply, rendered one at a time as they are written.
class EventList {
 public:
  using value_type = EventInfo;

  EventList(tvapi::RawReply reply, const tvutils::TolvaEventMap* l10n)
      : reply_(std::move(reply)), l10n_(l10n) {
    for (const auto& [code, entry] : *l10n_) {
      if (entry.Code >= 0) by_code_[static_cast<uint64_t>(entry.Code)] = &entry;
    }
  }

  // Checks the reply and orders it; false when the reply is not a well-formed EventListReply.
  bool Prepare() {
    bool sorted = false;
    if (!tvapi::ScanEventList(reply_.bytes(), &count_, &sorted)) return false;
    if (!sorted) {
      order_ = tvapi::IndexEventList(reply_.bytes());
      // Equal epoch and ID keep their reply order: the offset grows along the reply.
      std::sort(order_.begin(), order_.end(),
                [](const tvapi::EventRef& a, const tvapi::EventRef& b) {
                  if (a.epoch != b.epoch) return a.epoch < b.epoch;
                  if (a.id != b.id) return a.id < b.id;
                  return a.offset < b.offset;
                });
    }
    return true;
  }

  bool empty() const { return count_ == 0; }

  void ForEach(const std::function<void(const EventInfo&)>& fn) const {
    EventInfo info;
    auto one = [&](std::string_view bytes) {
      Render(tvapi::EventView(bytes), &info);
      fn(info);
    };
    if (order_.empty()) {
      tvapi::ForEachEvent(reply_.bytes(), one);
    } else {
      std::string scratch;
      for (const tvapi::EventRef& ref : order_)
        one(reply_.bytes().Range(ref.offset, ref.size, &scratch));
    }
  }

 private:
  // ProcessMessage: "[time][SEVERITY] body".
  void Render(const tvapi::EventView& ev, EventInfo* info) const {
    info->Id = ev.id();
    info->Epoch = ev.epoch();
    info->Severity = SeverityName(ev.severity());
    info->MessageVersion = ev.message_version();
    info->EventType = ev.event_type();
    std::string& line = info->Message;
    line.clear();
    line += '[';
    line += common::TimeText(static_cast<int64_t>(ev.epoch()));
    line += "][";
    line += info->Severity;
    line += "] ";
    if (ev.event_type() == 0) {
      // The whole text travels in "detail", with no placeholder filling.
      if (auto detail = ev.Key("detail")) line += *detail;
      return;
    }
    auto entry = by_code_.find(ev.event_type());
    if (entry == by_code_.end()) return;
    auto tmpl = entry->second->Messages.find(DecimalText(ev.message_version()));
    if (tmpl == entry->second->Messages.end()) return;
    tvutils::AppendParseAndReplace(line, tmpl->second,
                                   [&](std::string_view name) { return ev.Key(name); });
  }

  tvapi::RawReply reply_;
  const tvutils::TolvaEventMap* l10n_;
  std::unordered_map<uint64_t, const tvutils::TolvaEvent*> by_code_;
  size_t count_ = 0;
  std::vector<tvapi::EventRef> order_;  // empty when the reply's order is the listing's
};

void PrintListEventResult(cli::Command& cmd, const EventList& events) {
  if (events.empty()) {
    cmd.err() << "No events can be listed\n";
    return;
  }
  std::ostream& out = cmd.out();
  std::string chunk;
  events.ForEach([&](const EventInfo& e) {
    chunk += e.Message;
    chunk += '\n';
    if (chunk.size() >= 64 * 1024) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  });
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
}

// Everything written to standard output from now on goes to `path` (created 0600, or truncated).
cli::MaybeError RedirectOutput(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return common::OsError("open", path, errno);
  std::cout.flush();
  std::fflush(stdout);
  int rc = fd == STDOUT_FILENO ? 0 : ::dup2(fd, STDOUT_FILENO);
  int err = errno;
  if (fd != STDOUT_FILENO) ::close(fd);
  if (rc < 0) return common::OsError("redirect standard output to", path, err);
  return std::nullopt;
}

// A date-time flag in UTC; instants before 1970 count as 1970-01-01 00:00:00, the earliest an
// event can carry.
std::optional<uint64_t> FlagTime(const std::string& text) {
  auto epoch = common::ParseUtcDateTime(text);
  if (!epoch) return std::nullopt;
  return static_cast<uint64_t>(std::max<int64_t>(*epoch, 0));
}

cli::MaybeError CheckArgs(cli::Command& cmd, ListEventFlags* f) {
  if (!f->output.empty()) {
    if (auto err = RedirectOutput(f->output)) return tvoutput::OutputCommandResult(cmd, err);
  }
  auto severity = SeverityFilter(f->severity);
  if (!severity) {
    return tvoutput::OutputCommandResult(
        cmd, tvoutput::SyntaxError("Unknown severity: %s", f->severity));
  }
  EventListOptions& o = f->options;
  o.Severity = *severity;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  o.StartTime = static_cast<uint64_t>(std::max<int64_t>(common::OneYearBefore(now), 0));
  o.EndTime = static_cast<uint64_t>(now);
  const std::pair<const std::string*, uint64_t*> window[] = {{&f->start_time, &o.StartTime},
                                                             {&f->end_time, &o.EndTime}};
  for (const auto& [text, field] : window) {
    if (text->empty()) continue;
    auto t = FlagTime(*text);
    if (!t) {
      return tvoutput::OutputCommandResult(
          cmd, tvoutput::SyntaxError("Parsing datetime \"%s\" as \"yyyy-MM-dd hh:mm:ss\" failed\n",
                                     *text));
    }
    *field = *t;
  }
  return std::nullopt;
}

cli::MaybeError RunList(cli::Command& cmd, const EventListOptions& o) {
  auto l10n = tvutils::GetEventL10nMap();
  if (!l10n.ok()) {
    cmd.err() << "Get Event List failed: " << l10n.error->message() << "\n";
    return tvoutput::OutputCommandResult(cmd, l10n.error);
  }
  tvapi::EventListRequest req;
  req.set_starttime(o.StartTime);
  req.set_endtime(o.EndTime);
  req.set_severity(o.Severity);
  tvapi::RawReply reply;
  if (auto err = tvapi::CallRaw(kEventListMethod, req, &reply))
    return tvoutput::OutputCommandResult(cmd, err);
  EventList events(std::move(reply), &l10n.value);
  if (!events.Prepare()) {
    return tvoutput::OutputCommandResult(cmd,
                                         cli::Error::Status(13, "Failed to parse server response"));
  }
  return tvoutput::OutputCommandResult(cmd, std::nullopt, events, PrintListEventResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewListEventCmd() {
  auto f = std::make_shared<ListEventFlags>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "event";
  cmd->aliases = {"ev"};
  cmd->short_help = "List events";
  cmd->long_help = "List events";
  cmd->example =
      "  # List all events on tolva\n"
      "    tolvactl list event\n"
      "\n"
      "  # List events with UTC datetime\n"
      "    tolvactl list event --start-time=\"2023-11-01 00:00:00\" --end-time=\"2023-11-30 "
      "00:00:00\"\n"
      "\n"
      "  # List events of severity equal or greater than WARN\n"
      "    tolvactl list event -s WARN";
  auto& flags = cmd->Flags();
  flags.String("severity", 's', "",
               "Filter events by severity, severity levels: Fatal, Critical, Warning, Info",
               &f->severity);
  flags.String("start-time", 0, "", "Filter events by UTC datetime \"yyyy-MM-dd hh:mm:ss\"",
               &f->start_time);
  flags.String("end-time", 0, "", "Filter events by UTC datetime \"yyyy-MM-dd hh:mm:ss\"",
               &f->end_time);
  flags.String("output", 'o', "", "Output to a file", &f->output);
  cmd->pre_run = [f](cli::Command& self, const cli::Args&) { return CheckArgs(self, f.get()); };
  cmd->run = [f](cli::Command& self, const cli::Args&) { return RunList(self, f->options); };
  return cmd;
}

}  // namespace subcmd
