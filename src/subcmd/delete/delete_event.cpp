// delete event: asks the daemon to drop old entries of its event log, by count, by date or both.
#include "common/calendar.h"
#include "subcmd/delete/delete_nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

struct DeleteEventFlags {
  std::string date;
  int32_t entries = -1;
  // Filled by the pre-run step.
  int64_t epoch = 0;
};

// Local midnight of "year/month/day" as the calendar normalises it (2022/02/30 is 2 March).
std::optional<int64_t> LocalMidnight(const std::string& date) {
  std::vector<std::string> parts = common::SplitDateParts(date);
  if (parts.size() != 3) return std::nullopt;
  int32_t ymd[3];
  for (int i = 0; i < 3; ++i) {
    auto v = common::ParseInt32Text(parts[static_cast<size_t>(i)]);
    if (!v) return std::nullopt;
    ymd[i] = *v;
  }
  auto instant = common::LocalDateHour(ymd[0], ymd[1], ymd[2], 0);
  if (!instant) return std::nullopt;
  return instant->epoch;
}

cli::MaybeError CheckArgs(cli::Command& cmd, DeleteEventFlags* f) {
  if (f->entries < -1) {
    return tvoutput::OutputCommandResult(
        cmd, tvoutput::SyntaxError("Argument 'max_entries' cannot be negative"));
  }
  f->epoch = 0;
  if (!f->date.empty()) {
    auto epoch = LocalMidnight(f->date);
    if (!epoch) {
      return tvoutput::OutputCommandResult(
          cmd, tvoutput::SyntaxError("Failed to parse date: %s", f->date));
    }
    f->epoch = *epoch;
  } else if (f->entries == -1) {
    return tvoutput::OutputCommandResult(cmd,
                                         tvoutput::SyntaxError("Requires at least 1 argument(s)"));
  }
  return std::nullopt;
}

cli::MaybeError RunDelete(cli::Command& cmd, const DeleteEventFlags& f) {
  tvapi::EventDeleteRequest req;
  req.set_epoch(f.epoch);
  req.set_entries(f.entries);
  tvapi::Void rep;
  return tvoutput::OutputCommandResult(cmd,
                                       tvapi::Call(&tvapi::TolvaAPI::Stub::EventDelete, req, &rep));
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteEventCmd() {
  auto f = std::make_shared<DeleteEventFlags>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "event";
  cmd->aliases = {"ev"};
  cmd->short_help = "Delete event entries";
  cmd->long_help = "Delete event entries";
  cmd->example =
      "  # Keep the latest 1000 entries and delete all others.\n"
      "    tolvactl delete event -e 1000\n"
      "  # Delete the event entries order than 2022/05/20\n"
      "    tolvactl delete event -d 2022/05/20\n"
      "  # Delete all events\n"
      "    tolvactl delete event -e 0";
  cmd->Flags().String("date", 'd', "", "Delete event entries before the date.", &f->date);
  cmd->Flags().Int32("entries", 'e', -1, "Keep the latest number of entries.", &f->entries);
  cmd->pre_run = [f](cli::Command& self, const cli::Args&) { return CheckArgs(self, f.get()); };
  cmd->run = [f](cli::Command& self, const cli::Args&) { return RunDelete(self, *f); };
  return cmd;
}

}  // namespace subcmd
