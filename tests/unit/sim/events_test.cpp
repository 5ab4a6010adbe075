/*
 * Checks the event templates against the localisation JSON, the filters for listing and deleting
 * events, and the rendering of a template into text. The filter tests run tables of cases over
 * small logs whose IDs count up from 1, so the expected results are plain lists of IDs. Deletion
 * is also taken through the event file, since the next ID has to survive encoding and decoding.
 */
#include "events.h"

#include "event_file.h"
#include "event_log.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

namespace sim {
namespace {

TEST(EventsTest, LocalisationFileHasATemplatePerTypeAndVersion) {
  auto j = nlohmann::json::parse(LocalisationJson());
  std::set<uint64_t> codes;
  for (const auto& [name, entry] : j.items()) {
    codes.insert(entry.at("code").get<uint64_t>());
    ASSERT_TRUE(entry.at("severity").is_string()) << name;
    ASSERT_FALSE(entry.at("messages").empty()) << name;
  }
  for (const EventTemplate& t : EventTemplates()) {
    EXPECT_TRUE(codes.count(t.type)) << t.name;
    EXPECT_TRUE(t.messages.count(CurrentVersion(t.type))) << t.name;
  }
  // The set folds equal codes together, so a duplicate shows up as a smaller size; a code without
  // a template would make it larger.
  EXPECT_EQ(codes.size(), EventTemplates().size()) << "two entries share a code";
}

TEST(EventsTest, ListFiltersByWindowAndSeverity) {
  EventLog log;
  log.Append(100, tvapi::EVS_INFO, kEvPdCreated, {});
  log.Append(200, tvapi::EVS_WARN, kEvPdMarked, {});
  log.Append(300, tvapi::EVS_CRITICAL, kEvDgStateChanged, {});
  struct Case {
    uint64_t start, end;
    tvapi::EventSeverity sev;
    std::vector<uint64_t> ids;
  };
  // Both ends of the window are inclusive, an end of 0 leaves it open, and the severity is a
  // minimum. The last case is empty because the event at 200 is only a warning and the critical
  // one at 300 is too late.
  const Case cases[] = {
      {0, 0, tvapi::EVS_ALL, {1, 2, 3}},  {150, 0, tvapi::EVS_ALL, {2, 3}},
      {100, 200, tvapi::EVS_ALL, {1, 2}}, {0, 0, tvapi::EVS_WARN, {2, 3}},
      {0, 0, tvapi::EVS_CRITICAL, {3}},   {0, 250, tvapi::EVS_ERROR, {}},
  };
  for (const Case& c : cases) {
    tvapi::EventListRequest req;
    req.set_starttime(c.start);
    req.set_endtime(c.end);
    req.set_severity(c.sev);
    tvapi::EventListReply rep;
    log.List(req, &rep);
    std::vector<uint64_t> ids;
    for (const auto& ev : rep.event_list()) ids.push_back(ev.id());
    EXPECT_EQ(ids, c.ids) << c.start << "-" << c.end << " sev " << c.sev;
  }
}

TEST(EventsTest, DeleteByDateAndCountAndIdsAreNotReused) {
  struct Case {
    int64_t epoch;
    int32_t entries;
    std::vector<uint64_t> left;
  };
  // The date drops events before it, the count keeps the newest, and -1 sets no count: 300 with 1
  // leaves 3, 4, 5 by date and then 5 by count.
  const Case cases[] = {
      {0, 2, {4, 5}}, {300, -1, {3, 4, 5}}, {300, 1, {5}}, {0, 0, {}}, {0, 10, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    EventLog log;
    for (int i = 1; i <= 5; ++i) log.Append(100 * i, tvapi::EVS_INFO, kEvDetail, {});
    size_t dropped = 0;
    ASSERT_TRUE(log.Delete(c.epoch, c.entries, &dropped).ok());
    std::vector<uint64_t> left;
    for (size_t i = 0; i < log.size(); ++i) left.push_back(log.IdAt(i));
    EXPECT_EQ(left, c.left) << c.epoch << "/" << c.entries;
    EXPECT_EQ(dropped, 5 - c.left.size());
    EventLog copy;
    ASSERT_TRUE(DecodeEventFile(EncodeEventFile(log), &copy).ok);
    EXPECT_EQ(copy.Append(1000, tvapi::EVS_INFO, kEvDetail, {}), 6u);
  }
  EventLog log;
  size_t dropped = 0;
  // With neither a date nor a count the deletion is refused, not taken to mean the whole log.
  EXPECT_EQ(log.Delete(0, -1, &dropped).code, Code::kInvalidArgument);
}

TEST(EventsTest, RenderFillsKnownNamesAndKeepsOthers) {
  tvapi::EventInfo ev;
  ev.set_event_type(kEvPdStateChanged);
  ev.set_message_version(1);
  (*ev.mutable_event_keys())["pd_id"] = "3";
  (*ev.mutable_event_keys())["new_state"] = "OFFLINE";
  EXPECT_EQ(RenderEvent(ev), "PD 3 changed state from ${old_state} to OFFLINE");
}

}  // namespace
}  // namespace sim
