// systemd drop-ins that bind mount units to the product's service: one "override.conf" in
// /etc/systemd/system/<unit>.mount.d per mount unit, with exactly kMountDropIn as its content.
// A drop-in with any other content is someone else's and is never changed or removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "os/host_fs.h"

namespace mount {

// The whole content of the product's drop-in.
inline constexpr std::string_view kMountDropIn =
    "[Unit]\n"
    "BindsTo=tolva.service\n"
    "After=tolva.service\n";

// The folder of the system's unit files.
inline constexpr std::string_view kSystemdUnitDir = "/etc/systemd/system";

// The escaped unit name (without ".mount") of the mount point as /etc/fstab writes it: the
// table's escapes are decoded, then the path is escaped as systemd names its mount unit. A mount
// point that decodes to no normalized path ("/mnt/../x", a NUL byte, written or as "\000") is
// refused with "<mount point> is not a normalized path".
base::Result<std::string> MountUnitOfFstabMountPoint(const std::string& mount_point);

// The host path of the drop-in of mount unit `unit`.
std::string MountDropInPath(const std::string& unit);

// The mount point that a drop-in folder's unit name stands for, for messages. A name that
// systemd's escaping cannot have made is mapped leniently: "-" as "/", valid "\xNN" decoded,
// anything else kept ("data-" gives "/data/").
std::string MountPointOfUnit(const std::string& unit);

// The units ("mnt-data") whose drop-in folder holds an override.conf with exactly kMountDropIn,
// in the byte order of their folder names. A missing unit folder gives none.
std::vector<std::string> ListOwnMountDropIns(const os::RootedFs& fs);

// Removes the product's drop-in of `unit`, then its folder when that is empty. An error means the
// drop-in is still in place; a drop-in already gone counts as removed.
base::MaybeError RemoveMountDropIn(const os::RootedFs& fs, const std::string& unit);

// Puts the product's drop-in of `unit` in place: the folder is made (rwxr-xr-x) when missing and
// the file written by atomic replacement (rw-r--r--). A drop-in already in place, a regular file
// with exactly that content and those permission bits, is left untouched.
base::MaybeError WriteMountDropIn(const os::RootedFs& fs, const std::string& unit);

}  // namespace mount
