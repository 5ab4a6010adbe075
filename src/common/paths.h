// Where the product's files and the host's files are.
#pragma once

#include <string>

namespace common {

// The product root: $ProgramFiles/Vantorix, or /opt/Vantorix when ProgramFiles is unset.
std::string ProductRoot();
// A path under the product root; `rel` starts with "/" (for example "/logs/tolvactl.log").
std::string ProductPath(const std::string& rel);
// A host path ("/etc/fstab", "/dev/nvme0n1") re-rooted under $TOLVA_HOST_ROOT when it is set and
// not empty; the path itself otherwise.
std::string HostPath(const std::string& path);
// The daemon executable.
std::string TolvaServerBin();

}  // namespace common
