// The file-system table, /etc/fstab: one mount per line, fields separated by white space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "os/host_fs.h"

namespace mount {

// One line of the table, its fields as written (escapes such as "\040" are kept). A NUL byte,
// which no reader of the table takes as part of a field, is kept as its escape "\000", so that a
// field stays printable and still decodes to what it holds.
struct FstabEntry {
  std::string Device;   // the device: a path, UUID=..., LABEL=...
  std::string File;     // the mount point
  std::string VfsType;  // the file-system type
  std::string MntOps;   // the mount options, comma-separated
  int64_t Freq = 0;     // the fifth field, 0 when absent
  int64_t PassNo = 0;   // the sixth field, 0 when absent
};

// The entries of a table's text in file order. Each line is trimmed; empty lines and lines that
// start with "#" are skipped. Any other line needs at least four fields, and a fifth and a sixth
// field, when present, must be decimal integers with an optional sign. A bad line fails the
// whole table with "Syntax error at line N: <reason>", lines counted from 1, skipped ones too.
base::Result<std::vector<FstabEntry>> ParseFstab(std::string_view text);

// Tables larger than this are refused unread: hosts with thousands of mounts keep a few hundred
// KiB, and the whole table is held in memory while it is read.
inline constexpr size_t kMaxFstabBytes = 16u << 20;

// ParseFstab of the host file `path`; a file that cannot be read gives the read error, one larger
// than kMaxFstabBytes "read <path>: file too large (more than 16 MiB)".
base::Result<std::vector<FstabEntry>> ReadFstab(const os::RootedFs& fs,
                                                const std::string& path = "/etc/fstab");

// A field with the table's octal escapes decoded, as the mount tools read it: a backslash and
// three octal digits stand for one byte ("/mnt/my\040data" is "/mnt/my data"); any other
// backslash stands for itself. A NUL byte, written or decoded, is kept: the text is not cut short
// there (which would make "/mnt/a\000b" the path "/mnt/a" of another mount), so that whoever uses
// the field refuses it.
std::string UnescapeFstabField(std::string_view field);

}  // namespace mount
