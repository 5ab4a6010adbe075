// The event log's storage, its undo journal and its file.
#include "event_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "event_file.h"
#include "files.h"
#include "fixture.h"
#include "persistence.h"

namespace sim {
namespace {

std::vector<uint64_t> Ids(const EventLog& log) {
  // Event IDs, oldest first, so one comparison checks both which events are left and their order.
  std::vector<uint64_t> ids;
  for (size_t i = 0; i < log.size(); ++i) ids.push_back(log.IdAt(i));
  return ids;
}

using V = std::vector<uint64_t>;

TEST(EventLog, UndoTakesBackAppendsTrimsAndDeletions) {
  EventLog log(4);
  for (int i = 1; i <= 4; ++i) log.Append(100 * i, tvapi::EVS_INFO, kEvDetail, {{"detail", "x"}});

  // Two appends to a full log of four push out 1 and 2, so the undo has to bring dropped events
  // back as well as remove the new ones and wind next_id back to 5.
  log.BeginUndo();
  log.Append(500, tvapi::EVS_INFO, kEvDetail, {});
  log.Append(600, tvapi::EVS_WARN, kEvDetail, {});
  EXPECT_EQ(Ids(log), (V{3, 4, 5, 6}));  // the capacity drops the oldest
  log.Undo();
  EXPECT_EQ(Ids(log), (V{1, 2, 3, 4}));
  EXPECT_EQ(log.next_id(), 5u);
  EXPECT_EQ(log.At(0).event_keys().at("detail"), "x");

  const uint64_t gen = log.generation();
  log.BeginUndo();
  log.Append(500, tvapi::EVS_INFO, kEvDetail, {});
  size_t dropped = 0;
  // An epoch of 0 sets no date limit and 1 keeps the newest event, so 2, 3, 4, 5 shrinks to 5.
  ASSERT_TRUE(log.Delete(0, 1, &dropped).ok());
  EXPECT_EQ(dropped, 3u);  // 1 was dropped by the capacity already
  log.Append(600, tvapi::EVS_INFO, kEvDetail, {});
  EXPECT_EQ(Ids(log), (V{5, 6}));
  EXPECT_NE(log.generation(), gen);
  log.Undo();
  EXPECT_EQ(Ids(log), (V{1, 2, 3, 4}));
  EXPECT_EQ(log.next_id(), 5u);
  EXPECT_NE(log.generation(), gen);  // the file may hold the deletion: it is rewritten
  EXPECT_EQ(log.At(3).epoch(), 400u);
}

TEST(EventLog, ManyAppendsPastTheCapacityKeepTheNewest) {
  EventLog log(3000);
  // Five rounds of 2000 append IDs 1 to 10000, each with an epoch equal to its ID, so the last
  // 3000 are 7001 to 10000.
  for (int round = 0; round < 5; ++round) {
    log.BeginUndo();  // where the bytes of dropped events are given back
    for (int i = 0; i < 2000; ++i)
      log.Append(static_cast<uint64_t>(round * 2000 + i + 1), tvapi::EVS_INFO, kEvDetail, {});
  }
  ASSERT_EQ(log.size(), 3000u);
  EXPECT_EQ(log.IdAt(0), 7001u);
  EXPECT_EQ(log.At(2999).epoch(), 10000u);
  tvapi::EventListRequest req;
  req.set_starttime(9999);
  tvapi::EventListReply rep;
  log.List(req, &rep);
  ASSERT_EQ(rep.event_list_size(), 2);
  EXPECT_EQ(rep.event_list(1).id(), 10000u);
  // Two of 3000 events should take 2/3000 of the bytes; multiplying across avoids a rounded
  // division. This needs events of equal size, which numbers from 7001 to 10000 give, as a
  // protobuf varint holds 128 to 16383 in two bytes.
  EXPECT_EQ(log.EncodedFrom(9999).size() * 3000, log.encoded_size() * 2);
}

// A log with `n` events and the file holding it, written as the daemon writes it: a checkpoint,
// then one appended frame per later event.
std::string FileOf(EventLog* log, int checkpointed, int appended) {
  for (int i = 0; i < checkpointed; ++i)
    log->Append(1000 + i, tvapi::EVS_INFO, kEvPdCreated, {{"pd_id", std::to_string(i)}});
  std::string file = EncodeEventFile(*log);
  for (int i = 0; i < appended; ++i) {
    // Read before the append, next_id is the ID the new event will get, so EncodedFrom yields just
    // that event. The frame then records next_id as it is after the append.
    uint64_t from = log->next_id();
    log->Append(2000 + i, tvapi::EVS_WARN, kEvPdMarked, {{"marker", "bad"}});
    file += EncodeEventFrame(log->EncodedFrom(from), log->next_id());
  }
  return file;
}

TEST(EventFile, AFrameCutShortReadsAsTheLogBeforeIt) {
  EventLog written;
  std::string file = FileOf(&written, 3, 2);
  EventLog before;
  std::string shorter = FileOf(&before, 3, 1);
  // The same arguments must give the same bytes: shorter is then a prefix of file, and n walks
  // through each cut inside the last frame plus both of its ends.
  for (size_t n = shorter.size(); n <= file.size(); ++n) {
    EventLog back;
    EventFileReading r = DecodeEventFile(std::string_view(file).substr(0, n), &back);
    ASSERT_TRUE(r.ok) << n;
    // A cut exactly between frames looks like a finished file, so only the cuts inside the frame
    // are unclean. They still give ok, since the whole frames before them are usable.
    EXPECT_EQ(r.clean_end, n == shorter.size() || n == file.size()) << n;
    EXPECT_EQ(Ids(back), n == file.size() ? Ids(written) : Ids(before)) << n;
    // valid_size ends at the last whole frame, so it jumps from shorter.size() to file.size()
    // instead of following n.
    EXPECT_EQ(r.valid_size, n == file.size() ? file.size() : shorter.size());
  }
}

TEST(EventFile, DamageStopsTheReadingAtTheDamagedFrame) {
  EventLog written;
  std::string file = FileOf(&written, 2, 3);
  EventLog first_only;
  std::string one = FileOf(&first_only, 2, 1);
  std::string damaged = file;
  // one ends where the second appended frame starts. Flipping a bit leaves the file's length as it
  // was, so only the contents can give the damage away.
  damaged[one.size() + 12] ^= 0x40;  // inside the second appended frame
  EventLog back;
  EventFileReading r = DecodeEventFile(damaged, &back);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.clean_end);
  // The third appended frame is intact but is not read either: IDs 1 to 3 come back, and 5 is not
  // taken without 4.
  EXPECT_EQ(Ids(back), Ids(first_only));
  EXPECT_EQ(back.next_id(), first_only.next_id());
}

TEST(EventFile, TheEarlierFormatIsStillRead) {
  tvapi::EventListReply old;
  tvapi::EventInfo* e = old.add_event_list();
  e->set_id(4);
  e->set_epoch(123);
  tvapi::EventInfo* marker = old.add_event_list();  // the next ID, kept after deletions
  marker->set_id(9);
  EventLog back;
  EventFileReading r = DecodeEventFile(old.SerializeAsString(), &back);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.legacy);
  EXPECT_EQ(Ids(back), (V{4}));
  EXPECT_EQ(back.next_id(), 9u);
  // Bytes that fit neither format fail outright, unlike a torn tail, which still gives ok.
  EXPECT_FALSE(DecodeEventFile("\xff\xff", &back).ok);
}

class EventStoreTest : public testing::ModelTest {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/event-store-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Conf() const { return dir_ + "/conf/tolva.conf"; }
  std::string Events() const { return dir_ + "/events.pb"; }
  std::string FileBytes() const {
    std::string b;
    ReadFile(Events(), &b);
    return b;
  }
  // Loads the saved files into a separate model and store, as a restart would. Neither model_ nor
  // the store under test is touched, so it can be called between saves.
  std::vector<uint64_t> Reloaded() {
    ManualClock clock(clock_.Now());
    Model m(Drives(), &clock);
    Store s(Conf(), Events());
    bool found = false;
    EXPECT_EQ(s.Load(&m, &found), "");
    return Ids(m.events());
  }
  // Adds events to the model only; they reach the file at the next Store::Save.
  void Emit(int n) {
    for (int i = 0; i < n; ++i) model_.Emit(tvapi::EVS_INFO, kEvDetail, {{"detail", "e"}});
  }
  std::string dir_;
};

TEST_F(EventStoreTest, SavesAppendAndADeletionRewrites) {
  Store store(Conf(), Events());
  bool found = false;
  // Loading comes before the first save even though there are no files yet. An empty string means
  // success, as it does for Save.
  ASSERT_EQ(store.Load(&model_, &found), "");
  Emit(3);
  ASSERT_EQ(store.Save(&model_), "");
  const std::string first = FileBytes();
  Emit(2);
  ASSERT_EQ(store.Save(&model_), "");
  const std::string second = FileBytes();
  EXPECT_GT(second.size(), first.size());
  EXPECT_EQ(second.substr(0, first.size()), first) << "a save rewrote what was there";
  EXPECT_EQ(Reloaded(), Ids(model_.events()));

  tvapi::EventDeleteRequest del;
  del.set_entries(1);
  tvapi::Void v;
  ASSERT_TRUE(model_.EventDelete(del, &v).ok());
  ASSERT_EQ(store.Save(&model_), "");
  EXPECT_EQ(FileBytes().substr(0, 8), "TVEVLOG1");
  // The file shrinks, which a save that only appends could not do.
  EXPECT_LT(FileBytes().size(), second.size());
  EXPECT_EQ(Reloaded(), Ids(model_.events()));
  EXPECT_EQ(Reloaded().size(), 2u);  // the one kept and the note of the deletion
}

TEST_F(EventStoreTest, AChangeThatCannotBeSavedLeavesTheFileAsItWas) {
  Store store(Conf(), Events());
  bool found = false;
  ASSERT_EQ(store.Load(&model_, &found), "");
  Emit(2);
  ASSERT_EQ(store.Save(&model_), "");
  const std::string saved = FileBytes();
  const std::vector<uint64_t> ids = Ids(model_.events());

  // The configuration file cannot be replaced: the events appended on the way are cut again.
  std::filesystem::remove(Conf());
  // A directory at the configuration file's path makes saves fail until it is removed below,
  // because a file cannot be renamed over a directory.
  std::filesystem::create_directories(Conf());
  // The order matters: the snapshot is taken before the change, and the model is rolled back
  // before Revert, which brings the file into line with the log it is given.
  Model::Snapshot snap = model_.TakeSnapshot();
  Emit(2);
  EXPECT_NE(store.Save(&model_), "");
  model_.Rollback(std::move(snap));
  store.Revert(model_);
  EXPECT_EQ(FileBytes(), saved);
  EXPECT_EQ(Ids(model_.events()), ids);

  // A deletion whose save fails: the rewritten file is put back as the log is again.
  snap = model_.TakeSnapshot();
  tvapi::EventDeleteRequest del;
  // Zero keeps none of the old events, so a file left as rewritten would not reload as ids.
  del.set_entries(0);
  tvapi::Void v;
  ASSERT_TRUE(model_.EventDelete(del, &v).ok());
  EXPECT_NE(store.Save(&model_), "");
  model_.Rollback(std::move(snap));
  store.Revert(model_);
  // Takes the empty directory away so that saves can succeed again; the store must then carry on
  // correctly after two failed saves.
  std::filesystem::remove(Conf());
  EXPECT_EQ(Reloaded(), ids);
  Emit(1);
  ASSERT_EQ(store.Save(&model_), "");
  EXPECT_EQ(Reloaded(), Ids(model_.events()));
}

// A save cut off by kill -9 or a power loss leaves a frame cut short: the next start reads the
// log as it was before that save, and its first save writes the file afresh.
TEST_F(EventStoreTest, ATornAppendIsIgnoredAndThenReplaced) {
  {
    Store store(Conf(), Events());
    bool found = false;
    ASSERT_EQ(store.Load(&model_, &found), "");
    Emit(3);
    ASSERT_EQ(store.Save(&model_), "");
  }
  const std::string saved = FileBytes();
  const std::vector<uint64_t> before = Ids(model_.events());
  {
    Store store(Conf(), Events());
    bool found = false;
    ManualClock clock(clock_.Now());
    Model m(Drives(), &clock);
    ASSERT_EQ(store.Load(&m, &found), "");
    m.Emit(tvapi::EVS_INFO, kEvDetail, {{"detail", "lost"}});
    ASSERT_EQ(store.Save(&m), "");
  }
  std::string torn = FileBytes();
  // The 5 bytes cut off must all belong to the new frame, or the cut would reach events saved
  // earlier.
  ASSERT_GT(torn.size(), saved.size() + 5);
  ASSERT_EQ(truncate(Events().c_str(), static_cast<off_t>(torn.size() - 5)), 0);

  ManualClock clock(clock_.Now());
  Model m(Drives(), &clock);
  Store store(Conf(), Events());
  bool found = false;
  ASSERT_EQ(store.Load(&m, &found), "");
  EXPECT_EQ(Ids(m.events()), before);
  m.Emit(tvapi::EVS_INFO, kEvDetail, {{"detail", "next"}});
  ASSERT_EQ(store.Save(&m), "");
  // Decoding the file directly shows that the torn bytes are gone. Had the new frame been put
  // after them, reading would stop before it.
  EventLog back;
  EventFileReading r = DecodeEventFile(FileBytes(), &back);
  EXPECT_TRUE(r.clean_end);
  EXPECT_EQ(Ids(back), Ids(m.events()));
}

}  // namespace
}  // namespace sim
