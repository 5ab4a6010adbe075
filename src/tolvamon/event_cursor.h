// Where a follow of the event log stands: which events it has printed, so that each comes once
// however the polls overlap and however the events' stamps stray from the host's clock.
#pragma once

#include <cstdint>

namespace tolvamon {

// The stretch of event stamps one poll asks for.
struct EventWindow {
  uint64_t from = 0;
  uint64_t until = 0;
};

// The follower goes by what the daemon adds: its events' IDs grow with each event logged, so an
// event whose ID is above every ID seen is new whatever its stamp says. Stamps only choose what to
// ask for:
// - the first poll also asks for a day before the start; the events stamped before the start are
//   not printed but tell which IDs the log already held, so that none of them comes as new later
//   (after the clock was set back, say);
// - every later poll asks from a stretch (`slack` seconds) before the newest event printed, or
//   before the host's clock where that is earlier, so that one stamp ahead of the clock (a clock
//   fast at boot, then stepped back) never moves the window past the events that follow it;
// - every poll asks up to far ahead of the host's clock, so that an event stamped ahead still
//   comes when it is logged, before the events that follow it raise the known IDs past it.
// An event stamped later than every event printed is new too, whatever its ID: a daemon whose log
// was cleared may count its IDs from the start again.
class EventCursor {
 public:
  explicit EventCursor(uint64_t start, uint64_t slack_seconds = 60)
      : start_(start), slack_(slack_seconds), newest_(start > 0 ? start - 1 : 0) {}

  // Begins the next poll at the host's time `now`: the events of the poll before count as known,
  // and the stretch to ask for is returned.
  EventWindow NextPoll(uint64_t now);

  // The stamp the follow starts at.
  uint64_t start() const { return start_; }

  // Whether an event of the current poll is new: true once for each event the daemon lists.
  bool Admit(uint64_t epoch, uint64_t id);

  // How far ahead of the host's clock a poll asks.
  static constexpr uint64_t kAhead = 10ull * 366 * 24 * 3600;
  // How far before the start the first poll asks, to learn the IDs the log holds.
  static constexpr uint64_t kBaseline = 24 * 3600;

 private:
  uint64_t start_;
  uint64_t slack_;
  int polls_ = 0;
  // Of the polls before the current one: the highest ID seen and the newest stamp printed.
  bool any_id_ = false;
  uint64_t known_id_ = 0;
  uint64_t newest_;
  // Of the current poll.
  bool poll_any_id_ = false;
  uint64_t poll_id_ = 0;
  uint64_t poll_newest_ = 0;
};

}  // namespace tolvamon
