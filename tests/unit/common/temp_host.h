// A throw-away host root for the tests of host files: a fresh temporary folder named by
// TOLVA_HOST_ROOT, with the mount fixtures' dmsetup and systemctl stand-ins first on PATH. Both
// variables are restored afterwards.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "common/host_fs.h"

namespace common_test {

class TempHost {
 public:
  TempHost();
  ~TempHost();
  TempHost(const TempHost&) = delete;
  TempHost& operator=(const TempHost&) = delete;

  // The temporary folder: host/ (the root) and bin/ (the stand-ins) lie in it.
  const std::string& base() const { return base_; }
  const std::string& root() const { return root_; }
  common::RootedFs fs() const { return common::RootedFs(root_); }
  // Where host path `host_path` lies in the real file system.
  std::string Path(const std::string& host_path) const { return root_ + host_path; }

  // Each makes the missing folders on the way.
  void Write(const std::string& host_path, const std::string& content) const;
  void Symlink(const std::string& target, const std::string& host_path) const;
  void MakeDir(const std::string& host_path) const;
  std::string Read(const std::string& host_path) const;
  bool Exists(const std::string& host_path) const;
  // Permission bits and inode of a host path (not following a final link); -1 when missing.
  int Mode(const std::string& host_path) const;
  ino_t Inode(const std::string& host_path) const;

  // The lines of a stand-in's call log (".dmsetup/calls", ".systemctl/calls").
  std::vector<std::string> Calls(const std::string& log) const;

 private:
  std::string base_;
  std::string root_;
  std::string old_root_;
  std::string old_path_;
  bool had_root_ = false;
};

}  // namespace common_test
