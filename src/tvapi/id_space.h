// How object IDs and sizes are laid out between the daemon and the imported MD arrays: the one
// place both programs (and, through contrib/ansible's id_space module, the Ansible collection)
// take them from.
#pragma once

#include <cstdint>

namespace tvapi {

// The daemon's PDs are 0 to 31 and its DGs 0 to 3. PDs from 32 and DGs from 4 on are MD objects,
// known only from the MD configuration file.
inline constexpr int32_t kFirstMDPdId = 32;
inline constexpr int32_t kFirstMDDgId = 4;
inline constexpr int32_t kLastDaemonPdId = kFirstMDPdId - 1;
inline constexpr int32_t kLastDaemonDgId = kFirstMDDgId - 1;

// The daemon counts DG and VD space, and the positions of initialisation, resync and consistency
// checks, in blocks of this many bytes.
inline constexpr uint64_t kBlockBytes = 4096;
// A PD's size (its sector count), a rebuild's position and the kernel's block-device sizes (sysfs
// "size") count sectors of this many bytes.
inline constexpr uint64_t kSectorBytes = 512;

}  // namespace tvapi
