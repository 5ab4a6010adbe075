// A throw-away host root for tests: a fresh temporary folder with host/ (the root, named by
// TOLVA_HOST_ROOT) and bin/ (stand-ins for external programs, first on PATH). Fixture folders
// given to it lend their host/ tree and their bin/ stand-ins. Both variables are restored, and the
// folder removed, when it goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "os/host_fs.h"

namespace support {

class TempHost {
 public:
  // `fixtures`: folders whose host/ and bin/ are copied in (either may be missing).
  explicit TempHost(const std::vector<std::string>& fixtures = {});
  ~TempHost();
  TempHost(const TempHost&) = delete;
  TempHost& operator=(const TempHost&) = delete;

  // The temporary folder: host/ (the root) and bin/ (the stand-ins) lie in it.
  const std::string& base() const { return base_; }
  const std::string& root() const { return root_; }
  os::RootedFs fs() const { return os::RootedFs(root_); }
  // Where host path `host_path` lies in the real file system.
  std::string Path(const std::string& host_path) const { return root_ + host_path; }

  // Each makes the missing folders on the way.
  void Write(const std::string& host_path, const std::string& content) const;
  // Replaces whatever is at `host_path` by a link with the target text `target`.
  void Symlink(const std::string& target, const std::string& host_path) const;
  void MakeDir(const std::string& host_path) const;
  // A sparse file of `size` bytes.
  void Sparse(const std::string& host_path, uint64_t size) const;
  void Remove(const std::string& host_path) const;
  std::string Read(const std::string& host_path) const;
  bool Exists(const std::string& host_path) const;
  // Permission bits and inode of a host path (not following a final link); -1 and 0 when missing.
  int Mode(const std::string& host_path) const;
  ino_t Inode(const std::string& host_path) const;

  // The lines of a stand-in's call log, a host path (".dmsetup/calls", ".mdadm/calls").
  std::vector<std::string> Calls(const std::string& log) const;

 private:
  std::string base_;
  std::string root_;
  std::string old_root_;
  std::string old_path_;
  bool had_root_ = false;
};

}  // namespace support
