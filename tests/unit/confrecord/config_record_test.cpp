/*
 * Tests how a configuration record is located on a disk and decoded from its header and
 * configuration area. The helpers build headers byte by byte, and zlib serves as an independent
 * reference for the checksums. Decoding runs in stages: DecodeHeader looks for the magic and
 * checks the header CRC, AreaLength gives the padded length to read, and DecodeConfig checks the
 * configuration's CRC before parsing. The last test ties the stages together on a record made by
 * the simulator's encoder.
 */
#include "confrecord/config_record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "record.h"

namespace confrecord {
namespace {

// Stores the lowest byte first, whatever the host's byte order. The string must already reach past
// `at` + 3, since nothing is appended.
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void Put64(std::string& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
uint32_t ZlibCrc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

// A header with `magic` at `magic_at`, the given configuration size and CRC, and a correct
// header CRC.
std::string HeaderBytes(uint32_t conf_size, uint32_t conf_crc, size_t magic_at = 0) {
  std::string b(kHeaderSize, '\0');
  std::memcpy(b.data() + magic_at, kMagic.data(), kMagic.size());
  Put64(b, 24, 1);
  Put64(b, 32, 1700000000);
  // Stored lowest byte first, the two halves put the bytes 00 to 0f in rising order from offset
  // 40, which makes any wrong order visible in the UUID text.
  Put64(b, 40, 0x0706050403020100ull);
  Put64(b, 48, 0x0f0e0d0c0b0a0908ull);
  Put32(b, 56, conf_size);
  Put32(b, 60, conf_crc);
  // Must come last, because it covers the 64 bytes written before it. A test that changes one of
  // those afterwards has to write it again unless it wants a CRC failure.
  Put32(b, 64, ZlibCrc(b.substr(0, 64)));
  return b;
}

TEST(RecordOffset, EndRoundedTo4KLess64MiBOrNegative) {
  constexpr uint64_t kTail = 64ull << 20;
  struct Case {
    uint64_t blocks;
    uint32_t block_len;
    uint64_t offset;
  };
  // The size is rounded down to 4096 bytes before 64 MiB is taken off: 20000 blocks of 4096 are
  // 81920000 bytes, giving 14811136. Results below zero wrap in uint64_t, so 16383 blocks give 0 -
  // 4096. A block length of 0 or above 4096 counts as no space at all and gives 0 - kTail.
  const Case cases[] = {
      {3750748848, 512, 512ull * 3750748848 - kTail},
      {3750748853, 512, 512ull * 3750748848 - kTail},  // the last 5 sectors are cut off
      {20000, 4096, 4096ull * 20000 - kTail},
      {16384, 4096, 0},                          // exactly 64 MiB
      {262150, 1024, 1024ull * 262148 - kTail},  // 4 blocks per 4096 bytes
      {16383, 4096, 0 - 4096ull},                // one block short of 64 MiB
      {1000, 512, 0 - (kTail - 512 * 1000)},     // far below 64 MiB
      {100000, 8192, 0 - kTail},                 // blocks longer than 4096 bytes
      {100000, 0, 0 - kTail},
      {~0ull, 1u << 31, 0 - kTail},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordOffset(c.blocks, c.block_len), c.offset) << c.blocks << " x " << c.block_len;
  }
  // Every "negative" position has its top bit set.
  for (const Case& c : cases) {
    // The product overflows for the last case, but its block length alone already selects it.
    if (c.blocks * uint64_t{c.block_len} < kTail || c.block_len > 4096 || c.block_len == 0) {
      EXPECT_NE(RecordOffset(c.blocks, c.block_len) >> 63, 0u) << c.blocks << " x " << c.block_len;
    }
  }
}

TEST(Crc32, IsZlibsIeeeCrc) {
  EXPECT_EQ(Crc32(""), 0u);
  // This is the standard check value of CRC-32 for these nine digits.
  EXPECT_EQ(Crc32("123456789"), 0xcbf43926u);
  const std::string big(5 << 20, 'q');
  EXPECT_EQ(Crc32(big), ZlibCrc(big));
}

TEST(DecodeHeader, FieldsAndUuidInFileOrder) {
  const HeaderResult r = DecodeHeader(HeaderBytes(77, 0x12345678));
  ASSERT_EQ(r.status, HeaderStatus::kOk);
  EXPECT_EQ(r.header.version, 1u);
  EXPECT_EQ(r.header.timestamp, 1700000000);
  EXPECT_EQ(r.header.conf_size, 77u);
  EXPECT_EQ(r.header.conf_crc, 0x12345678u);
  EXPECT_EQ(r.header.uuid_low, 0x0706050403020100ull);
  EXPECT_EQ(UuidText(r.header), "00010203-0405-0607-0809-0a0b0c0d0e0f");
  std::string negative = HeaderBytes(0, 0);
  Put64(negative, 32, static_cast<uint64_t>(-5));
  // Without the new CRC the changed timestamp would be refused as kHeaderCrc.
  Put32(negative, 64, ZlibCrc(negative.substr(0, 64)));
  EXPECT_EQ(DecodeHeader(negative).header.timestamp, -5);
}

TEST(DecodeHeader, MagicAnywhereInItsSixteenBytes) {
  // The 15 characters fit into the 16 bytes at offset 0 or 1 only.
  EXPECT_EQ(DecodeHeader(HeaderBytes(0, 0, 1)).status, HeaderStatus::kOk);
  std::string b = HeaderBytes(0, 0);
  b[14] = 'x';  // "TolvaTech Magix"
  EXPECT_EQ(DecodeHeader(b).status, HeaderStatus::kNoMagic);
  EXPECT_EQ(DecodeHeader(std::string(kHeaderSize, '\0')).status, HeaderStatus::kNoMagic);
  // The CRC field ends at byte 68, so 67 bytes are too few; this is reported as kNoMagic although
  // the magic is present.
  EXPECT_EQ(DecodeHeader(HeaderBytes(0, 0).substr(0, 67)).status, HeaderStatus::kNoMagic);
}

TEST(DecodeHeader, HeaderCrcCoversSizeAndConfigCrc) {
  // Changing the size or the configuration's CRC without the header CRC fails the header check,
  // whatever the configuration's own CRC says.
  for (size_t at : {56u, 60u, 0u, 24u}) {
    std::string b = HeaderBytes(10, 20);
    b[at] ^= 1;
    const HeaderResult r = DecodeHeader(b);
    // Flipping a bit of the magic spoils the CRC as well, but the magic is checked first and
    // decides the status.
    if (at == 0) {
      EXPECT_EQ(r.status, HeaderStatus::kNoMagic);
      continue;
    }
    EXPECT_EQ(r.status, HeaderStatus::kHeaderCrc) << at;
    EXPECT_EQ(r.computed_crc, ZlibCrc(b.substr(0, 64)));
    EXPECT_NE(r.computed_crc, r.header.header_crc);
  }
  // Bytes past the CRC field are not covered.
  std::string b = HeaderBytes(10, 20);
  b[100] = 'z';
  EXPECT_EQ(DecodeHeader(b).status, HeaderStatus::kOk);
}

// 4294963200 is 2^32 - 4096, the largest multiple of 4096 that fits in 32 bits. One byte more
// would round up to 2^32 and wrap to 0, so there is no value instead.
TEST(AreaLength, RoundsUpToWholeBlocksWithin32Bits) {
  EXPECT_EQ(AreaLength(0), 0u);
  EXPECT_EQ(AreaLength(1), 4096u);
  EXPECT_EQ(AreaLength(4096), 4096u);
  EXPECT_EQ(AreaLength(4097), 8192u);
  EXPECT_EQ(AreaLength(4294963200u), 4294963200u);
  EXPECT_EQ(AreaLength(4294963201u), std::nullopt);
  EXPECT_EQ(AreaLength(0xffffffffu), std::nullopt);
}

TEST(DecodeConfig, ChecksTheCrcThenDecodes) {
  tvapi::TolvaConfig cfg;
  cfg.set_config_epoch(42);
  (*cfg.mutable_dg_map())[0].set_name("dg0");
  const std::string bytes = cfg.SerializeAsString();
  // The zero padding is outside conf_size and so outside the CRC. The subtraction relies on the
  // message being no longer than 4096 bytes.
  std::string area = bytes + std::string(4096 - bytes.size(), '\0');

  tvapi::TolvaConfig out;
  Header h;
  h.conf_size = static_cast<uint32_t>(bytes.size());
  h.conf_crc = ZlibCrc(bytes);
  ConfigResult r = DecodeConfig(h, area, &out);
  EXPECT_EQ(r.status, ConfigStatus::kOk);
  EXPECT_EQ(out.config_epoch(), 42u);
  EXPECT_EQ(out.dg_map().at(0).name(), "dg0");

  // `out` still holds epoch 42 from the successful decode, so the 0 checked below shows that a CRC
  // failure clears it.
  h.conf_crc ^= 1;
  r = DecodeConfig(h, area, &out);
  EXPECT_EQ(r.status, ConfigStatus::kConfCrc);
  EXPECT_EQ(r.computed_crc, ZlibCrc(bytes));
  EXPECT_EQ(out.config_epoch(), 0u) << "a rejected record leaves no configuration behind";

  // A well-checksummed size of 0 is an empty configuration.
  h.conf_size = 0;
  // The CRC-32 of no bytes is 0, so this matches the empty area.
  h.conf_crc = 0;
  r = DecodeConfig(h, "", &out);
  EXPECT_EQ(r.status, ConfigStatus::kOk);
  EXPECT_EQ(out.ByteSizeLong(), 0u);

  // Bytes that are no TolvaConfig, with a matching CRC.
  const std::string junk = "\xff\xff\xff\xff\xff";
  // Every 0xff byte says that its varint continues, so the first tag never ends and parsing fails
  // even though the CRC is right.
  h.conf_size = 5;
  h.conf_crc = ZlibCrc(junk);
  EXPECT_EQ(DecodeConfig(h, junk, &out).status, ConfigStatus::kUndecodable);

  // Fewer bytes than the header's size.
  h.conf_size = 10;
  // A short area is kUndecodable rather than kConfCrc, so the two failures stay distinct.
  EXPECT_EQ(DecodeConfig(h, junk, &out).status, ConfigStatus::kUndecodable);
}

TEST(DecodeConfig, KeepsFieldsItDoesNotKnow) {
  tvapi::TolvaConfig cfg;
  cfg.set_config_epoch(3);
  std::string bytes = cfg.SerializeAsString();
  // The tag is 103 * 8 + 0 = 824, or 6 * 128 + 56, which as a varint is b8 06; the value 07
  // follows.
  bytes += std::string("\xb8\x06\x07", 3);  // field 103, varint 7
  Header h;
  h.conf_size = static_cast<uint32_t>(bytes.size());
  h.conf_crc = ZlibCrc(bytes);
  tvapi::TolvaConfig out;
  ASSERT_EQ(DecodeConfig(h, bytes, &out).status, ConfigStatus::kOk);
  // The unknown field must survive writing the message back, or a newer configuration would lose
  // data in passing through.
  EXPECT_EQ(out.SerializeAsString(), bytes);
}

TEST(DecodeRecord, WhatTheDaemonWritesDecodes) {
  tvapi::TolvaConfig cfg;
  cfg.set_config_epoch(9);
  cfg.set_uuid_low(0x1122334455667788ull);
  const std::string bytes = cfg.SerializeAsString();
  const std::string record =
      sim::EncodeRecord(bytes, 1715000000, 0x1122334455667788ull, 0x99aabbccddeeff00ull);
  const HeaderResult h = DecodeHeader(record);
  ASSERT_EQ(h.status, HeaderStatus::kOk);
  EXPECT_EQ(h.header.timestamp, 1715000000);
  // Each half is printed in file order, lowest byte first: the low half gives 88 to 11, then the
  // high half 00 to 99.
  EXPECT_EQ(UuidText(h.header), "88776655-4433-2211-00ff-eeddccbbaa99");
  ASSERT_EQ(AreaLength(h.header.conf_size), record.size() - kHeaderSize);
  tvapi::TolvaConfig out;
  ASSERT_EQ(DecodeConfig(h.header, std::string_view(record).substr(kHeaderSize), &out).status,
            ConfigStatus::kOk);
  EXPECT_EQ(out.config_epoch(), 9u);
  uint64_t sim_offset = 0;
  // The simulator takes the block length first and the block count second, the reverse of
  // RecordOffset below.
  ASSERT_TRUE(sim::RecordOffset(512, 1953525168, &sim_offset));
  EXPECT_EQ(RecordOffset(1953525168, 512), sim_offset);
}

}  // namespace
}  // namespace confrecord
