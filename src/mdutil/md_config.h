// The MD configuration file: the local record of imported software-RAID drive groups, their
// virtual drives (one per MD array) and their member drives. Its whole content is one MDConfig
// message in the Protocol Buffers binary encoding. Entries are added outside this program; this
// program reads the record and removes groups from it.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"
#include "mdutil/md_lock.h"
#include "tolvaapi.pb.h"

namespace mdutil {

// Host paths of the record and its folder.
inline constexpr char kMDConfigDir[] = "/etc/tolva";
inline constexpr char kMDConfigName[] = "tolva_md.conf";
inline constexpr char kMDConfigPath[] = "/etc/tolva/tolva_md.conf";

// Fixed texts of MD virtual drives: their model, and the NQN prefix their md_uuid follows.
inline constexpr char kMDVDModel[] = "TOLVA MD";
inline constexpr char kMDVDNQNPrefix[] = "nqn.2023-06.com.vantorix:";
std::string MDVDNQN(const std::string& md_uuid);

// The record; an empty one when the file does not exist. Read and decode errors are returned.
// Callers hold the MD lock around it.
base::Result<tvapi::MDConfig> LoadMDConfig();

// Writes the record, creating its folder (rwxr-xr-x) when missing. The file is replaced
// atomically: the bytes go to a temporary file in the same folder, which is flushed to disk and
// renamed over the old file, and the folder is flushed too; readers see the old record or the new
// one, never a part. Errors are plain (no status code). Callers hold the MD lock around it.
base::MaybeError SaveMDConfig(const tvapi::MDConfig& config);

// Removes drive group `dg_id` from the record: its dg_map entry (with its VDs) and the pd_map
// entries named by the keys of its pds. Nothing else changes, and the MD arrays themselves are
// left alone. Runs under the MD lock for its whole course, so the caller must not hold it.
// Errors: the lock error (code 9); "Failed to load MD config" (code 9); "DG<id> not found"
// (code 5); the plain error of SaveMDConfig.
base::MaybeError DeleteDG(uint32_t dg_id);

// What the reading branches of the commands (list and describe of PDs, DGs and VDs) hold from
// loading the record until they have reported their result.
struct MDConfigReading {
  MDLock lock;                           // held unless lock_error is set
  base::MaybeError lock_error;           // why the lock could not be taken
  base::Result<tvapi::MDConfig> config;  // the record, or why it could not be loaded
};

// Takes the MD lock and loads the record. When the lock cannot be taken the record is still read:
// SaveMDConfig replaces the file atomically, so an unlocked reader sees a whole record, old or
// new; the lock failure is kept in lock_error and not reported. The caller keeps the returned
// object until it has reported.
MDConfigReading ReadMDConfig();

}  // namespace mdutil
