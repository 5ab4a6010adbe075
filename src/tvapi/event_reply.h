// The events of an encoded EventListReply, read where they lie in the reply's bytes: a large
// event log is listed without building a message object per event and per named value, and
// without joining the pieces in which the reply arrived.
//
// Why a reader of its own beside protobuf's: `list event` over 100,000 events (a 6.1 MB reply;
// bench/events.sh, 10 runs, medians, on the 2-core build machine), against the one-shot client
// that parses the reply into messages and prints a line per event (0.365-0.370 s, 60 MB peak):
// - read here: text 0.170 s (0.46x the client), JSON 0.275 s (0.74x), 17 MB peak (2.9x the reply);
// - parsed into one protobuf Arena (1 MiB first block, 8 MiB blocks) and rendered from the
//   messages: text 0.390 s (1.07x), JSON 0.490 s (1.34x), 67 MB peak (11x the reply).
//
// The reading follows the protocol buffer rules for the fields of EventListReply and EventInfo:
// fields the schema does not name (or that arrive with another wire type) are skipped, the last
// occurrence of a scalar field counts, and of two named values with the same name the later one
// counts. Texts are taken as they arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvapi {

// The bytes of a reply in the pieces in which it arrived, in order.
class Segments {
 public:
  Segments() = default;
  explicit Segments(std::vector<std::string_view> pieces);

  const std::vector<std::string_view>& pieces() const { return pieces_; }
  uint64_t size() const { return starts_.empty() ? 0 : starts_.back(); }
  // The `size` bytes at `offset` (within the reply) in one piece: a view of the piece that holds
  // them all, or a copy in *scratch when they span pieces.
  std::string_view Range(uint64_t offset, uint32_t size, std::string* scratch) const;

 private:
  std::vector<std::string_view> pieces_;
  std::vector<uint64_t> starts_;  // offset of each piece, then the total
};

// Where one event lies in the reply, with the fields its listing is sorted by.
struct EventRef {
  uint64_t epoch = 0;
  uint64_t id = 0;
  uint32_t offset = 0;  // of the encoded EventInfo within the reply
  uint32_t size = 0;
};

// The fields of one event, read from its bytes.
class EventView {
 public:
  // `bytes` must be an encoded EventInfo that ScanEventList accepted.
  explicit EventView(std::string_view bytes);

  uint64_t id() const { return id_; }
  uint64_t epoch() const { return epoch_; }
  int32_t severity() const { return severity_; }
  uint64_t message_version() const { return message_version_; }
  uint64_t event_type() const { return event_type_; }
  // The named value `name` of event_keys, or nullopt.
  std::optional<std::string_view> Key(std::string_view name) const;

 private:
  std::string_view bytes_;
  uint64_t id_ = 0, epoch_ = 0, message_version_ = 0, event_type_ = 0;
  int32_t severity_ = 0;
};

// Checks that `reply` is a well-formed EventListReply of at most 4 GiB. *count receives the
// number of its events, *sorted whether they already come in ascending order of epoch, and of ID
// for equal epochs.
bool ScanEventList(const Segments& reply, size_t* count, bool* sorted);

// Calls fn(bytes of the EventInfo) for each event of a reply that ScanEventList accepted, in
// reply order. The bytes are valid during the call.
void ForEachEvent(const Segments& reply, const std::function<void(std::string_view)>& fn);

// Every event of a reply that ScanEventList accepted, in reply order.
std::vector<EventRef> IndexEventList(const Segments& reply);

}  // namespace tvapi
