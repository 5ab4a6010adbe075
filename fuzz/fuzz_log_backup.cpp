// libFuzzer target for the names the log's rotating writer finds in its folder and reads as the
// times of its backups (any process that may write the folder can put a name there). Besides
// crashes and sanitizer reports it checks that a name read as a backup is exactly the name a
// rotation at that time gives, and that the name of any time from 1970 to 9999 reads back as that
// time, to the millisecond: the order of backups by name is then their order in time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tvlog/rotating_writer.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const tvlog::RotatingWriter writer("/var/log/tolva/tolvactl.log", 100, 7);
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (auto when = writer.BackupTime(name)) Check(writer.BackupFile(*when) == name);

  if (size >= sizeof(uint64_t)) {
    // 1970-01-01T00-00-00.000 to 9999-12-31T23-59-59.999, in milliseconds.
    constexpr uint64_t kSpan = 253402300800000ull;
    uint64_t raw;
    std::memcpy(&raw, data, sizeof raw);
    const tvlog::RotatingWriter::Time when{std::chrono::milliseconds(raw % kSpan)};
    const auto back = writer.BackupTime(writer.BackupFile(when));
    Check(back && *back == when);
  }
  return 0;
}
