/*
 * Builds, checks and stores the configuration record as one flat byte string. Encoding and
 * decoding use the same fixed offsets, so a change to one needs the same change in the other.
 * Writing, erasing and reading an image all find their place through RecordOffset with 512-byte
 * sectors, which makes them meet at the same bytes. Failures come back as text, and an empty
 * string means success.
 */
#include "record.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

namespace sim {
namespace {

// The lowest byte goes first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
// The string must already reach past `at`, since nothing here grows it.
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
void Put64(std::string& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  // The unsigned cast matters: a plain char of 0x80 or more could be sign-extended and set all the
  // higher bits.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
uint64_t Get64(const std::string& b, size_t at) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// 0 stays 0, 1 becomes 4096 and 4097 becomes 8192.
size_t RoundUp4k(size_t n) { return (n + 4095) / 4096 * 4096; }

// One pwrite may store less than asked, so the loop goes on from `done` until all bytes are out.
// An interrupted call is simply repeated.
std::string PWriteAll(int fd, const std::string& bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    done += static_cast<size_t>(n);
  }
  return "";
}

std::string WriteAt(const std::string& image, uint64_t capacity, const std::string& bytes) {
  uint64_t offset = 0;
  if (!RecordOffset(512, capacity / 512, &offset)) return image + " is too small for a record";
  // There is no O_CREAT, so a missing image is an error and is not created.
  int fd = ::open(image.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + image + ": " + std::strerror(errno);
  std::string err = PWriteAll(fd, bytes, offset);
  // pwrite may leave the data in the page cache, so a failed flush counts as a failed write.
  if (err.empty() && ::fsync(fd) != 0) err = std::strerror(errno);
  ::close(fd);
  return err.empty() ? "" : "cannot write the record of " + image + ": " + err;
}

}  // namespace

bool RecordOffset(uint64_t block_len, uint64_t blocks, uint64_t* offset) {
  // These bounds also keep `per4k` at 1 or more, so the modulo below never divides by zero.
  if (block_len == 0 || block_len > 4096) return false;
  uint64_t per4k = 4096 / block_len;
  // With 512-byte blocks, 262147 blocks are cut to 262144; less the 131072 reserved, the record
  // starts at byte 67108864.
  uint64_t end = blocks - blocks % per4k;
  uint64_t reserve = (64ull << 20) / block_len;
  if (end < reserve) return false;
  *offset = block_len * (end - reserve);
  return true;
}

uint32_t Crc32(const void* data, size_t len) {
  return static_cast<uint32_t>(crc32(0L, static_cast<const Bytef*>(data), static_cast<uInt>(len)));
}

std::string EncodeRecord(const std::string& config, uint64_t timestamp, uint64_t uuid_low,
                         uint64_t uuid_high) {
  // The zero fill supplies the reserved fields and the padding. A configuration of 5000 bytes
  // gives 4096 + 8192 = 12288 bytes.
  std::string b(kRecordHeaderSize + RoundUp4k(config.size()), '\0');
  std::memcpy(b.data(), kRecordMagic, sizeof kRecordMagic - 1);
  Put64(b, 24, kRecordVersion);
  Put64(b, 32, timestamp);
  Put64(b, 40, uuid_low);
  Put64(b, 48, uuid_high);
  Put32(b, 56, static_cast<uint32_t>(config.size()));
  Put32(b, 60, Crc32(config.data(), config.size()));
  // This must follow every other header field, as it covers bytes 0-63, the configuration's own
  // checksum included.
  Put32(b, 64, Crc32(b.data(), 64));
  std::memcpy(b.data() + kRecordHeaderSize, config.data(), config.size());
  return b;
}

std::string DecodeRecord(const std::string& bytes, RecordHeader* h, std::string* config) {
  if (bytes.size() < kRecordHeaderSize) return "short record";
  if (std::string(bytes.data(), 16).find(kRecordMagic) == std::string::npos) {
    return "no configuration record";
  }
  // The header is filled before it is verified, so after an error the caller must not rely on its
  // values.
  h->version = Get64(bytes, 24);
  h->timestamp = Get64(bytes, 32);
  h->uuid_low = Get64(bytes, 40);
  h->uuid_high = Get64(bytes, 48);
  h->conf_size = Get32(bytes, 56);
  h->conf_crc = Get32(bytes, 60);
  h->header_crc = Get32(bytes, 64);
  uint32_t crc = Crc32(bytes.data(), 64);
  if (crc != h->header_crc) return "header CRC mismatch";
  // The size is used only after the header CRC has matched. The zero padding may be absent, but
  // the configuration itself must be complete.
  if (bytes.size() < kRecordHeaderSize + h->conf_size) return "short configuration";
  config->assign(bytes, kRecordHeaderSize, h->conf_size);
  if (Crc32(config->data(), config->size()) != h->conf_crc) return "configuration CRC mismatch";
  return "";
}

std::string WriteRecord(const std::string& image, uint64_t capacity, const std::string& record) {
  return WriteAt(image, capacity, record);
}

// The configuration bytes behind the header stay on disk, but without the magic DecodeRecord
// refuses them.
std::string EraseRecord(const std::string& image, uint64_t capacity) {
  return WriteAt(image, capacity, std::string(kRecordHeaderSize, '\0'));
}

std::string ReadRecordBytes(const std::string& image, uint64_t capacity, size_t len,
                            std::string* bytes) {
  uint64_t offset = 0;
  if (!RecordOffset(512, capacity / 512, &offset)) return image + " is too small for a record";
  int fd = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "cannot open " + image + ": " + std::strerror(errno);
  bytes->assign(len, '\0');
  // A short read is no error here: the string shrinks to what was read, and DecodeRecord notices
  // if that is too little.
  ssize_t n = ::pread(fd, bytes->data(), len, static_cast<off_t>(offset));
  int saved = errno;
  ::close(fd);
  if (n < 0) return "cannot read " + image + ": " + std::strerror(saved);
  bytes->resize(static_cast<size_t>(n));
  return "";
}

}  // namespace sim
