#include "tolvamon/event_cursor.h"

#include <algorithm>

namespace tolvamon {

uint64_t EventCursor::Start() const {
  if (!any_) return start_;
  return std::max(start_, newest_ > slack_ ? newest_ - slack_ : 0);
}

bool EventCursor::Admit(uint64_t epoch, uint64_t id) {
  if (epoch < Start()) return false;
  if (!seen_.emplace(epoch, id).second) return false;
  if (!any_ || epoch > newest_) {
    any_ = true;
    newest_ = epoch;
    const uint64_t from = Start();
    while (!seen_.empty() && seen_.begin()->first < from) seen_.erase(seen_.begin());
  }
  return true;
}

}  // namespace tolvamon
