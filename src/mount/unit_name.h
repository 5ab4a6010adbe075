// systemd unit names of file-system paths, as systemd names the mount unit of a mount point and
// as `systemd-escape --path` prints them.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace mount {

// The escaped name of `path` ("/mnt/my-data" gives "mnt-my\x2ddata", "/" gives "-"). The path is
// simplified first (repeated and trailing "/" and "." elements dropped); a path with a ".."
// element, an element longer than 255 bytes, a NUL byte, or 4096 bytes or more after
// simplification has no name. Each "/" becomes "-"; "-", "\" and every byte but ASCII letters,
// digits, ":", "_" and "." become "\xNN" (lower-case hex), and so does a leading ".".
base::Result<std::string> UnitNamePathEscape(std::string_view path);

// The path an escaped name stands for ("mnt-my\x2ddata" gives "/mnt/my-data", "-" gives "/").
// Fails unless the name is what UnitNamePathEscape makes of some path: "\x" needs two hex
// digits, and the path must have no empty, "." or ".." element and no NUL byte.
base::Result<std::string> UnitNamePathUnescape(std::string_view name);

}  // namespace mount
