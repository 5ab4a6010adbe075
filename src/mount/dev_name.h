// Kernel device names behind the device fields of /etc/fstab, for telling which file systems live
// on the product's virtual drives. Every path, link targets included, is looked up inside the
// host root.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "os/host_fs.h"

namespace mount {

// The kernel name of the device an fstab device field names: "UUID=<id>" stands for
// "/dev/disk/by-uuid/<id>", any other field is taken as a path (so LABEL= and the like normally
// fail). A symbolic link is resolved completely, relative targets against their folder, and the
// last element of the result is the name ("UUID=x" linked to ../../dm-3 gives "dm-3";
// "/dev/tvd0n1" gives "tvd0n1"). Fails when the path or a link on the way is missing.
base::Result<std::string> GetFSTABDevName(const std::string& field);
base::Result<std::string> GetFSTABDevName(const os::RootedFs& fs, const std::string& field);

// The name of the device behind the stripe cache of device-mapper device `name` ("dm-3"), read
// from the table that `dmsetup table /dev/<name>` prints; `name` unchanged when the table is not
// a stripe cache or the backend cannot be found.
std::string GetStripecacheBackendDev(const std::string& name);
std::string GetStripecacheBackendDev(const os::RootedFs& fs, const std::string& name);

// The backend's device number ("259:3") in the text of a device-mapper table: the fifth
// white-space separated field of a text that mentions "stripecache", when it is a device number
// (decimal major, ":", decimal minor); nothing otherwise.
std::optional<std::string> StripecacheBackendNumber(const std::string& table);

// The name that `/sys/dev/block/<number>` links to ("259:3" -> "tvd2n1"); nothing unless it is a
// symbolic link that resolves.
std::optional<std::string> BlockDevNameOfNumber(const os::RootedFs& fs, const std::string& number);

}  // namespace mount
