// Reading the host's files (sysfs, /dev links, /etc) under the host root. When $TOLVA_HOST_ROOT
// names a folder, every lookup is confined to it: absolute symbolic-link targets and ".." are
// resolved inside that folder, as if it were "/", so neither a crafted name nor a link in a test
// tree can reach the real host.
#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace mdutil {

// The whole content of the file at host path `path`. On failure `os_errno`, when given, receives
// the system's error number (ENOENT for a missing file).
common::Result<std::string> ReadHostFile(const std::string& path, int* os_errno = nullptr);

// The target text of the symbolic link at host path `path`, as stored in the link.
common::Result<std::string> ReadHostLink(const std::string& path);

// The names in the folder at host path `path` ("." and ".." left out), in byte order.
common::Result<std::vector<std::string>> ListHostDir(const std::string& path);

// A descriptor (O_RDONLY | O_DIRECTORY) of the folder at host path `path`, looked up inside the
// host root like the reads. With `create`, missing folders on the way are made with rwxr-xr-x
// first. The caller closes it. On failure `os_errno`, when given, receives the error number.
common::Result<int> OpenHostDir(const std::string& path, bool create, int* os_errno = nullptr);

// A plain error "<op> <path>: <reason>" for system error `err`, naming host path `path` where it
// lies in the file system (re-rooted).
cli::Error HostOsError(const std::string& op, const std::string& path, int err);

// The last element of a slash-separated path ("../../md127" gives "md127"; "/dev/" gives "").
std::string LastPathElement(const std::string& path);

// True for a name that can stand as one element of a path: not empty, not "." or "..", no "/"
// and no NUL.
bool IsPlainName(const std::string& name);

}  // namespace mdutil
