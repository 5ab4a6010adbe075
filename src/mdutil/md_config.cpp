/*
 * Loads, edits and rewrites the protobuf record of drive groups. LoadMDConfig and SaveMDConfig
 * take no lock of their own: DeleteDG wraps both in one MDLock, while ReadMDConfig passes its lock
 * to the caller inside the result.
 */
#include "mdutil/md_config.h"

#include <cerrno>

#include "os/host_fs.h"
#include "tvoutput/status_error.h"

namespace mdutil {

std::string MDVDNQN(const std::string& md_uuid) { return kMDVDNQNPrefix + md_uuid; }

base::Result<tvapi::MDConfig> LoadMDConfig() {
  tvapi::MDConfig config;
  int err = 0;
  auto data = os::RootedFs::Host().ReadFile(kMDConfigPath, &err);
  if (!data.ok()) {
    if (err == ENOENT) return config;  // no record yet: nothing imported
    return *data.error;
  }
  if (!config.ParseFromString(data.value)) {
    return base::Error::Plain("decode " + os::RootedFs::Host().Real(kMDConfigPath) +
                              ": invalid MD configuration data");
  }
  return config;
}

base::MaybeError SaveMDConfig(const tvapi::MDConfig& config) {
  std::string data;
  if (!config.SerializeToString(&data)) return base::Error::Plain("encode MD config: failed");
  return os::RootedFs::Host().WriteFileAtomic(kMDConfigPath, data, 0644, true);
}

base::MaybeError DeleteDG(uint32_t dg_id) {
  // Held until return, so another lock holder cannot change the record between the load and the
  // save and have its change overwritten.
  auto lock = MDLock::Acquire();
  if (!lock.ok()) return lock.error;

  auto config = LoadMDConfig();
  if (!config.ok()) return tvoutput::GeneralError("Failed to load MD config");
  auto& dgs = *config.value.mutable_dg_map();
  auto group = dgs.find(dg_id);
  // Leaving here skips the save, so the file is not rewritten for an unknown group.
  if (group == dgs.end()) return tvoutput::NonExistError("DG%d not found", dg_id);

  auto& pds = *config.value.mutable_pd_map();
  for (const auto& [pd_id, nqn] : group->second.pds()) {
    // A negative key names no entry of pd_map, whose keys are unsigned.
    if (pd_id >= 0) pds.erase(static_cast<uint32_t>(pd_id));
  }
  // The group goes last because the loop above walks its pds; erasing it earlier would leave the
  // iterator dangling.
  dgs.erase(group);
  return SaveMDConfig(config.value);
}

MDConfigReading ReadMDConfig() {
  MDConfigReading reading;
  auto lock = MDLock::Acquire();
  if (lock.ok()) {
    reading.lock = std::move(lock.value);
  } else {
    reading.lock_error = lock.error;
  }
  reading.config = LoadMDConfig();
  return reading;
}

}  // namespace mdutil
