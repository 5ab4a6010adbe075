// Files under a folder that stands for "/". Host paths ("/etc/fstab", "/sys/block", "/dev/...")
// live under the host root, $TOLVA_HOST_ROOT when it is set; every lookup through a RootedFs is
// confined to its folder: absolute symbolic-link targets and ".." resolve inside it, as if it were
// "/", so neither a crafted name nor a link in a tree can reach the real host.
//
// Files the tool keeps by name are opened the same careful way everywhere: without blocking (a
// FIFO in a file's place cannot hang a run), refused unless they are regular files, written by
// atomic replacement, and never through a final symbolic link.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace os {

class RootedFs {
 public:
  // `root` is the folder that stands for "/"; "" and "/" mean the real root.
  explicit RootedFs(std::string root);
  // The host root: $TOLVA_HOST_ROOT, or the real root when it is unset or empty.
  static RootedFs Host();

  // The folder standing for "/", without a trailing slash; "" for the real root.
  const std::string& root() const { return root_; }
  // Where host path `path` lies in the file system (the root folder followed by the path), as
  // messages name it.
  std::string Real(const std::string& path) const;

  // Opens host path `path` (O_CLOEXEC is added); -1 with errno set on failure. Under a root folder
  // the lookup starts there and cannot leave it.
  int Open(const std::string& path, int flags, mode_t mode = 0) const;
  // A descriptor (O_RDONLY | O_DIRECTORY) of the folder `path`. With `create`, missing folders on
  // the way are made with rwxr-xr-x, each inside its parent. On failure `os_errno`, when given,
  // receives the error number.
  base::Result<int> OpenDir(const std::string& path, bool create, int* os_errno = nullptr) const;

  // The whole content of the regular file `path`. The open does not block and anything but a
  // regular file is refused ("read <path>: not a regular file", `os_errno` EINVAL); a missing
  // file gives ENOENT in `os_errno`. A file larger than `max_bytes` is refused before it is read
  // ("read <path>: file too large (more than <max_bytes> bytes)", `os_errno` EFBIG; the size is
  // given in MiB when it is a whole number of them).
  base::Result<std::string> ReadFile(const std::string& path, int* os_errno = nullptr,
                                     size_t max_bytes = SIZE_MAX) const;
  // The target text of the symbolic link `path`, as stored in the link.
  base::Result<std::string> ReadLink(const std::string& path) const;
  // The names in the folder `path` ("." and ".." left out), in byte order.
  base::Result<std::vector<std::string>> ListDir(const std::string& path) const;
  // Whether an entry exists at `path` (a final symbolic link counts itself, dangling or not).
  bool Exists(const std::string& path) const;
  // `path` with every symbolic link along it resolved inside the root, as a host path
  // ("/dev/disk/by-uuid/x" -> "/dev/dm-3"). Fails when an element is missing.
  base::Result<std::string> Resolve(const std::string& path) const;
  // The number of entries that `pattern` matches as a glob pattern ("*", "?", "[...]" within a
  // path element), looked up inside the root. A pattern with a ".." element matches nothing.
  int CountGlobMatches(const std::string& pattern) const;

  // Replaces the file `path` with `bytes`, permission bits `mode`: a fresh temporary file in the
  // same folder is written, flushed to disk and renamed over the old one, and the folder is
  // flushed, so readers see the old content or the new one, never a part. A folder or other
  // non-file in the file's place is refused. With `create_dirs` missing folders are made first.
  // The temporary is unnamed while it is written and named ".<name>.XXXXXXXX" (eight hexadecimal
  // digits) only between its link and the rename; a writer holds its flock all along. Such a
  // temporary whose lock is free was left by a writer that was killed, and the next write of the
  // same file removes it. Readers never look at temporaries.
  base::MaybeError WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode,
                                   bool create_dirs) const;
  // Removes the entry `path` (not following a final link); `dir` removes an empty folder.
  // Returns 0 or the error number.
  int Remove(const std::string& path, bool dir = false) const;

 private:
  std::string root_;
};

// A file replaced whole, written in pieces: a fresh temporary in the file's folder takes the
// content and, at Commit, the file's name (as RootedFs::WriteFileAtomic does with content at hand).
// Until then the old file stays as it was; an AtomicFile destroyed before Commit leaves no trace.
class AtomicFile {
 public:
  // Starts the replacement of `path` under `fs` with permission bits `mode`; with `create_dirs`
  // missing folders are made first. Refuses a folder or other non-file in the file's place. On
  // failure `os_errno`, when given, receives the error number (EINVAL for a refused name or file).
  static base::Result<AtomicFile> Open(const RootedFs& fs, const std::string& path, mode_t mode,
                                       bool create_dirs, int* os_errno = nullptr);
  // The same for the file `name` in the folder open as `dir_fd` (which stays the caller's), named
  // `shown` in messages: the temporary is made, and renamed, in that folder whatever happens to
  // the path that led to it.
  static base::Result<AtomicFile> OpenIn(int dir_fd, const std::string& name,
                                         const std::string& shown, mode_t mode,
                                         int* os_errno = nullptr);
  // No file: Commit fails, Discard does nothing.
  AtomicFile() = default;
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  ~AtomicFile();

  // Where the content goes.
  int fd() const { return fd_; }
  // The temporary's path, as messages about writing it name it.
  const std::string& temporary_shown() const { return tmp_shown_; }
  // Flushes the content to disk and gives it the file's name; the folder is flushed too. On
  // failure the temporary is removed and the old file stays.
  base::MaybeError Commit();
  // Gives up: the temporary is removed, the old file stays.
  void Discard();

 private:
  // Starts the replacement in the folder open as `dir_fd`, which it takes.
  static base::Result<AtomicFile> Start(int dir_fd, const std::string& name, std::string shown,
                                        std::string dir_shown, mode_t mode, int& err);

  int fd_ = -1;
  int dir_fd_ = -1;
  bool linked_ = false;    // the temporary has a name in the folder
  std::string name_;       // the file's name in its folder
  std::string tmp_;        // the temporary's name in the folder
  std::string shown_;      // the file, as messages name it
  std::string dir_shown_;  // its folder, as messages name it
  std::string tmp_shown_;  // the temporary, as messages name it
};

// A plain error "<op> <shown>: <reason>" for system error `err`, with the reason in lower case
// ("open /etc/fstab: no such file or directory").
base::Error OsError(const std::string& op, const std::string& shown, int err);
// The system's text for `err`, starting in lower case.
std::string ErrnoText(int err);

// The last element of a slash-separated path ("../../md127" gives "md127"; "/dev/" gives "").
std::string LastPathElement(const std::string& path);
// True for a name that can stand as one element of a path: not empty, not "." or "..", no "/"
// and no NUL.
bool IsPlainName(const std::string& name);
// The folder part of `path` ("/a/b" gives "/a"; "/a" gives "/"; "a" gives ".").
std::string DirName(const std::string& path);

// Writes all of `data` to `fd`, retrying after interruptions; 0 or the error number.
int WriteAll(int fd, std::string_view data);

}  // namespace os
