// A throw-away host root named by TOLVA_HOST_ROOT for the raw-disk tests; the old value is put
// back when it goes.
#pragma once

#include <cstdint>
#include <string>

namespace rawdisk_test {

class FakeRoot {
 public:
  FakeRoot();
  ~FakeRoot();
  FakeRoot(const FakeRoot&) = delete;
  FakeRoot& operator=(const FakeRoot&) = delete;

  const std::string& root() const { return root_; }
  // Where host path `host_path` lies in the real file system.
  std::string Path(const std::string& host_path) const { return root_ + host_path; }

  // Writes a file, making its folders.
  void Write(const std::string& host_path, const std::string& content) const;
  std::string Read(const std::string& host_path) const;
  void Mkdir(const std::string& host_path) const;
  // A symbolic link at `host_path` with the target text `target`, making its folder.
  void Symlink(const std::string& target, const std::string& host_path) const;
  // A sparse file of `size` bytes.
  void Sparse(const std::string& host_path, uint64_t size) const;

 private:
  std::string root_;
  std::string old_root_;
  bool had_root_ = false;
};

}  // namespace rawdisk_test
