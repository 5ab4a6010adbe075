// libFuzzer target for the decoding of the on-disk configuration record read from raw drives.
// The first byte selects what the rest is:
//   even: a record as read from a drive (header, then the configuration area);
//   odd:  a configuration area alone, checked against a header made to match it, so that the
//         configuration decoding is reached without solving the checksums.
// Besides crashes and sanitizer reports it checks the promises the decoder makes.
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "confrecord/config_record.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void Quiet(google::protobuf::LogLevel, const char*, int, const std::string&) {}

void CheckUuid(const confrecord::Header& h) {
  const std::string text = confrecord::UuidText(h);
  Check(text.size() == 36);
  for (size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    Check(dash ? text[i] == '-' : std::strchr("0123456789abcdef", text[i]) != nullptr);
  }
}

void CheckConfig(const confrecord::Header& h, std::string_view area) {
  tvapi::TolvaConfig config;
  const confrecord::ConfigResult r = confrecord::DecodeConfig(h, area, &config);
  if (r.status == confrecord::ConfigStatus::kConfCrc) Check(r.computed_crc != h.conf_crc);
  if (r.status != confrecord::ConfigStatus::kOk) {
    Check(config.ByteSizeLong() == 0);
    return;
  }
  Check(r.computed_crc == h.conf_crc);
  Check(r.computed_crc == confrecord::Crc32(area.substr(0, h.conf_size)));
  // What is written back decodes to the same configuration.
  std::string again;
  Check(config.SerializeToString(&again));
  tvapi::TolvaConfig reread;
  Check(reread.ParseFromString(again));
  Check(google::protobuf::util::MessageDifferencer::Equals(config, reread));
}

void CheckOffset(std::string_view in) {
  if (in.size() < 12) return;
  uint64_t blocks = 0;
  uint32_t block_len = 0;
  std::memcpy(&blocks, in.data(), 8);
  std::memcpy(&block_len, in.data() + 8, 4);
  blocks >>= 20;  // drives of up to 2^44 blocks
  block_len %= 8200;
  const uint64_t at = confrecord::RecordOffset(blocks, block_len);
  if (block_len == 0 || block_len > 4096) {
    Check(at >> 63);
    return;
  }
  const uint64_t bytes = blocks * block_len;
  // A position that is not negative leaves the header and 64 MiB less a block on the drive.
  if (!(at >> 63)) Check(at <= bytes && bytes - at >= confrecord::kReservedTail - block_len);
  if (bytes >= confrecord::kReservedTail + 4096) Check(!(at >> 63));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    google::protobuf::SetLogHandler(Quiet);
    return true;
  }();
  (void)quiet;
  if (size < 1) return 0;
  const std::string_view in(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckOffset(in);

  if (data[0] % 2 == 0) {
    const confrecord::HeaderResult h = confrecord::DecodeHeader(in);
    if (h.status == confrecord::HeaderStatus::kNoMagic) return 0;
    Check(in.substr(0, 16).find(confrecord::kMagic) != std::string_view::npos);
    Check((h.status == confrecord::HeaderStatus::kOk) == (h.computed_crc == h.header.header_crc));
    CheckUuid(h.header);
    const auto len = confrecord::AreaLength(h.header.conf_size);
    if (len)
      Check(*len % 4096 == 0 && *len >= h.header.conf_size && *len - h.header.conf_size < 4096);
    if (!len) Check(h.header.conf_size > confrecord::kMaxConfSize);
    if (h.status != confrecord::HeaderStatus::kOk) return 0;
    const std::string_view rest =
        in.size() > confrecord::kHeaderSize ? in.substr(confrecord::kHeaderSize) : "";
    CheckConfig(h.header, rest);
    return 0;
  }
  confrecord::Header h;
  h.conf_size = static_cast<uint32_t>(in.size());
  h.conf_crc = confrecord::Crc32(in);
  // Half of the time the stored CRC is off by the selector's upper bits.
  if (data[0] & 2) h.conf_crc ^= data[0] >> 2 | 1;
  CheckConfig(h, in);
  return 0;
}
