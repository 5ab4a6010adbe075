/*
 * Checks the configuration record kept near the end of a drive: where it starts, how its header is
 * laid out, and what decoding refuses. Encoding yields a 4096-byte header followed by the
 * configuration, padded to whole blocks. Decoding returns an empty string or the first fault
 * found, looking at the magic before the header CRC.
 */
#include "record.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace sim {
namespace {

// Copying with memcpy allows any offset, aligned or not; at + 4 must stay within the string.
uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint64_t Le64(const std::string& b, size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

TEST(RecordTest, OffsetIsEndRoundedTo4KLess64MiB) {
  struct Case {
    uint64_t block_len, blocks;
    bool ok;
    uint64_t offset;
  };
  // Eight 512-byte sectors make 4K, so 3750748853 is cut to 3750748848. Exactly 16384 blocks of
  // 4096 bytes are 64 MiB, which still fits at offset 0.
  const Case cases[] = {
      {512, 3750748848, true, 512ull * 3750748848 - (64ull << 20)},
      {512, 3750748853, true, 512ull * 3750748848 - (64ull << 20)},  // last 5 sectors cut
      {4096, 1000, false, 0},                                        // below 64 MiB
      {4096, 16384, true, 0},
      {4096, 20000, true, 4096ull * 20000 - (64ull << 20)},
      {8192, 100000, false, 0},
      {0, 100000, false, 0},
  };
  for (const Case& c : cases) {
    uint64_t off = 0;
    EXPECT_EQ(RecordOffset(c.block_len, c.blocks, &off), c.ok) << c.block_len << " " << c.blocks;
    if (c.ok) {
      EXPECT_EQ(off, c.offset);
    }
  }
}

TEST(RecordTest, HeaderLayoutAndChecksums) {
  std::string config(5000, 'x');
  std::string r = EncodeRecord(config, 1700000123, 0x1122334455667788ull, 0x99aabbccddeeff00ull);
  ASSERT_EQ(r.size(), 4096u + 8192u);  // the configuration padded to whole blocks
  EXPECT_EQ(std::string(r.data(), 15), "TolvaTech Magic");
  EXPECT_EQ(Le64(r, 24), kRecordVersion);
  EXPECT_EQ(Le64(r, 32), 1700000123u);
  EXPECT_EQ(Le64(r, 40), 0x1122334455667788ull);
  EXPECT_EQ(Le64(r, 48), 0x99aabbccddeeff00ull);
  EXPECT_EQ(Le32(r, 56), 5000u);
  EXPECT_EQ(Le32(r, 60), crc32(0, reinterpret_cast<const Bytef*>(config.data()), 5000));
  // The header CRC covers bytes 0-63, including the configuration's CRC at 60, and is stored right
  // behind them.
  EXPECT_EQ(Le32(r, 64), crc32(0, reinterpret_cast<const Bytef*>(r.data()), 64));
  EXPECT_EQ(r.substr(4096, 5000), config);
  EXPECT_EQ(r.substr(4096 + 5000), std::string(8192 - 5000, '\0'));
}

TEST(RecordTest, DecodeChecksEachPart) {
  std::string config = "encoded configuration";
  std::string good = EncodeRecord(config, 1, 2, 3);
  struct Case {
    const char* name;
    size_t at;  // byte to flip, or npos
    std::string error;
  };
  // Byte 100 lies behind the header CRC and is covered by neither checksum, so flipping it goes
  // unnoticed.
  const Case cases[] = {
      {"intact", std::string::npos, ""},
      {"magic", 3, "no configuration record"},
      {"size without header CRC", 56, "header CRC mismatch"},
      {"timestamp", 33, "header CRC mismatch"},
      {"configuration byte", 4096 + 2, "configuration CRC mismatch"},
      {"reserved tail of the header", 100, ""},
  };
  for (const Case& c : cases) {
    std::string b = good;
    // XOR with a nonzero value changes the byte whatever it held.
    if (c.at != std::string::npos) b[c.at] ^= 0x5a;
    RecordHeader h;
    std::string out;
    EXPECT_EQ(DecodeRecord(b, &h, &out), c.error) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(out, config) << c.name;
    }
  }
  EXPECT_EQ(Crc32("", 0), 0u);
}

}  // namespace
}  // namespace sim
