/*
 * Decodes the attribute's bytes into entries and weighs their write bits in two passes. The first
 * pass finds the mask, the second applies it, so entries listed ahead of the mask are held back by
 * it too. A malformed attribute gives kUnreadable, even when a foreign writer was already found.
 */
#include "tolvamon/posix_acl.h"

#include <cstdint>

namespace tolvamon {
namespace {

// The entries' tags and the write permission, as the kernel's posix_acl_xattr.h has them.
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10,
                   kOther = 0x20;
constexpr uint16_t kWrite = 0x02;
constexpr uint32_t kVersion = 2;

// The cast through unsigned char keeps bytes from 0x80 up from sign-extending. `at + bytes` must
// lie within `s`.
uint32_t Little(std::string_view s, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) {
    v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  }
  return v;
}

struct Entry {
  uint16_t tag, perm;
  uint32_t id;
};

Entry EntryAt(std::string_view attr, size_t n) {
  size_t at = 4 + 8 * n;
  return {static_cast<uint16_t>(Little(attr, at, 2)),
          static_cast<uint16_t>(Little(attr, at + 2, 2)), Little(attr, at + 4, 4)};
}

}  // namespace

AclWriters AclWritersOf(std::string_view attr, uid_t self) {
  // The size test comes first, so the reads stay in bounds: 28 bytes hold the version and 3
  // entries.
  if (attr.size() < 4 || (attr.size() - 4) % 8 != 0 || Little(attr, 0, 4) != kVersion) {
    return AclWriters::kUnreadable;
  }
  const size_t count = (attr.size() - 4) / 8;
  // Without a mask nothing is held back.
  uint16_t mask = 0xffff;
  bool masked = false;
  for (size_t n = 0; n < count; ++n) {
    Entry e = EntryAt(attr, n);
    if (e.tag != kMask) continue;
    if (masked) return AclWriters::kUnreadable;
    masked = true;
    mask = e.perm;
  }
  bool others = false;
  for (size_t n = 0; n < count; ++n) {
    Entry e = EntryAt(attr, n);
    switch (e.tag) {
      case kUserObj:
      case kGroupObj:
      case kMask:
        break;
      case kUser:
        // Permissions 6 under mask 4 leave no write bit, so such an entry does not count.
        others = others || ((e.perm & mask & kWrite) && e.id != 0 && e.id != self);
        break;
      case kGroup:
        others = others || ((e.perm & mask & kWrite) && e.id != 0);
        break;
      case kOther:
        // The mask does not limit "other".
        others = others || (e.perm & kWrite);
        break;
      default:
        return AclWriters::kUnreadable;
    }
  }
  return others ? AclWriters::kOthers : AclWriters::kNone;
}

}  // namespace tolvamon
