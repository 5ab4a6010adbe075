/*
 * Turns an event log into framed bytes and reads such bytes back. Writing puts a kind and the next
 * ID before events that are already encoded, then a length and a CRC before that body. Reading
 * checks a frame before it touches the log, then replays it: a checkpoint empties the log first,
 * an appended frame adds to it. The valid size moves on only once a frame has been applied, and
 * bytes without the magic take the legacy path.
 */
#include "event_file.h"

#include <zlib.h>

#include <algorithm>

namespace sim {
namespace {

constexpr uint8_t kCheckpoint = 1;
constexpr uint8_t kAppended = 2;
constexpr size_t kFrameHead = 8;     // length and CRC
constexpr size_t kBodyHead = 1 + 8;  // kind and next ID

void PutLE(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The caller makes sure that the bytes are there. Each one goes through uint8_t because a signed
// char of 0x80 or more would otherwise set all the higher bits.
uint64_t GetLE(std::string_view in, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<uint64_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
  return v;
}

uint32_t Crc(std::string_view body) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; bodies are far below 4 GiB, but feed it in pieces all the same.
  while (!body.empty()) {
    uInt n = static_cast<uInt>(std::min<size_t>(body.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(body.data()), n);
    body.remove_prefix(n);
  }
  return static_cast<uint32_t>(crc);
}

// Five bytes of elements give a body of 1 + 8 + 5 = 14 bytes and a frame of 22.
std::string Frame(uint8_t kind, uint64_t next_id, std::string_view elements) {
  std::string body;
  body.reserve(kBodyHead + elements.size());
  body += static_cast<char>(kind);
  PutLE(body, next_id, 8);
  body.append(elements);
  std::string frame;
  frame.reserve(kFrameHead + body.size());
  PutLE(frame, body.size(), 4);
  PutLE(frame, Crc(body), 4);
  frame += body;
  return frame;
}

// Splits the elements of an encoded EventListReply and appends each to `log`.
bool AppendElements(std::string_view bytes, EventLog* log) {
  size_t i = 0;
  while (i < bytes.size()) {
    size_t start = i;
    if (bytes[i++] != 0x0A) return false;
    uint64_t len = 0;
    bool done = false;
    // Base-128 length, low group first: AC 02 is 0x2C + (2 << 7) = 300.
    for (int shift = 0; i < bytes.size() && shift < 64; shift += 7) {
      uint8_t b = static_cast<uint8_t>(bytes[i++]);
      len |= static_cast<uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) {
        done = true;
        break;
      }
    }
    // Comparing with what is left avoids i + len, which could overflow for a huge length.
    if (!done || len > bytes.size() - i) return false;
    i += len;
    if (!log->AppendEncoded(bytes.substr(start, i - start))) return false;
  }
  return true;
}

// The older format: an EventListReply whose entries without an epoch carry the next ID.
bool DecodeLegacy(std::string_view bytes, EventLog* log) {
  tvapi::EventListReply all;
  if (!all.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return false;
  uint64_t next_id = 1;
  for (const tvapi::EventInfo& ev : all.event_list()) {
    // Such an entry is a marker and not an event: with a last event 9 and a marker 12, the next ID
    // is 12.
    if (ev.epoch() == 0) {
      next_id = std::max(next_id, ev.id());
      continue;
    }
    tvapi::EventListReply one;
    *one.add_event_list() = ev;
    if (!log->AppendEncoded(one.SerializeAsString())) return false;
    next_id = std::max(next_id, ev.id() + 1);
  }
  log->set_next_id(std::max(log->next_id(), next_id));
  return true;
}

}  // namespace

std::string EncodeEventFile(const EventLog& log) {
  return std::string(kEventFileMagic) + Frame(kCheckpoint, log.next_id(), log.EncodedFrom(0));
}

std::string EncodeEventFrame(std::string_view elements, uint64_t next_id) {
  return Frame(kAppended, next_id, elements);
}

EventFileReading DecodeEventFile(std::string_view bytes, EventLog* log) {
  EventFileReading r;
  if (bytes.substr(0, kEventFileMagic.size()) != kEventFileMagic) {
    r.legacy = true;
    r.ok = DecodeLegacy(bytes, log);
    return r;
  }
  size_t pos = kEventFileMagic.size();
  r.ok = true;
  r.valid_size = pos;
  while (pos < bytes.size()) {
    // Too few bytes for a head: ok stays true, clean_end stays false, and the frames before this
    // one stand.
    if (bytes.size() - pos < kFrameHead) return r;
    uint64_t len = GetLE(bytes, pos, 4);
    uint32_t crc = static_cast<uint32_t>(GetLE(bytes, pos + 4, 4));
    if (len < kBodyHead || len > bytes.size() - pos - kFrameHead) return r;
    std::string_view body = bytes.substr(pos + kFrameHead, len);
    if (Crc(body) != crc) return r;
    uint8_t kind = static_cast<uint8_t>(body[0]);
    uint64_t next_id = GetLE(body, 1, 8);
    if (kind == kCheckpoint) {
      // Clear keeps the next ID, so the maximum taken below can never lower it.
      log->Clear();
    } else if (kind != kAppended) {
      return r;
    }
    // A frame that passed its check but does not hold events is not ours to guess at.
    if (!AppendElements(body.substr(kBodyHead), log)) {
      r.ok = false;
      return r;
    }
    log->set_next_id(std::max(log->next_id(), next_id));
    pos += kFrameHead + len;
    r.valid_size = pos;
  }
  r.clean_end = true;
  return r;
}

}  // namespace sim
