// The configuration record the daemon keeps near the end of each of its drives: a 4096-byte
// header, then the daemon's configuration encoded as a TolvaConfig message. Everything here works
// on bytes already read (no I/O), so each check can be driven by any input.
//
// Header layout, little-endian: 0 magic (16 bytes, holds "TolvaTech Magic"), 16 and 20 reserved
// (4 each), 24 version (8), 32 time stamp in seconds since the epoch (8), 40 UUID low half (8),
// 48 UUID high half (8), 56 size of the encoded configuration (4), 60 its CRC-32 (4), 64 CRC-32
// of bytes 0-63 (4), reserved up to 4096. The configuration area follows the header and is read
// in whole 4096-byte blocks. Both checksums are zlib's CRC-32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tolvaapi.pb.h"

namespace confrecord {

inline constexpr size_t kHeaderSize = 4096;
inline constexpr std::string_view kMagic = "TolvaTech Magic";
// The record lies this far before the end of the drive (rounded down to 4096 bytes).
inline constexpr uint64_t kReservedTail = 64ull << 20;
// The largest configuration size whose area length, rounded up to 4096, fits 32 bits.
inline constexpr uint32_t kMaxConfSize = 4294963200u;

// The byte position of the record on a drive of `blocks` blocks of `block_len` bytes: the block
// count rounded down to whole 4096 bytes, less 64 MiB, times the block length, in unsigned 64-bit
// arithmetic. On a drive smaller than 64 MiB, or with blocks of 0 or more than 4096 bytes, the
// position wraps below 0 and has its top bit set: a negative position, which no seek accepts.
uint64_t RecordOffset(uint64_t blocks, uint32_t block_len);

uint32_t Crc32(std::string_view bytes);

struct Header {
  uint64_t version = 0;
  int64_t timestamp = 0;
  uint64_t uuid_low = 0;
  uint64_t uuid_high = 0;
  std::array<uint8_t, 16> uuid{};  // header bytes 40-55 in file order
  uint32_t conf_size = 0;
  uint32_t conf_crc = 0;
  uint32_t header_crc = 0;
};

enum class HeaderStatus {
  kOk,
  kNoMagic,    // the magic text is not in the first 16 bytes (or fewer than 68 bytes were given)
  kHeaderCrc,  // the CRC-32 of bytes 0-63 differs from the stored one
};

struct HeaderResult {
  HeaderStatus status = HeaderStatus::kNoMagic;
  Header header;              // filled unless kNoMagic
  uint32_t computed_crc = 0;  // CRC-32 of bytes 0-63, unless kNoMagic
};

// Decodes and checks the header at the start of `bytes`.
HeaderResult DecodeHeader(std::string_view bytes);

// The length in which the configuration area of `conf_size` bytes is read: rounded up to a
// multiple of 4096 (0 stays 0). None above kMaxConfSize.
std::optional<uint32_t> AreaLength(uint32_t conf_size);

enum class ConfigStatus {
  kOk,
  kConfCrc,      // the CRC-32 of the configuration differs from the header's
  kUndecodable,  // the bytes are not a TolvaConfig encoding (or fewer than its size were given)
};

struct ConfigResult {
  ConfigStatus status = ConfigStatus::kUndecodable;
  uint32_t computed_crc = 0;  // CRC-32 of the configuration bytes, when there were enough
};

// Checks the configuration at the start of `area` against `header` and decodes it into
// `*config` (cleared first).
ConfigResult DecodeConfig(const Header& header, std::string_view area, tvapi::TolvaConfig* config);

// The record's UUID as lower-case hexadecimal 8-4-4-4-12, from the header bytes in file order.
std::string UuidText(const Header& header);

}  // namespace confrecord
