#include "tolvamon/event_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tolvamon {
namespace {

using Events = std::vector<std::pair<uint64_t, uint64_t>>;  // (epoch, ID), as the daemon lists them

// One poll at the host's time `now` over the daemon's whole log: the window asked for, and the
// IDs of the events in it that are new.
struct Poll {
  EventWindow window;
  std::string admitted;
};

Poll PollAt(EventCursor& c, uint64_t now, const Events& log) {
  Poll p;
  p.window = c.NextPoll(now);
  for (const auto& [epoch, id] : log) {
    if (epoch < p.window.from || epoch > p.window.until) continue;
    if (c.Admit(epoch, id)) p.admitted += std::to_string(id) + " ";
  }
  return p;
}

TEST(EventCursor, EachEventOnceAcrossOverlappingPolls) {
  EventCursor c(100000, 60);
  Events log = {{99900, 1}, {99999, 2}};
  // The first poll learns the log's IDs from the day before the start, and prints none of them.
  Poll p = PollAt(c, 100000, log);
  EXPECT_EQ(p.window.from, 100000u - EventCursor::kBaseline);
  EXPECT_EQ(p.window.until, 100000u + EventCursor::kAhead);
  EXPECT_EQ(p.admitted, "");
  log.insert(log.end(), {{100000, 3}, {100005, 4}});
  p = PollAt(c, 100006, log);
  EXPECT_EQ(p.window.from, 99940u);
  EXPECT_EQ(p.admitted, "3 4 ");
  // The same second as the newest, logged later; then the overlap again.
  log.push_back({100005, 5});
  EXPECT_EQ(PollAt(c, 100007, log).admitted, "5 ");
  log.push_back({100100, 6});
  EXPECT_EQ(PollAt(c, 100100, log).admitted, "6 ");
  // The daemon's clock stepped back ten seconds: the event still comes, once.
  log.push_back({100090, 7});
  p = PollAt(c, 100101, log);
  EXPECT_EQ(p.window.from, 100040u);
  EXPECT_EQ(p.admitted, "7 ");
  EXPECT_EQ(PollAt(c, 100102, log).admitted, "");
}

TEST(EventCursor, AnEventStampedAheadHoldsBackNoneAfterIt) {
  // A clock an hour fast at boot: an event is stamped an hour ahead, then the clock is set back
  // and the events after it carry the right time.
  EventCursor c(1000, 60);
  Events log = {{500, 1}};
  EXPECT_EQ(PollAt(c, 1000, log).admitted, "");
  log.push_back({1000 + 3600, 2});
  EXPECT_EQ(PollAt(c, 1001, log).admitted, "2 ");
  for (uint64_t id = 3; id <= 9; ++id) log.push_back({1001 + id, id});
  Poll p = PollAt(c, 1010, log);
  EXPECT_EQ(p.admitted, "3 4 5 6 7 8 9 ");
  EXPECT_EQ(p.window.from, 950u);  // the host's clock, not the stamp ahead, moves the window
  EXPECT_EQ(PollAt(c, 1011, log).admitted, "");
}

TEST(EventCursor, AClockSetBackBringsNoOldEventAgain) {
  EventCursor c(10000, 60);
  Events log = {{9000, 1}, {9990, 2}};
  EXPECT_EQ(PollAt(c, 10000, log).admitted, "");
  log.push_back({10050, 3});
  EXPECT_EQ(PollAt(c, 10060, log).admitted, "3 ");
  // The host's clock goes back an hour: the window covers old events again, and the new one.
  log.push_back({6500, 4});
  Poll p = PollAt(c, 6500, log);
  EXPECT_EQ(p.window.from, 6440u);
  EXPECT_EQ(p.admitted, "4 ");
  // Back to the old stamps with the clock: nothing comes twice.
  EXPECT_EQ(PollAt(c, 9995, log).admitted, "");
  EXPECT_EQ(PollAt(c, 10060, log).admitted, "");
}

TEST(EventCursor, ACountStartedAgainStillBringsNewEvents) {
  // A daemon whose cleared log counts IDs from 1 again: what is stamped later than every event
  // printed is new.
  EventCursor c(1000, 60);
  EXPECT_EQ(PollAt(c, 1000, {{990, 40}}).admitted, "");
  EXPECT_EQ(PollAt(c, 1001, {{990, 40}, {1001, 41}}).admitted, "41 ");
  EXPECT_EQ(PollAt(c, 1010, {{1009, 1}}).admitted, "1 ");
  EXPECT_EQ(PollAt(c, 1011, {{1009, 1}}).admitted, "");
}

TEST(EventCursor, NothingBeforeTheStartAndNoUnderflow) {
  EventCursor c(0, 60);
  Poll p = PollAt(c, 5, {{5, 1}});
  EXPECT_EQ(p.window.from, 0u);
  EXPECT_EQ(p.admitted, "1 ");
  EXPECT_EQ(PollAt(c, 6, {{5, 1}}).admitted, "");
  EventCursor late(500, 60);
  EXPECT_EQ(PollAt(late, 500, {{499, 1}, {500, 2}}).admitted, "2 ");
  // A host clock at its very end asks up to the end of the stamps.
  EventCursor end(1, 60);
  EXPECT_EQ(end.NextPoll(UINT64_MAX - 5).until, UINT64_MAX);
}

}  // namespace
}  // namespace tolvamon
