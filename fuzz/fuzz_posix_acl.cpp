// libFuzzer target for the access ACL tolvamon reads from a hook folder's extended attribute
// system.posix_acl_access before it trusts the folder. Besides crashes and sanitizer reports it
// checks the verdict against a plain reading of the same bytes: an attribute of any other length
// or version is unreadable, and one whose entries let a named user other than root and tolvamon's,
// a named group other than root's, or everyone write is never taken as safe.
//
// Input: the attribute's bytes as they are (a little-endian 32-bit version, then entries of a
// 16-bit tag, 16-bit permissions and a 32-bit ID).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tolvamon/posix_acl.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

uint32_t Little(const uint8_t* p, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uid_t kSelf = 1000;
  const std::string_view attr(reinterpret_cast<const char*>(data), size);
  const tolvamon::AclWriters verdict = tolvamon::AclWritersOf(attr, kSelf);
  if (size < 4 || (size - 4) % 8 != 0 || Little(data, 4) != 2) {
    Check(verdict == tolvamon::AclWriters::kUnreadable);
    return 0;
  }
  // The mask, when there is one (a second one makes the attribute unreadable).
  uint32_t mask = 0xffff;
  for (size_t at = 4; at < size; at += 8) {
    if (Little(data + at, 2) == 0x10) mask = Little(data + at + 2, 2);
  }
  bool writer = false;
  for (size_t at = 4; at < size; at += 8) {
    const uint32_t tag = Little(data + at, 2), perm = Little(data + at + 2, 2),
                   id = Little(data + at + 4, 4);
    if (tag == 0x02 && (perm & mask & 2) && id != 0 && id != kSelf) writer = true;
    if (tag == 0x08 && (perm & mask & 2) && id != 0) writer = true;
    if (tag == 0x20 && (perm & 2)) writer = true;
  }
  if (writer) Check(verdict != tolvamon::AclWriters::kNone);
  return 0;
}
