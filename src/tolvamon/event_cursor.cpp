/*
 * Sifts polled events: NextPoll folds the finished poll's highest ID and newest admitted stamp
 * into the known values, then Admit compares with those, which stay fixed during a poll, so the
 * order of events within it does not matter.
 */
#include "tolvamon/event_cursor.h"

#include <algorithm>
#include <limits>

namespace tolvamon {

EventWindow EventCursor::NextPoll(uint64_t now) {
  if (poll_any_id_) {
    known_id_ = any_id_ ? std::max(known_id_, poll_id_) : poll_id_;
    any_id_ = true;
  }
  newest_ = std::max(newest_, poll_newest_);
  poll_any_id_ = false;
  poll_id_ = 0;
  poll_newest_ = 0;

  // Stops at 0, where unsigned subtraction would wrap: back(30, 60) is 0.
  auto back = [](uint64_t t, uint64_t by) { return t > by ? t - by : 0; };
  EventWindow w;
  if (polls_++ == 0) {
    w.from = back(std::min(start_, now), kBaseline);
  } else {
    w.from = back(std::min(std::max(start_, newest_), now), slack_);
  }
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  w.until = now > max - kAhead ? max : now + kAhead;
  return w;
}

bool EventCursor::Admit(uint64_t epoch, uint64_t id) {
  poll_id_ = poll_any_id_ ? std::max(poll_id_, id) : id;
  poll_any_id_ = true;
  // The first poll knows no IDs yet: what is stamped before the start was there before.
  const bool fresh =
      polls_ <= 1 ? epoch >= start_ : (!any_id_ || id > known_id_ || epoch > newest_);
  if (!fresh) return false;
  poll_newest_ = std::max(poll_newest_, epoch);
  return true;
}

}  // namespace tolvamon
