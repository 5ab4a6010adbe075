/*
 * Checks how AclWritersOf sorts the raw bytes of a POSIX access ACL: somebody besides root and the
 * given user may write, nobody else may, or the bytes can't be read. Acl() puts a case's entries
 * into a well-formed attribute, while AclBytes() alone makes the odd ones. A single loop then runs
 * the table.
 */
#include "tolvamon/posix_acl.h"

#include <gtest/gtest.h>

#include "hook_files.h"

namespace tolvamon {
namespace {

using testing::AclBytes;
using testing::AclEntry;
using testing::kAclGroup;
using testing::kAclGroupObj;
using testing::kAclMask;
using testing::kAclOther;
using testing::kAclUser;
using testing::kAclUserObj;
using testing::kNoId;

constexpr uid_t kSelf = 1000;

// The entries every access ACL has, around those of a case.
std::string Acl(std::vector<AclEntry> named, uint16_t other = 5) {
  // The group's 5 and the default 5 for others lack the write bit (2), and the owner's 7 must not
  // count, so the additions of a case alone decide its result.
  std::vector<AclEntry> all = {{kAclUserObj, 7, kNoId}, {kAclGroupObj, 5, kNoId}};
  all.insert(all.end(), named.begin(), named.end());
  all.push_back({kAclOther, other, kNoId});
  return AclBytes(all);
}

TEST(AclWritersOf, NamedWritersOtherThanRootAndSelf) {
  struct Case {
    const char* what;
    std::string attr;
    AclWriters want;
  };
  // The mask limits named users and groups wherever it stands: user 7 & mask 5 = 5 has no write
  // bit, group 3 & mask 7 = 3 keeps it. Cutting at 10 bytes leaves the 4-byte header and 6 bytes
  // of an 8-byte entry.
  const Case cases[] = {
      {"the mode bits only", Acl({}), AclWriters::kNone},
      {"a user may write", Acl({{kAclUser, 7, 65534}, {kAclMask, 7, kNoId}}), AclWriters::kOthers},
      {"a user may write, no mask", Acl({{kAclUser, 2, 65534}}), AclWriters::kOthers},
      {"the mask holds the write back", Acl({{kAclUser, 7, 65534}, {kAclMask, 5, kNoId}}),
       AclWriters::kNone},
      {"the mask comes first", Acl({{kAclMask, 5, kNoId}, {kAclUser, 7, 65534}}),
       AclWriters::kNone},
      {"a user may read", Acl({{kAclUser, 5, 65534}, {kAclMask, 7, kNoId}}), AclWriters::kNone},
      {"root may write", Acl({{kAclUser, 7, 0}, {kAclMask, 7, kNoId}}), AclWriters::kNone},
      {"tolvamon's user may write", Acl({{kAclUser, 7, kSelf}, {kAclMask, 7, kNoId}}),
       AclWriters::kNone},
      {"a group may write", Acl({{kAclGroup, 3, 100}, {kAclMask, 7, kNoId}}), AclWriters::kOthers},
      {"root's group may write", Acl({{kAclGroup, 7, 0}, {kAclMask, 7, kNoId}}), AclWriters::kNone},
      {"others may write", Acl({}, 7), AclWriters::kOthers},
      {"version 1", AclBytes({{kAclUserObj, 7, kNoId}}, 1), AclWriters::kUnreadable},
      {"no header", "", AclWriters::kUnreadable},
      {"a cut entry", Acl({}).substr(0, 10), AclWriters::kUnreadable},
      {"an unknown tag", Acl({{0x40, 0, 0}}), AclWriters::kUnreadable},
      {"two masks", Acl({{kAclMask, 7, kNoId}, {kAclMask, 5, kNoId}}), AclWriters::kUnreadable},
      {"the header alone", AclBytes({}), AclWriters::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AclWritersOf(c.attr, kSelf), c.want) << c.what;
  }
}

}  // namespace
}  // namespace tolvamon
