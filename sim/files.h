// File helpers of the daemon: folders, whole-file reads and atomic replacement.
#pragma once

#include <string>

namespace sim {

// Creates `dir` and its parents. Returns "" or an error text.
std::string MakeDirs(const std::string& dir);

// Replaces `path` with `bytes`: a temporary file in the same folder, written, flushed to disk
// and renamed over the old file, so a crash leaves either the old or the new content.
std::string WriteFileAtomic(const std::string& path, const std::string& bytes, int mode = 0644);

// Reads a whole file. Returns false when it cannot be opened (errno tells why).
bool ReadFile(const std::string& path, std::string* bytes);

// Reads the whole regular file `path` without blocking on its open: a folder, FIFO or device in
// the file's place is refused. Returns "" or an error text naming the file; *missing is set when
// the file does not exist.
std::string ReadRegularFile(const std::string& path, std::string* bytes, bool* missing);

std::string DirName(const std::string& path);

}  // namespace sim
