// The SED key file of `edit config sed file`: one "GUID,KEY" entry a line.
//
// Lines end with LF or CRLF. Every blank (space) in a line is removed, keys included; tabs stay.
// Lines that are empty then are skipped (and still counted). A line must hold exactly one comma;
// the GUID before it begins with "nqn.", "t10." or "naa." (case-sensitive); the key after it may
// be empty. A GUID given again keeps the key of its last line. Keys are filed under range 0.
//
// Keys are secrets: no error names a key or shows a line of the file (which may hold one); the
// text read and the lines taken apart are wiped before their memory is given back.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "tolvaapi.pb.h"

namespace settings {

// Key files larger than this are refused: no operator keeps that many keys, and reading a device
// such as /dev/zero must end.
inline constexpr size_t kMaxSedKeyFileBytes = 64u << 20;

// Reads the file `file_name` (a path as typed; a pipe is fine) and files its keys into `conf`.
// Errors (plain, without a status code): the file cannot be opened or read ("open <file>: ...",
// "read <file>: ..."), it is larger than kMaxSedKeyFileBytes, or what ParseSedKeys refuses. The
// first error stops the reading; `conf` is then wiped.
base::MaybeError ReadSedKey(const std::string& file_name, tvapi::SedConfig* conf);

// Files the keys of the key file text `text` (read from `file_name`) into `conf`. Errors:
// "Invalid format in file <file>, line <n>" (not exactly one comma), "Invalid GUID in file
// <file>, line <n>" (the text before the comma is not a GUID; it is not shown, since it may be a
// key written in the wrong column), "Invalid UTF-8 in file <file>, line <n>".
base::MaybeError ParseSedKeys(std::string_view text, const std::string& file_name,
                              tvapi::SedConfig* conf);

// Wipes every key text of `conf` and empties it.
void WipeSedConfig(tvapi::SedConfig* conf);

}  // namespace settings
