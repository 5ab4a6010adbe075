// The NVMe drives of the simulated host: identities that look like real drives report them, and
// a sparse image file per drive that stands for its media.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// SMART values an inventory line sets in place of the simulated ones, to stage a failing, hot or
// worn drive.
struct SmartOverride {
  std::optional<uint32_t> critical_warning;  // bits of the NVMe critical warning
  std::optional<uint32_t> temperature;       // degrees Celsius
  std::optional<uint32_t> available_spare;   // percent
  std::optional<uint32_t> percent_used;      // percent of the rated life, up to 255
};

struct NvmeDrive {
  int index = 0;           // controller number: /dev/nvme<index>
  std::string nqn;         // subsystem NQN; some are fixed-width with trailing blanks
  std::string vendor;      // fixed width 8, blank padded
  std::string model;       // fixed width 40, blank padded
  std::string serial;      // fixed width 20, blank padded
  std::string fw_rev;      // fixed width 8, blank padded
  std::string ns_uuid;     // namespace UUID, lower-case 8-4-4-4-12
  std::string address;     // PCI address, 0000:3b:00.0
  int32_t slot_id = -1;    // bay number, -1 when the bay is not known
  int32_t numa_node = -1;  // -1 when the platform reports none
  uint64_t capacity = 0;   // bytes
  std::string in_use;      // why the host holds it ("mounted at /boot"); empty when free
  std::string image;       // path of the image file
  SmartOverride smart;

  std::string dev_path() const { return "/dev/nvme" + std::to_string(index) + "n1"; }
};

// How the inventory is made up when no inventory file is given.
struct InventoryOptions {
  int count = 8;
  std::vector<uint64_t> capacities;  // bytes, used in turn; default 1.92 TB and 3.84 TB
  std::vector<int32_t> numa_nodes;   // used in turn; default half on 0, half on 1, last on -1
  std::vector<int> in_use;           // controller numbers the host holds
  std::string file;                  // inventory file; overrides the above
  uint64_t seed = 0x7f4a7c15u;       // varies serial numbers between hosts
};

// Parses a decimal byte count with an optional unit: "1.92TB", "800GB", "4TiB", "1000204886016".
// Returns false for anything else.
bool ParseBytes(const std::string& text, uint64_t* bytes);

// Builds the drive list. The inventory file holds one drive a line, as key=value words:
//   capacity=3.84TB numa=1 slot=4 in_use="mounted at /boot"
//   capacity=2GB critical_warning=0x04 temperature=75 available_spare=5 percent_used=95
// with '#' starting a comment; every key is optional. The SMART keys take decimal or 0x-prefixed
// numbers (critical_warning up to 0xff, the others up to 255). Returns an error text or "".
std::string BuildInventory(const InventoryOptions& opts, const std::string& state_dir,
                           std::vector<NvmeDrive>* drives);

// One line of the inventory file: what it sets of a drive.
struct InventoryLine {
  uint64_t capacity = 0;
  int32_t numa = -1;
  int32_t slot = -2;  // -2: not given
  std::string in_use;
  SmartOverride smart;
};

// Reads one line of the inventory file into `line`, keeping what it does not set. Returns an
// error text or "".
std::string ParseInventoryLine(const std::string& text, InventoryLine* line);

// Makes every drive's image file (sparse, of the drive's capacity). Returns an error text or "".
std::string CreateImages(const std::vector<NvmeDrive>& drives);

// Makes the host's view of the drives under `host_root`, as the tool looks for them there:
// dev/nvme<N> and dev/nvme<N>n1 (second names of the image file, or links to it across file
// systems), sys/block/nvme<N>n1/device/subsysnqn and sys/block/nvme<N>n1/queue/logical_block_size.
// Every path is resolved inside `host_root`. Returns "" or an error text.
std::string PublishDevices(const std::vector<NvmeDrive>& drives, const std::string& host_root);

// Blank-pads or cuts `s` to `width` characters, as identify data holds texts.
std::string FixedWidth(const std::string& s, size_t width);

}  // namespace sim
