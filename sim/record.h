// The on-disk configuration record: a copy of the daemon's configuration kept near the end of
// every PD, from which `tolvactl restore config` can rebuild a lost configuration file.
//
// Layout, little-endian, at RecordOffset of the drive:
//   header, 4096 bytes: 0 magic "TolvaTech Magic" (16 bytes), 16 reserved (4), 20 reserved (4),
//   24 version (8), 32 time stamp in seconds (8), 40 UUID low (8), 48 UUID high (8),
//   56 size of the encoded configuration (4), 60 its CRC-32 (4), 64 CRC-32 of bytes 0-63 (4),
//   then reserved bytes up to 4096;
//   then the encoded TolvaConfig, padded with zeros to a multiple of 4096 bytes.
// Both checksums are zlib's CRC-32.
#pragma once

#include <cstdint>
#include <string>

namespace sim {

inline constexpr size_t kRecordHeaderSize = 4096;
inline constexpr char kRecordMagic[] = "TolvaTech Magic";
inline constexpr uint64_t kRecordVersion = 1;

struct RecordHeader {
  uint64_t version = 0;
  uint64_t timestamp = 0;
  uint64_t uuid_low = 0;
  uint64_t uuid_high = 0;
  uint32_t conf_size = 0;
  uint32_t conf_crc = 0;
  uint32_t header_crc = 0;
};

// Byte offset of the record on a drive of `blocks` blocks of `block_len` bytes: the end rounded
// down to 4096 bytes, less 64 MiB. Returns false for drives too small to hold it.
bool RecordOffset(uint64_t block_len, uint64_t blocks, uint64_t* offset);

uint32_t Crc32(const void* data, size_t len);

// Header plus configuration, padded to whole 4096-byte blocks.
std::string EncodeRecord(const std::string& config, uint64_t timestamp, uint64_t uuid_low,
                         uint64_t uuid_high);

// Checks magic and both CRCs of a record read from its offset; fills the header and the encoded
// configuration. Returns "" or what is wrong.
std::string DecodeRecord(const std::string& bytes, RecordHeader* header, std::string* config);

// Writes `record` at the record offset of the image file of a drive of `capacity` bytes (512-byte
// sectors) and flushes it to disk.
std::string WriteRecord(const std::string& image, uint64_t capacity, const std::string& record);
// Zeroes the record header, so that a drive no longer a PD holds no configuration.
std::string EraseRecord(const std::string& image, uint64_t capacity);
// Reads `len` bytes at the record offset.
std::string ReadRecordBytes(const std::string& image, uint64_t capacity, size_t len,
                            std::string* bytes);

}  // namespace sim
