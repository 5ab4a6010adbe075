// The operating system's list of running processes.
#pragma once

#include <optional>
#include <string>

namespace tvapi {

// Whether a process whose executable's base name is exactly `name` runs; nullopt when the process
// list cannot be read. The name comes from the target of /proc/<pid>/exe, or, where that link
// cannot be read, from the first word of /proc/<pid>/cmdline.
std::optional<bool> IsProcessRunning(const std::string& name);

}  // namespace tvapi
