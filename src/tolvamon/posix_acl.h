// The POSIX access ACL of a file, as Linux keeps it in the extended attribute
// system.posix_acl_access, read for one question: may anyone but root and tolvamon's user write?
#pragma once

#include <sys/types.h>

#include <string_view>

namespace tolvamon {

// The attribute's name.
inline constexpr const char* kAclAccessAttr = "system.posix_acl_access";

enum class AclWriters {
  kNone,        // no entry lets another user or group write
  kOthers,      // a named user other than root and `self`, a named group other than root's, or
                // "other" may write (the mask applied)
  kUnreadable,  // not an ACL of version 2, or an entry of an unknown kind
};

// `attr`: the attribute's bytes, a little-endian 32-bit version (2), then entries of 8 bytes each:
// 16-bit tag, 16-bit permissions, 32-bit ID. The owner's and the owning group's entries are left
// to the mode bits, which show them.
AclWriters AclWritersOf(std::string_view attr, uid_t self);

}  // namespace tolvamon
