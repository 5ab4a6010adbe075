/*
 * Keeps events as encoded elements end to end in data_, with a slot for each that holds its
 * position and the fields listings filter on, so a listing copies bytes without parsing. Going
 * over capacity only moves head_ forward; the dead front is cut later by Reclaim, which BeginUndo
 * calls. Undo cuts the log back to the sizes noted by BeginUndo, and Delete, which lays the data
 * out anew, first saves a copy for it.
 */
#include "event_log.h"

#include <algorithm>

namespace sim {
namespace {

constexpr char kEventTag = 0x0A;  // EventListReply.event_list, field 1, length-delimited

// Seven bits a byte, low group first, the top bit set on all but the last: 300 becomes AC 02.
void AppendVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

// The EventInfo bytes of an element, or false when `element` is not field 1 with a length that
// covers exactly the rest.
bool ElementBody(std::string_view element, std::string_view* body) {
  if (element.empty() || element[0] != kEventTag) return false;
  uint64_t len = 0;
  size_t i = 1;
  for (int shift = 0; i < element.size() && shift < 64; shift += 7) {
    uint8_t b = static_cast<uint8_t>(element[i++]);
    len |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      // The length must match exactly, so two elements in one string are refused.
      if (len != element.size() - i) return false;
      *body = element.substr(i);
      return true;
    }
  }
  return false;
}

}  // namespace

// The element must be well formed already, since nothing is checked here. The offset is taken
// before the bytes are appended.
void EventLog::PushElement(std::string_view element, uint64_t id, uint64_t epoch,
                           int32_t severity) {
  Slot s;
  s.id = id;
  s.epoch = epoch;
  s.offset = data_.size();
  s.size = static_cast<uint32_t>(element.size());
  s.severity = severity;
  data_.append(element);
  slots_.push_back(s);
  // The evicted event's slot and bytes stay in place, so Undo can bring it back by restoring
  // head_.
  if (size() > capacity_) ++head_;
}

uint64_t EventLog::Append(uint64_t epoch, tvapi::EventSeverity severity, uint64_t type,
                          const EventKeys& keys, uint64_t version) {
  tvapi::EventInfo ev;
  uint64_t id = next_id_++;
  ev.set_id(id);
  ev.set_epoch(epoch);
  ev.set_severity(severity);
  ev.set_event_type(type);
  ev.set_message_version(version ? version : CurrentVersion(type));
  for (const auto& [k, v] : keys) (*ev.mutable_event_keys())[k] = v;
  // The body is serialised first because its length has to be written before it.
  std::string body = ev.SerializeAsString();
  std::string element(1, kEventTag);
  AppendVarint(element, body.size());
  element += body;
  PushElement(element, id, epoch, severity);
  return id;
}

bool EventLog::AppendEncoded(std::string_view element) {
  std::string_view body;
  tvapi::EventInfo ev;
  if (!ElementBody(element, &body) ||
      !ev.ParseFromArray(body.data(), static_cast<int>(body.size())))
    return false;
  PushElement(element, ev.id(), ev.epoch(), ev.severity());
  // Reading back event 41 makes the next ID at least 42, and an older event never lowers it.
  next_id_ = std::max(next_id_, ev.id() + 1);
  return true;
}

std::string EventLog::ListEncoded(const tvapi::EventListRequest& req) const {
  // Both time limits are inclusive, an end time of 0 means no upper limit, and the severity is a
  // minimum.
  auto wanted = [&](const Slot& s) {
    return s.epoch >= req.starttime() && (req.endtime() == 0 || s.epoch <= req.endtime()) &&
           (req.severity() == tvapi::EVS_ALL || s.severity >= req.severity());
  };
  // The first pass adds up the sizes so that the second fills a single allocation.
  size_t bytes = 0;
  for (size_t i = head_; i < slots_.size(); ++i) {
    if (wanted(slots_[i])) bytes += slots_[i].size;
  }
  std::string out;
  out.reserve(bytes);
  for (size_t i = head_; i < slots_.size(); ++i) {
    if (wanted(slots_[i])) out.append(Element(slots_[i]));
  }
  return out;
}

// Elements of a repeated field set end to end are themselves a valid encoded message, so the
// listing parses as a reply.
void EventLog::List(const tvapi::EventListRequest& req, tvapi::EventListReply* rep) const {
  rep->ParseFromString(ListEncoded(req));
}

// The date applies first, then the count. With epochs 10, 20, 30 and 40, a date of 20 and 2
// entries, the date leaves 20, 30 and 40 and the count leaves 30 and 40, so two are dropped. An
// entries value of 0 deletes everything.
Status EventLog::Delete(int64_t epoch, int32_t entries, size_t* dropped) {
  if (epoch <= 0 && entries < 0) {
    return InvalidArgument("nothing to delete: give a date or a number of entries to keep");
  }
  // Only the first deletion after BeginUndo copies, since a later one would save a log that is
  // already changed.
  if (journal_.active && !journal_.copied) {
    journal_.copied = true;
    journal_.data = data_;
    journal_.slots = slots_;
  }
  // These point into slots_, which must stay untouched until the new slots are built.
  std::vector<const Slot*> keep;
  keep.reserve(size());
  for (size_t i = head_; i < slots_.size(); ++i) {
    if (epoch > 0 && slots_[i].epoch < static_cast<uint64_t>(epoch)) continue;
    keep.push_back(&slots_[i]);
  }
  if (entries >= 0 && keep.size() > static_cast<size_t>(entries)) {
    keep.erase(keep.begin(), keep.end() - entries);
  }
  *dropped = size() - keep.size();
  std::string data;
  std::vector<Slot> slots;
  slots.reserve(keep.size());
  for (const Slot* s : keep) {
    Slot n = *s;
    n.offset = data.size();
    data.append(Element(*s));
    slots.push_back(n);
  }
  data_ = std::move(data);
  slots_ = std::move(slots);
  head_ = 0;
  // Goes up even when no event was dropped.
  ++generation_;
  return Status::Ok();
}

void EventLog::Clear() {
  data_.clear();
  slots_.clear();
  head_ = 0;
  ++generation_;
}

void EventLog::Reclaim() {
  // Waits until at least 1024 slots are dead and they make up half of all: 1024 of 2048 are cut,
  // 1024 of 2049 are not. A cut thus never moves more slots than it frees.
  if (head_ < 1024 || head_ * 2 < slots_.size()) return;
  uint64_t cut = head_ < slots_.size() ? slots_[head_].offset : data_.size();
  data_.erase(0, cut);
  slots_.erase(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(head_));
  for (Slot& s : slots_) s.offset -= cut;
  head_ = 0;
}

void EventLog::BeginUndo() {
  // The last journal is over, so its positions need not hold any longer.
  journal_ = Journal{};
  // Has to come before the positions are noted, because it shifts offsets and resets head_.
  Reclaim();
  journal_.active = true;
  journal_.next_id = next_id_;
  journal_.generation = generation_;
  journal_.data_size = data_.size();
  journal_.slots_size = slots_.size();
  journal_.head = head_;
}

void EventLog::Undo() {
  if (!journal_.active) return;
  if (journal_.copied) {
    // The copy holds the log as it was before the deletion, laid out as at BeginUndo plus what
    // was appended until then; that tail is cut below.
    data_ = std::move(journal_.data);
    slots_ = std::move(journal_.slots);
  }
  data_.resize(journal_.data_size);
  slots_.resize(journal_.slots_size);
  head_ = journal_.head;
  next_id_ = journal_.next_id;
  // After a deletion the number ends one above its value at BeginUndo, so whoever remembered that
  // value sees a change; without one it is simply restored.
  generation_ = journal_.generation + (journal_.copied ? 1 : 0);
  journal_ = Journal{};
}

// Counts from the oldest live event; i must be below size().
tvapi::EventInfo EventLog::At(size_t i) const {
  std::string_view body;
  tvapi::EventInfo ev;
  if (ElementBody(Element(slots_[head_ + i]), &body))
    ev.ParseFromArray(body.data(), static_cast<int>(body.size()));
  return ev;
}

// An ID of 0 yields the whole live log.
std::string EventLog::EncodedFrom(uint64_t from_id) const {
  // IDs grow along the log, so the wanted events are a tail of it.
  size_t i = slots_.size();
  while (i > head_ && slots_[i - 1].id >= from_id) --i;
  if (i == slots_.size()) return "";
  return data_.substr(slots_[i].offset);
}

// Leaves out the dead bytes before head_.
size_t EventLog::encoded_size() const {
  return head_ < slots_.size() ? data_.size() - slots_[head_].offset : 0;
}

}  // namespace sim
