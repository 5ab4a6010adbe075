// libFuzzer target for what the MD module reads from outside: the MD configuration record, the
// "KEY=VALUE" report of `mdadm --detail -Y`, and the sysfs files of an array and its members. The
// first byte picks the reader; the rest of the input is split at NUL bytes into its texts. The
// sysfs case writes a small host tree under a temporary host root and has the fixture's mdadm
// stand-in print the report, as the real commands see them.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mdutil/md_config.h"
#include "mdutil/md_inspect.h"
#include "mdutil/sysfs.h"

namespace {

namespace fs = std::filesystem;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> Parts(const std::string& text, size_t n) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (out.size() + 1 < n) {
    size_t nul = text.find('\0', pos);
    if (nul == std::string::npos) break;
    out.push_back(text.substr(pos, nul - pos));
    pos = nul + 1;
  }
  out.push_back(pos <= text.size() ? text.substr(pos) : "");
  out.resize(n);
  return out;
}

// A host root of its own, with the mdadm stand-in first on PATH.
const std::string& HostRoot() {
  static const std::string root = [] {
    char tmpl[] = "/tmp/fuzz-md-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    setenv("TOLVA_HOST_ROOT", dir.c_str(), 1);
    std::string path =
        std::string(TV_MD_FIXTURE_BIN) + ":" + (getenv("PATH") ? getenv("PATH") : "");
    setenv("PATH", path.c_str(), 1);
    std::atexit([] { fs::remove_all(getenv("TOLVA_HOST_ROOT")); });
    return dir;
  }();
  return root;
}

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 16384) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0: {
      auto kv = mdutil::parseKeyValuePair(text);
      for (const auto& [k, v] : kv) Check(k.find('\n') == std::string::npos);
      break;
    }
    case 1: {
      // The record as commands use it: drive group and drive states from its entries.
      tvapi::MDConfig config;
      if (!config.ParseFromString(text)) break;
      HostRoot();
      for (const auto& [id, group] : config.dg_map()) {
        Check(!mdutil::GetDGState(group).empty());
        for (const auto& [slot, nqn] : group.pds()) Check(!mdutil::GetPDState(&group, nqn).empty());
      }
      break;
    }
    case 2: {
      Check(!mdutil::trimPartitionSuffix(text).empty() || text.empty() ||
            text.find('p') != std::string::npos);
      break;
    }
    case 3: {
      // One array, md9: its mdadm report, its sysfs state files, one member and its state.
      const std::string& root = HostRoot();
      auto p = Parts(text, 7);
      const std::string md = root + "/sys/devices/virtual/block/md9";
      fs::remove_all(root + "/sys");
      fs::remove_all(root + "/.mdadm");
      Write(root + "/.mdadm/md9.detail", p[0]);
      Write(md + "/md/array_state", p[1]);
      Write(md + "/md/degraded", p[2]);
      Write(md + "/md/sync_completed", p[3]);
      Write(md + "/size", p[4]);
      Write(md + "/md/dev-nvme0n1/state", p[5]);
      Write(md + "/md/dev-nvme0n1/recovery_start", p[6]);
      auto info = mdutil::GetMDInfo("/dev/md9");
      if (info.ok()) {
        Check(static_cast<int>(info.value.Devices.size()) <= mdutil::kMaxMDSlots);
        Check(!info.value.State.empty());
      }
      break;
    }
  }
  return 0;
}
