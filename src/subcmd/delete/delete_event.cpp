// delete event: asks the daemon to drop old entries of its event log, by count, by date or both.
#include "common/calendar.h"
#include "subcmd/nouns.h"
#include "tvapi/client.h"
#include "tvoutput/result.h"

namespace subcmd {
namespace {

// Local midnight of "year/month/day" as the calendar normalises it (2022/02/30 is 2 March).
std::optional<int64_t> LocalMidnight(const std::string& date) {
  // Exactly three parts are required, so "2022/05" yields no value rather than a guessed day.
  std::vector<std::string> parts = common::SplitDateParts(date);
  if (parts.size() != 3) return std::nullopt;
  int32_t ymd[3];
  for (int i = 0; i < 3; ++i) {
    // One part that is not a 32-bit number rejects the whole date.
    auto v = common::ParseInt32Text(parts[static_cast<size_t>(i)]);
    if (!v) return std::nullopt;
    ymd[i] = *v;
  }
  // Hour 0 makes the result the start of that day, so the date itself is not included in "before
  // the date".
  auto instant = common::LocalDateHour(ymd[0], ymd[1], ymd[2], 0);
  if (!instant) return std::nullopt;
  return instant->epoch;
}

// Either flag alone is enough, and both may be combined. Check turns the date text into epoch_,
// which Run then sends with entries_.
class DeleteEvent : public run::Action {
 public:
  void Define(cli::Command& cmd) override {
    cmd.use = "event";
    cmd.aliases = {"ev"};
    cmd.short_help = "Delete event entries";
    cmd.long_help = "Delete event entries";
    cmd.example =
        "  # Keep the latest 1000 entries and delete all others.\n"
        "    tolvactl delete event -e 1000\n"
        "  # Delete the event entries order than 2022/05/20\n"
        "    tolvactl delete event -d 2022/05/20\n"
        "  # Delete all events\n"
        "    tolvactl delete event -e 0";
    cmd.Flags().String("date", 'd', "", "Delete event entries before the date.", &date_);
    cmd.Flags().Int32("entries", 'e', -1, "Keep the latest number of entries.", &entries_);
  }

  base::MaybeError Check(run::Context&, const cli::Args&) override {
    // -1 is the flag's default and stands for "not given", so the test starts below it. 0 is a
    // valid count and keeps no entries.
    if (entries_ < -1) return tvoutput::SyntaxError("Argument 'max_entries' cannot be negative");
    epoch_ = 0;
    if (!date_.empty()) {
      auto epoch = LocalMidnight(date_);
      if (!epoch) return tvoutput::SyntaxError("Failed to parse date: %s", date_);
      epoch_ = *epoch;
    } else if (entries_ == -1) {
      // Reached only with neither a date nor a count, which would leave the daemon without a
      // criterion.
      return tvoutput::SyntaxError("Requires at least 1 argument(s)");
    }
    return std::nullopt;
  }

  Outcome Run(run::Context& ctx) override {
    tvapi::EventDeleteRequest req;
    // Both fields are set on every request; an absent date goes out as 0 and an absent count as
    // -1.
    req.set_epoch(epoch_);
    req.set_entries(entries_);
    tvapi::Void rep;
    return ctx.api().Call(&tvapi::Api::EventDelete, req, &rep);
  }

 private:
  std::string date_;
  int32_t entries_ = -1;
  int64_t epoch_ = 0;  // local midnight of the date, 0 without one
};

}  // namespace

std::unique_ptr<run::Action> NewDeleteEvent() { return std::make_unique<DeleteEvent>(); }

}  // namespace subcmd
