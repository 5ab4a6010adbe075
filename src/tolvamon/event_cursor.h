// Where a follow of the event log stands: which events it has printed, so that each comes once
// however the polls overlap.
#pragma once

#include <cstdint>
#include <set>
#include <utility>

namespace tolvamon {

// Each poll asks for the events from Start() on: a stretch (`slack` seconds) before the newest
// event printed, so that an event stamped a little earlier than one already printed (the daemon's
// clock stepped back, or two events raced for the log) still comes. The events printed in that
// stretch are remembered, so that none comes twice.
class EventCursor {
 public:
  explicit EventCursor(uint64_t start, uint64_t slack_seconds = 60)
      : start_(start), slack_(slack_seconds) {}

  // The epoch the next poll starts at.
  uint64_t Start() const;

  // Whether the event is new; true once for each event (by epoch and ID). An event before
  // Start() is not new: it was asked for before.
  bool Admit(uint64_t epoch, uint64_t id);

 private:
  uint64_t start_;
  uint64_t slack_;
  bool any_ = false;
  uint64_t newest_ = 0;
  std::set<std::pair<uint64_t, uint64_t>> seen_;  // (epoch, ID) from Start() on
};

}  // namespace tolvamon
