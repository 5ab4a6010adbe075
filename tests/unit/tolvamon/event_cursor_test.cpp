#include "tolvamon/event_cursor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tolvamon {
namespace {

using Events = std::vector<std::pair<uint64_t, uint64_t>>;  // (epoch, ID)

// The IDs of `poll` that are new, and the start the poll after it asks from.
std::pair<std::string, uint64_t> Poll(EventCursor& c, const Events& poll) {
  std::string admitted;
  for (const auto& [epoch, id] : poll) {
    if (c.Admit(epoch, id)) admitted += std::to_string(id) + " ";
  }
  return {admitted, c.Start()};
}

TEST(EventCursor, EachEventOnceAcrossOverlappingPolls) {
  EventCursor c(1000, 60);
  EXPECT_EQ(c.Start(), 1000u);
  EXPECT_EQ(Poll(c, {{1000, 1}, {1005, 2}}), std::make_pair(std::string("1 2 "), uint64_t{1000}));
  // The same second as the newest, listed later; then the overlap again.
  EXPECT_EQ(Poll(c, {{1000, 1}, {1005, 2}, {1005, 3}}),
            std::make_pair(std::string("3 "), uint64_t{1000}));
  EXPECT_EQ(Poll(c, {{1005, 2}, {1005, 3}, {1100, 4}}),
            std::make_pair(std::string("4 "), uint64_t{1040}));
  // The daemon's clock stepped back ten seconds: the event still comes, once.
  EXPECT_EQ(Poll(c, {{1090, 5}, {1100, 4}}), std::make_pair(std::string("5 "), uint64_t{1040}));
  EXPECT_EQ(Poll(c, {{1090, 5}, {1100, 4}}), std::make_pair(std::string(""), uint64_t{1040}));
  // Older than the stretch: asked for before, not new.
  EXPECT_FALSE(c.Admit(1039, 6));
}

TEST(EventCursor, NothingBeforeTheStartAndNoUnderflow) {
  EventCursor c(0, 60);
  EXPECT_TRUE(c.Admit(5, 1));
  EXPECT_EQ(c.Start(), 0u);
  EXPECT_FALSE(c.Admit(5, 1));
  EventCursor late(500, 60);
  EXPECT_FALSE(late.Admit(499, 1));
  EXPECT_TRUE(late.Admit(500, 1));
  EXPECT_EQ(late.Start(), 500u);
}

}  // namespace
}  // namespace tolvamon
