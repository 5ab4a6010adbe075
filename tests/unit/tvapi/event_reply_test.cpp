#include "tvapi/event_reply.h"

#include <gtest/gtest.h>

#include <map>

#include "tolvaapi.pb.h"

namespace tvapi {
namespace {

EventInfo Event(uint64_t id, uint64_t epoch, EventSeverity sev, uint64_t type,
                std::map<std::string, std::string> keys = {}) {
  EventInfo ev;
  ev.set_id(id);
  ev.set_epoch(epoch);
  ev.set_severity(sev);
  ev.set_event_type(type);
  ev.set_message_version(1 + id % 2);
  for (const auto& [k, v] : keys) (*ev.mutable_event_keys())[k] = v;
  return ev;
}

std::string Reply(const std::vector<EventInfo>& events) {
  EventListReply rep;
  for (const auto& ev : events) *rep.add_event_list() = ev;
  return rep.SerializeAsString();
}

// The reply cut into pieces at the given offsets.
Segments Split(const std::string& bytes, std::vector<size_t> cuts) {
  std::vector<std::string_view> pieces;
  size_t at = 0;
  cuts.push_back(bytes.size());
  for (size_t cut : cuts) {
    pieces.push_back(std::string_view(bytes).substr(at, cut - at));
    at = cut;
  }
  return Segments(std::move(pieces));
}

struct Seen {
  uint64_t id, epoch, version, type;
  int32_t severity;
  std::optional<std::string> pd, detail;
};

std::optional<std::string> Copy(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

std::vector<Seen> Read(const Segments& s) {
  std::vector<Seen> out;
  ForEachEvent(s, [&](std::string_view bytes) {
    EventView v(bytes);
    // The bytes are only valid during the call: keep copies of what the test compares.
    out.push_back(Seen{v.id(), v.epoch(), v.message_version(), v.event_type(), v.severity(),
                       Copy(v.Key("pd_id")), Copy(v.Key("detail"))});
  });
  return out;
}

TEST(EventReply, ReadsEveryFieldWhereverThePiecesBreak) {
  const std::string bytes =
      Reply({Event(1, 100, EVS_INFO, 12, {{"pd_id", "3"}, {"new_state", "OFFLINE"}}),
             Event(2, 100, EVS_WARN, 0, {{"detail", "a ${b} c"}}),
             Event(3, 250, static_cast<EventSeverity>(77), 40)});
  for (size_t a = 0; a <= bytes.size(); ++a) {
    for (size_t b = a; b <= bytes.size(); b += 7) {
      Segments s = Split(bytes, {a, b});
      size_t count = 0;
      bool sorted = false;
      ASSERT_TRUE(ScanEventList(s, &count, &sorted)) << a << "," << b;
      EXPECT_EQ(count, 3u);
      EXPECT_TRUE(sorted);
      std::vector<Seen> seen = Read(s);
      ASSERT_EQ(seen.size(), 3u);
      EXPECT_EQ(seen[0].pd, "3");
      EXPECT_EQ(seen[0].severity, EVS_INFO);
      EXPECT_EQ(seen[0].version, 2u);
      EXPECT_EQ(seen[1].detail, "a ${b} c");
      EXPECT_EQ(seen[1].pd, std::nullopt);
      EXPECT_EQ(seen[2].severity, 77);
      EXPECT_EQ(seen[2].epoch, 250u);
      EXPECT_EQ(seen[2].type, 40u);
    }
  }
}

TEST(EventReply, OrderAndIndex) {
  const std::string bytes =
      Reply({Event(5, 300, EVS_INFO, 1), Event(4, 300, EVS_INFO, 1), Event(9, 100, EVS_INFO, 1)});
  Segments s = Split(bytes, {});
  size_t count = 0;
  bool sorted = true;
  ASSERT_TRUE(ScanEventList(s, &count, &sorted));
  EXPECT_FALSE(sorted);
  std::vector<EventRef> refs = IndexEventList(s);
  ASSERT_EQ(refs.size(), 3u);
  EXPECT_EQ(refs[1].id, 4u);
  EXPECT_EQ(refs[2].epoch, 100u);
  std::string scratch;
  EXPECT_EQ(EventView(s.Range(refs[2].offset, refs[2].size, &scratch)).id(), 9u);
  // Equal epoch and ID in a row still count as in order.
  ASSERT_TRUE(ScanEventList(Split(Reply({Event(1, 5, EVS_INFO, 1), Event(1, 5, EVS_INFO, 2)}), {}),
                            &count, &sorted));
  EXPECT_TRUE(sorted);
  ASSERT_TRUE(ScanEventList(Split("", {}), &count, &sorted));
  EXPECT_EQ(count, 0u);
}

// Fields the schema does not name are skipped, later values win, as the generated code does.
TEST(EventReply, FollowsTheEncodingRules) {
  std::string ev = Event(7, 42, EVS_FATAL, 3, {{"k", "first"}}).SerializeAsString();
  ev += std::string("\x32\x0a\x0a\x01k\x12\x05later", 12);  // event_keys again: k = later
  ev += std::string("\x10\x2b", 2);                         // epoch again: 43
  ev += std::string("\xf8\x01\x05", 3);                     // field 31, a varint
  ev += std::string("\x3b\x08\x01\x3c", 4);                 // field 7 as a group
  ev += std::string("\x0a\x01x", 3);                        // id with the wrong wire type
  std::string reply = "\x0a" + std::string(1, static_cast<char>(ev.size())) + ev;
  reply += std::string("\x10\x01", 2);  // an unknown top-level field
  EventListReply parsed;
  ASSERT_TRUE(parsed.ParseFromString(reply));
  Segments s = Split(reply, {5});
  size_t count = 0;
  bool sorted = false;
  ASSERT_TRUE(ScanEventList(s, &count, &sorted));
  ASSERT_EQ(count, 1u);
  ForEachEvent(s, [&](std::string_view bytes) {
    EventView v(bytes);
    EXPECT_EQ(v.id(), parsed.event_list(0).id());
    EXPECT_EQ(v.epoch(), 43u);
    EXPECT_EQ(v.Key("k"), parsed.event_list(0).event_keys().at("k"));
    EXPECT_EQ(v.Key("k"), "later");
  });
}

// Texts are taken as they arrive, even where they are not UTF-8 (the generated code would refuse
// the whole reply for one such value).
TEST(EventReply, TextsThatAreNotUtf8AreReadAsTheyAre) {
  const std::string value("bad \xff\xfe end", 12);
  std::string entry =
      "\x0a\x06"
      "detail"
      "\x12" +
      std::string(1, static_cast<char>(value.size())) + value;
  std::string ev = std::string("\x08\x01\x10\x02", 4) + "\x32" +
                   std::string(1, static_cast<char>(entry.size())) + entry;
  std::string reply = "\x0a" + std::string(1, static_cast<char>(ev.size())) + ev;
  Segments s = Split(reply, {7});
  size_t count = 0;
  bool sorted = false;
  ASSERT_TRUE(ScanEventList(s, &count, &sorted));
  std::vector<Seen> seen = Read(s);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].detail, value);
}

// Tags and lengths are read as the generated code reads them: at most five bytes, a tag cut to
// 32 bits.
TEST(EventReply, OddEncodingsAgreeWithTheGeneratedCode) {
  const std::string event = Event(2, 200, EVS_WARN, 12).SerializeAsString();
  const std::string cases[] = {
      std::string("\xb8\xb7\xb7\xbb\x48\x01", 6),      // a five-byte tag with bits beyond 32
      std::string("\x88\x80\x80\x80\x80\x00\x01", 7),  // a six-byte tag
      std::string("\x8a\x80\x80\x80\x00", 5) + std::string(1, static_cast<char>(event.size())) +
          event,                                   // field 1 with a five-byte tag
      std::string("\x0a\x80\x80\x80\x80\x00", 6),  // a six-byte length
      std::string("\x0a\x80\x80\x80\x80\x08", 6),  // a length of 2 GiB
      std::string("\x12\x80\x80\x80\x00", 5),      // a five-byte length of 0
      std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11),  // ten-byte varint
  };
  for (const std::string& c : cases) {
    EventListReply parsed;
    size_t count = 0;
    bool sorted = false;
    EXPECT_EQ(ScanEventList(Split(c, {2}), &count, &sorted), parsed.ParseFromString(c))
        << testing::PrintToString(c);
    if (parsed.ParseFromString(c)) {
      EXPECT_EQ(count, static_cast<size_t>(parsed.event_list_size()));
    }
  }
}

// Every cut-short reply is refused exactly when the generated code refuses it.
TEST(EventReply, MalformedRepliesAreRefusedLikeTheGeneratedCode) {
  const std::string bytes =
      Reply({Event(1, 100, EVS_INFO, 12, {{"pd_id", "3"}, {"detail", std::string(200, 'x')}}),
             Event(300, 1700000000, EVS_WARN, 0)});
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::string prefix = bytes.substr(0, n);
    EventListReply parsed;
    size_t count = 0;
    bool sorted = false;
    EXPECT_EQ(ScanEventList(Split(prefix, {n / 2}), &count, &sorted),
              parsed.ParseFromString(prefix))
        << "first " << n << " bytes";
  }
  const std::string bad[] = {
      std::string("\x0a\x05\x08", 3),      // length beyond the end
      std::string("\x00", 1),              // tag 0
      std::string("\x0f", 1),              // wire type 7
      std::string("\x0c", 1),              // a group end without its start
      std::string("\x0a\x02\x32\x05", 4),  // a named value beyond its event
      std::string(11, '\xff'),             // a varint of eleven bytes
      std::string("\x0b\x0a\x00", 3),      // a group that never ends
  };
  for (const std::string& b : bad) {
    size_t count = 0;
    bool sorted = false;
    EventListReply parsed;
    EXPECT_FALSE(parsed.ParseFromString(b));
    EXPECT_FALSE(ScanEventList(Split(b, {1}), &count, &sorted));
  }
}

}  // namespace
}  // namespace tvapi
