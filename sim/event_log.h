// The daemon's event log. Events are kept encoded, one after another in one buffer, each exactly
// as it travels in an EventListReply (field 1, its length, the EventInfo), with a small index
// beside them; a listing copies the matching events once, straight into the reply's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "events.h"
#include "status.h"
#include "tolvaapi.pb.h"

namespace sim {

class EventLog {
 public:
  // Oldest entries beyond this count are dropped.
  static constexpr size_t kCapacity = 250000;

  explicit EventLog(size_t capacity = kCapacity) : capacity_(capacity) {}

  // Appends an event with the next ID; `version` 0 takes the type's current message version.
  // Returns the new event's ID.
  uint64_t Append(uint64_t epoch, tvapi::EventSeverity severity, uint64_t type,
                  const EventKeys& keys, uint64_t version = 0);
  // Appends an event as read back from a file: `element` is one encoded EventListReply element
  // (field 1 with its length). Returns false when it is not a well-formed event.
  bool AppendEncoded(std::string_view element);

  // The encoded EventListReply of the events with starttime <= epoch <= endtime (endtime 0: no
  // upper end) and at least `severity`, in log order.
  std::string ListEncoded(const tvapi::EventListRequest& req) const;
  // The same as a message (tests and tools).
  void List(const tvapi::EventListRequest& req, tvapi::EventListReply* rep) const;
  // Drops events older than `epoch` (when above 0) and all but the newest `entries` (when 0 or
  // more). Returns the number dropped.
  Status Delete(int64_t epoch, int32_t entries, size_t* dropped);
  // Drops every event; the next ID stays.
  void Clear();

  // Starts recording changes, so that Undo can take back everything done from now on.
  void BeginUndo();
  // Takes back the changes since BeginUndo (appended entries, dropped ones, the next ID).
  void Undo();

  size_t size() const { return slots_.size() - head_; }
  bool empty() const { return size() == 0; }
  // The i-th event, oldest first, decoded.
  tvapi::EventInfo At(size_t i) const;
  uint64_t IdAt(size_t i) const { return slots_[head_ + i].id; }
  uint64_t next_id() const { return next_id_; }
  void set_next_id(uint64_t id) { next_id_ = id; }

  // Moves on whenever events are dropped other than by the capacity limit (Delete, Clear, and an
  // Undo that takes a deletion back): a saved copy of the log can then no longer be brought up to
  // date by appending.
  uint64_t generation() const { return generation_; }
  // The encoded elements of the events whose ID is `from_id` or above, oldest first.
  std::string EncodedFrom(uint64_t from_id) const;
  // Bytes of the live events' elements.
  size_t encoded_size() const;

 private:
  struct Slot {
    uint64_t id = 0;
    uint64_t epoch = 0;
    uint64_t offset = 0;  // of the element within data_
    uint32_t size = 0;    // of the whole element
    int32_t severity = 0;
  };

  void PushElement(std::string_view element, uint64_t id, uint64_t epoch, int32_t severity);
  // Forgets the bytes of events dropped by the capacity limit.
  void Reclaim();
  std::string_view Element(const Slot& s) const { return {data_.data() + s.offset, s.size}; }

  size_t capacity_;
  std::string data_;
  std::vector<Slot> slots_;
  size_t head_ = 0;  // slots before it were dropped by the capacity limit
  uint64_t next_id_ = 1;
  uint64_t generation_ = 0;

  // The undo journal: the sizes at BeginUndo (appends only add at the ends, and the capacity limit
  // only moves head_), and a whole copy taken before the first deletion.
  struct Journal {
    bool active = false;
    uint64_t next_id = 1, generation = 0;
    size_t data_size = 0, slots_size = 0, head = 0;
    bool copied = false;
    std::string data;
    std::vector<Slot> slots;
  } journal_;
};

}  // namespace sim
