#include "tvapi/event_reply.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tvapi {
namespace {

enum WireType : uint32_t {
  kVarint = 0,
  kFixed64 = 1,
  kLength = 2,
  kGroupStart = 3,
  kGroupEnd = 4,
  kFixed32 = 5
};

constexpr uint32_t kMaxFieldNumber = (1u << 29) - 1;
constexpr int kMaxGroupDepth = 100;

// Bytes in one piece.
class FlatSource {
 public:
  explicit FlatSource(std::string_view bytes) : bytes_(bytes) {}
  bool Get(uint8_t* b) {
    if (pos_ == bytes_.size()) return false;
    *b = static_cast<uint8_t>(bytes_[pos_++]);
    return true;
  }
  uint64_t Remaining() const { return bytes_.size() - pos_; }
  uint64_t Pos() const { return pos_; }
  void Advance(uint64_t n) { pos_ += static_cast<size_t>(n); }  // n <= Remaining()
  std::string_view Take(uint64_t n) {
    std::string_view v = bytes_.substr(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return v;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

// Bytes in several pieces.
class PieceSource {
 public:
  explicit PieceSource(const Segments& s) : s_(s) {}
  bool Get(uint8_t* b) {
    const auto& pieces = s_.pieces();
    while (piece_ < pieces.size() && off_ == pieces[piece_].size()) {
      ++piece_;
      off_ = 0;
    }
    if (piece_ == pieces.size()) return false;
    *b = static_cast<uint8_t>(pieces[piece_][off_++]);
    ++pos_;
    return true;
  }
  uint64_t Remaining() const { return s_.size() - pos_; }
  uint64_t Pos() const { return pos_; }
  void Advance(uint64_t n) {  // n <= Remaining()
    pos_ += n;
    const auto& pieces = s_.pieces();
    while (n > 0) {
      uint64_t here = pieces[piece_].size() - off_;
      if (n < here) {
        off_ += static_cast<size_t>(n);
        return;
      }
      n -= here;
      ++piece_;
      off_ = 0;
    }
  }

 private:
  const Segments& s_;
  size_t piece_ = 0, off_ = 0;
  uint64_t pos_ = 0;
};

// Reads encoded fields from a source. Every read checks its bounds; a false return means the
// bytes are not well formed.
template <class Source>
class Wire {
 public:
  explicit Wire(Source src) : src_(std::move(src)) {}

  bool done() const { return src_.Remaining() == 0; }
  Source& source() { return src_; }

  // A varint of at most five bytes, cut to 32 bits.
  bool Short(uint32_t* v) {
    uint32_t result = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b = 0;
      if (!src_.Get(&b)) return false;
      result |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        *v = result;
        return true;
      }
    }
    return false;
  }

  bool Varint(uint64_t* v) {
    uint64_t result = 0;
    for (int shift = 0; shift < 70; shift += 7) {
      uint8_t b = 0;
      if (!src_.Get(&b)) return false;
      if (shift < 64) result |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        *v = result;
        return true;
      }
    }
    return false;  // more than ten bytes
  }

  // A tag: at most five bytes, of which the low 32 bits count (as the generated code reads it).
  bool Tag(uint32_t* field, uint32_t* wire) {
    uint32_t tag = 0;
    if (!Short(&tag)) return false;
    *field = tag >> 3;
    *wire = tag & 7;
    return *field != 0 && *field <= kMaxFieldNumber;
  }

  // The length of a length-delimited value: at most five bytes, below 2 GiB, and within the bytes.
  bool Length(uint64_t* len) {
    uint32_t v = 0;
    if (!Short(&v) || v > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
    *len = v;
    return *len <= src_.Remaining();
  }

  bool Advance(uint64_t n) {
    if (src_.Remaining() < n) return false;
    src_.Advance(n);
    return true;
  }

  // Skips the value of a field with wire type `wire` (a whole group for a group start).
  bool Skip(uint32_t field, uint32_t wire, int depth = 0) {
    uint64_t v = 0;
    switch (wire) {
      case kVarint:
        return Varint(&v);
      case kFixed64:
        return Advance(8);
      case kLength:
        return Length(&v) && Advance(v);
      case kFixed32:
        return Advance(4);
      case kGroupStart: {
        if (depth >= kMaxGroupDepth) return false;
        for (;;) {
          uint32_t f = 0, w = 0;
          if (!Tag(&f, &w)) return false;
          if (w == kGroupEnd) return f == field;
          if (!Skip(f, w, depth + 1)) return false;
        }
      }
      default:
        return false;  // an end without a start, or wire types 6 and 7
    }
  }

 private:
  Source src_;
};

using FlatWire = Wire<FlatSource>;

// Walks the fields of an encoded EventInfo. `on_scalar(field, value)` receives the varint fields
// 1 to 5, `on_key(name, value)` each named value; returns false when the bytes are malformed.
template <class OnScalar, class OnKey>
bool WalkEvent(std::string_view bytes, OnScalar&& on_scalar, OnKey&& on_key) {
  FlatWire w{FlatSource(bytes)};
  while (!w.done()) {
    uint32_t field = 0, wire = 0;
    if (!w.Tag(&field, &wire)) return false;
    if (field >= 1 && field <= 5 && wire == kVarint) {
      uint64_t v = 0;
      if (!w.Varint(&v)) return false;
      on_scalar(field, v);
    } else if (field == 6 && wire == kLength) {
      uint64_t len = 0;
      if (!w.Length(&len)) return false;
      FlatWire e{FlatSource(w.source().Take(len))};
      std::string_view key, value;
      while (!e.done()) {
        uint32_t f = 0, ew = 0;
        if (!e.Tag(&f, &ew)) return false;
        if ((f == 1 || f == 2) && ew == kLength) {
          uint64_t n = 0;
          if (!e.Length(&n)) return false;
          (f == 1 ? key : value) = e.source().Take(n);
        } else if (!e.Skip(f, ew)) {
          return false;
        }
      }
      on_key(key, value);
    } else if (!w.Skip(field, wire)) {
      return false;
    }
  }
  return true;
}

// Walks the top level of a reply: fn(ref) for each event, with its ID, epoch and place. Returns
// false when the bytes are malformed.
template <class Fn>
bool WalkReply(const Segments& reply, Fn&& fn) {
  if (reply.size() > std::numeric_limits<uint32_t>::max()) return false;
  Wire<PieceSource> w{PieceSource(reply)};
  std::string scratch;
  while (!w.done()) {
    uint32_t field = 0, wire = 0;
    if (!w.Tag(&field, &wire)) return false;
    if (field != 1 || wire != kLength) {
      if (!w.Skip(field, wire)) return false;
      continue;
    }
    uint64_t len = 0;
    if (!w.Length(&len)) return false;
    EventRef ref;
    ref.offset = static_cast<uint32_t>(w.source().Pos());
    ref.size = static_cast<uint32_t>(len);
    w.Advance(len);
    std::string_view ev = reply.Range(ref.offset, ref.size, &scratch);
    bool ok = WalkEvent(
        ev,
        [&](uint32_t f, uint64_t v) {
          if (f == 1) ref.id = v;
          if (f == 2) ref.epoch = v;
        },
        [](std::string_view, std::string_view) {});
    if (!ok) return false;
    fn(ref, ev);
  }
  return true;
}

bool Before(const EventRef& a, const EventRef& b) {
  return a.epoch != b.epoch ? a.epoch < b.epoch : a.id < b.id;
}

}  // namespace

Segments::Segments(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {
  uint64_t at = 0;
  for (std::string_view p : pieces_) {
    starts_.push_back(at);
    at += p.size();
  }
  starts_.push_back(at);
}

std::string_view Segments::Range(uint64_t offset, uint32_t size, std::string* scratch) const {
  if (pieces_.empty()) return {};
  // The last piece that starts at or before the offset (empty pieces start where the next does).
  size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end() - 1, offset) -
                                 starts_.begin());
  i = i > 0 ? i - 1 : 0;
  uint64_t off = offset - starts_[i];
  if (off + size <= pieces_[i].size()) return pieces_[i].substr(static_cast<size_t>(off), size);
  scratch->clear();
  while (scratch->size() < size && i < pieces_.size()) {
    std::string_view p = pieces_[i++].substr(static_cast<size_t>(off));
    off = 0;
    scratch->append(p.substr(0, size - scratch->size()));
  }
  return *scratch;
}

EventView::EventView(std::string_view bytes) : bytes_(bytes) {
  WalkEvent(
      bytes,
      [&](uint32_t field, uint64_t v) {
        switch (field) {
          case 1:
            id_ = v;
            break;
          case 2:
            epoch_ = v;
            break;
          case 3:
            // An enumeration travels as a 32-bit signed number.
            severity_ = static_cast<int32_t>(static_cast<uint32_t>(v));
            break;
          case 4:
            message_version_ = v;
            break;
          default:
            event_type_ = v;
        }
      },
      [](std::string_view, std::string_view) {});
}

std::optional<std::string_view> EventView::Key(std::string_view name) const {
  std::optional<std::string_view> found;
  WalkEvent(
      bytes_, [](uint32_t, uint64_t) {},
      [&](std::string_view key, std::string_view value) {
        if (key == name) found = value;
      });
  return found;
}

bool ScanEventList(const Segments& reply, size_t* count, bool* sorted) {
  size_t n = 0;
  bool in_order = true;
  EventRef last;
  bool ok = WalkReply(reply, [&](const EventRef& ref, std::string_view) {
    if (n > 0 && Before(ref, last)) in_order = false;
    last = ref;
    ++n;
  });
  *count = n;
  *sorted = in_order;
  return ok;
}

void ForEachEvent(const Segments& reply, const std::function<void(std::string_view)>& fn) {
  WalkReply(reply, [&](const EventRef&, std::string_view ev) { fn(ev); });
}

std::vector<EventRef> IndexEventList(const Segments& reply) {
  size_t count = 0;
  bool sorted = false;
  std::vector<EventRef> refs;
  if (!ScanEventList(reply, &count, &sorted)) return refs;
  refs.reserve(count);
  WalkReply(reply, [&](const EventRef& ref, std::string_view) { refs.push_back(ref); });
  return refs;
}

}  // namespace tvapi
