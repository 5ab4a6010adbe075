// Small readers of sysfs and device names, shared by the MD inspection routines.
#pragma once

#include <string>

#include "base/error.h"

namespace mdutil {

// The whole content of the host file at `path` with leading and trailing white space removed.
base::Result<std::string> readfile(const std::string& path);

// The whole device of a partition: for a name beginning "nvme", the text before its first "p"
// (nvme0n1p2 gives nvme0n1). A path ("/dev/nvme0n1p2") keeps its folder. Other names (sda1,
// nvme1n1) come back unchanged.
std::string trimPartitionSuffix(const std::string& device);

// The device path ("/dev/nvme0n1") of the NVMe namespace whose controller's subsystem NQN is
// exactly `nqn`; the first in name order among /sys/block entries named like nvme<N>n<M>. The
// error is "subnqn <nqn> not found", or the listing error of /sys/block.
base::Result<std::string> GetNvmeDevicePath(const std::string& nqn);

}  // namespace mdutil
