#include "confrecord/config_record.h"

#include <zlib.h>

#include <climits>
#include <cstdio>

namespace confrecord {
namespace {

uint64_t Get(std::string_view b, size_t at, int len) {
  uint64_t v = 0;
  for (int i = len - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

uint64_t RecordOffset(uint64_t blocks, uint32_t block_len) {
  // Blocks longer than 4096 bytes leave no whole block per 4096 bytes: the rounded end is 0 and
  // the position wraps below it, as on a drive shorter than 64 MiB.
  if (block_len == 0 || block_len > 4096) return 0 - kReservedTail;
  const uint64_t per_4k = 4096 / block_len;
  const uint64_t end = blocks - blocks % per_4k;
  return block_len * (end - kReservedTail / block_len);
}

uint32_t Crc32(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; feed long inputs in pieces.
  while (!bytes.empty()) {
    const size_t n = bytes.size() < (1u << 30) ? bytes.size() : (1u << 30);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<uint32_t>(crc);
}

HeaderResult DecodeHeader(std::string_view bytes) {
  HeaderResult r;
  if (bytes.size() < 68 || bytes.substr(0, 16).find(kMagic) == std::string_view::npos) return r;
  Header& h = r.header;
  h.version = Get(bytes, 24, 8);
  h.timestamp = static_cast<int64_t>(Get(bytes, 32, 8));
  h.uuid_low = Get(bytes, 40, 8);
  h.uuid_high = Get(bytes, 48, 8);
  for (size_t i = 0; i < h.uuid.size(); ++i) h.uuid[i] = static_cast<uint8_t>(bytes[40 + i]);
  h.conf_size = static_cast<uint32_t>(Get(bytes, 56, 4));
  h.conf_crc = static_cast<uint32_t>(Get(bytes, 60, 4));
  h.header_crc = static_cast<uint32_t>(Get(bytes, 64, 4));
  r.computed_crc = Crc32(bytes.substr(0, 64));
  r.status = r.computed_crc == h.header_crc ? HeaderStatus::kOk : HeaderStatus::kHeaderCrc;
  return r;
}

std::optional<uint32_t> AreaLength(uint32_t conf_size) {
  if (conf_size > kMaxConfSize) return std::nullopt;
  return (conf_size + 4095u) / 4096u * 4096u;
}

ConfigResult DecodeConfig(const Header& header, std::string_view area, tvapi::TolvaConfig* config) {
  ConfigResult r;
  config->Clear();
  if (area.size() < header.conf_size) return r;
  const std::string_view bytes = area.substr(0, header.conf_size);
  r.computed_crc = Crc32(bytes);
  if (r.computed_crc != header.conf_crc) {
    r.status = ConfigStatus::kConfCrc;
    return r;
  }
  // The parser takes an int length; a record that long cannot be an encoding the daemon wrote.
  if (bytes.size() > static_cast<size_t>(INT_MAX) ||
      !config->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    config->Clear();
    return r;
  }
  r.status = ConfigStatus::kOk;
  return r;
}

std::string UuidText(const Header& header) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (size_t i = 0; i < header.uuid.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[header.uuid[i] >> 4];
    text += kHex[header.uuid[i] & 0xf];
  }
  return text;
}

}  // namespace confrecord
