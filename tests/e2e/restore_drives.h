// Drives for the restore tests: disk images holding configuration records as the daemon writes
// them (or damaged ones), published under a sandbox's host root the way the host shows drives
// (/sys/block/<name> and /dev/<name>), and the means to prove that nothing was written to them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "tolvaapi.pb.h"

namespace e2e {

inline constexpr uint64_t kMiB = 1ull << 20;

// One configuration record. The fields left empty are computed as the daemon computes them.
struct RecordFields {
  std::string config;  // the encoded configuration
  int64_t timestamp = 1700000000;
  uint64_t uuid_low = 0x0706050403020100ull;
  uint64_t uuid_high = 0x0f0e0d0c0b0a0908ull;
  std::string magic = "TolvaTech Magic";
  std::optional<uint32_t> conf_size;  // stored size instead of the configuration's
  std::optional<uint32_t> conf_crc;   // stored CRC instead of the configuration's
  bool break_header_crc = false;      // store a header CRC one off the right one
};

// Header and configuration area, padded to whole 4096-byte blocks.
std::string EncodeRecord(const RecordFields& fields);
uint32_t ZlibCrc(const std::string& bytes);
// The header CRC that EncodeRecord stores for `fields` (before break_header_crc).
uint32_t HeaderCrcOf(const RecordFields& fields);

// A configuration with epoch `epoch` whose encoding is exactly `size` bytes (size 0: empty).
tvapi::TolvaConfig ConfigOfSize(size_t size, uint64_t epoch);
// A small configuration: epoch, a RAID5 group and one PD, all told apart by `epoch`.
tvapi::TolvaConfig SampleConfig(uint64_t epoch);

// Where the record lies on a drive of `bytes` bytes with blocks of `block_len` bytes.
uint64_t RecordPosition(uint64_t bytes, uint32_t block_len);

// "2023-11-14 22:13:20 +0000 UTC": the listing's time text in the sandbox's zone (UTC).
std::string UtcTimeText(int64_t epoch);
// The UUID text of a record's UUID halves.
std::string UuidTextOf(uint64_t low, uint64_t high);

// Publishes drive `name` under the sandbox's host root: /sys/block/<name> (with
// queue/logical_block_size when `sysfs_block_len` is given) and /dev/<name>, a sparse image of
// `bytes` bytes holding `record` (when not empty) at its position for `block_len`.
void AddImageDrive(const Sandbox& sb, const std::string& name, uint64_t bytes,
                   const std::string& record, uint32_t block_len = 512,
                   const std::optional<std::string>& sysfs_block_len = std::nullopt);
// Only the /sys/block entry.
void AddSysBlock(const Sandbox& sb, const std::string& name);
// Makes the product's configuration folder.
void MakeConfFolder(const Sandbox& sb);
std::string ConfPath(const Sandbox& sb);

// Size, modification time and the content of every data extent of a (sparse) file: equal
// values mean nothing was written.
std::string ImageChecksum(const std::string& path);

// Every open, read and write of the files in one folder, as inotify reports them.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& dir);
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  // The events since the last call: file name and inotify mask.
  std::vector<std::pair<std::string, uint32_t>> Take();

 private:
  int fd_ = -1;
};

// Runs `argv` with `env` on a pseudo-terminal. Each step waits until the terminal shows its
// `wait_for` text (after what earlier steps waited for), then types its `send` text. Returns the
// whole terminal transcript and the exit status.
struct TerminalStep {
  std::string wait_for;
  std::string send;
};
RunResult RunInTerminal(const std::vector<std::string>& argv,
                        const std::map<std::string, std::string>& env,
                        const std::vector<TerminalStep>& steps, int timeout_ms = 20000);

}  // namespace e2e
