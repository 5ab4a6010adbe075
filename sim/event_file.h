// The event log's file in the daemon's state folder. It grows by appending: each save adds one
// frame with the events that are new since the last one, so a large log costs a save only what
// changed. A frame carries its length and a CRC-32, so a frame cut short by a crash or a power
// loss is recognised and ignored: the log then reads as it was before that save. When events were
// dropped (a deletion), or the file has grown well beyond the log, the whole file is rewritten at
// once (a new file renamed over the old one), holding one checkpoint frame.
//
//   file  = "TVEVLOG1" frame*
//   frame = length (4 bytes, little-endian) crc32 (4 bytes, of the body) body
//   body  = kind (1 byte: 1 checkpoint, 2 appended) next ID (8 bytes, little-endian)
//           events (encoded EventListReply elements)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "event_log.h"

namespace sim {

inline constexpr std::string_view kEventFileMagic = "TVEVLOG1";

// A whole file holding `log` as one checkpoint frame.
std::string EncodeEventFile(const EventLog& log);
// One frame appending `elements` (EventLog::EncodedFrom) with the log's next ID after them.
std::string EncodeEventFrame(std::string_view elements, uint64_t next_id);

struct EventFileReading {
  bool ok = false;         // false: the file cannot be read as an event log at all
  size_t valid_size = 0;   // bytes up to the end of the last whole frame
  bool clean_end = false;  // the file ends with a whole frame (nothing cut short or damaged)
  bool legacy = false;     // the older format: one EventListReply rewritten whole on every save
};
// Reads the file content `bytes` into `log` (which should be empty).
EventFileReading DecodeEventFile(std::string_view bytes, EventLog* log);

}  // namespace sim
