/*
 * Builds a temporary folder tree, points the process environment at it, and offers file helpers
 * that work below its root. The helpers find their place by putting the root in front of the host
 * path, so a host path must begin with a slash. The environment belongs to the whole process, so
 * objects whose lives overlap must go in reverse order of creation to restore it properly.
 */
#include "support/host_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace support {

namespace fs = std::filesystem;

// The environment is changed last: a constructor that throws runs no destructor, so a failed copy
// must leave the variables as they were.
TempHost::TempHost(const std::vector<std::string>& fixtures) {
  std::string tmpl = (fs::temp_directory_path() / "tv-host-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  base_ = tmpl;
  root_ = base_ + "/host";
  fs::create_directories(root_);
  fs::create_directories(base_ + "/bin");
  // Links are copied as links, keeping their target text. For a regular file found in two
  // fixtures, the later one wins.
  const auto opts = fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                    fs::copy_options::overwrite_existing;
  for (const fs::path fixture : fixtures) {
    if (fs::exists(fixture / "host")) fs::copy(fixture / "host", root_, opts);
    if (fs::exists(fixture / "bin")) fs::copy(fixture / "bin", base_ + "/bin", opts);
  }
  // The flag tells an unset variable from one set to an empty string, so the destructor can
  // restore either.
  if (const char* r = std::getenv("TOLVA_HOST_ROOT")) {
    had_root_ = true;
    old_root_ = r;
  }
  const char* p = std::getenv("PATH");
  old_path_ = p ? p : "/usr/bin:/bin";
  ::setenv("TOLVA_HOST_ROOT", root_.c_str(), 1);
  ::setenv("PATH", (base_ + "/bin:" + old_path_).c_str(), 1);
}

TempHost::~TempHost() {
  if (had_root_) {
    ::setenv("TOLVA_HOST_ROOT", old_root_.c_str(), 1);
  } else {
    ::unsetenv("TOLVA_HOST_ROOT");
  }
  ::setenv("PATH", old_path_.c_str(), 1);
  std::error_code ec;
  // Tests may leave folders without rights; give them back before removing.
  for (auto it = fs::recursive_directory_iterator(base_, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // chmod follows links, so they are skipped to keep folders outside the tree unchanged. The
    // iterator enters a folder on the next increment, after its rights are back.
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(base_, ec);
}

void TempHost::Write(const std::string& host_path, const std::string& content) const {
  fs::create_directories(fs::path(Path(host_path)).parent_path());
  std::ofstream out(Path(host_path), std::ios::binary | std::ios::trunc);
  out << content;
}

void TempHost::Symlink(const std::string& target, const std::string& host_path) const {
  // create_symlink fails when the path already exists.
  Remove(host_path);
  fs::create_directories(fs::path(Path(host_path)).parent_path());
  fs::create_symlink(target, Path(host_path));
}

void TempHost::MakeDir(const std::string& host_path) const {
  fs::create_directories(Path(host_path));
}

// ftruncate sets the length without writing data, so a large size takes up almost no disk space.
void TempHost::Sparse(const std::string& host_path, uint64_t size) const {
  fs::create_directories(fs::path(Path(host_path)).parent_path());
  int fd = ::open(Path(host_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot make " + Path(host_path));
  }
  ::close(fd);
}

void TempHost::Remove(const std::string& host_path) const {
  std::error_code ec;
  fs::remove_all(Path(host_path), ec);
}

// A missing file reads as an empty string; Exists tells the two apart.
std::string TempHost::Read(const std::string& host_path) const {
  std::ifstream in(Path(host_path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// lstat looks at the link itself, so a dangling link counts as existing.
bool TempHost::Exists(const std::string& host_path) const {
  struct stat st {};
  return ::lstat(Path(host_path).c_str(), &st) == 0;
}

int TempHost::Mode(const std::string& host_path) const {
  struct stat st {};
  if (::lstat(Path(host_path).c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

ino_t TempHost::Inode(const std::string& host_path) const {
  struct stat st {};
  if (::lstat(Path(host_path).c_str(), &st) != 0) return 0;
  return st.st_ino;
}

std::vector<std::string> TempHost::Calls(const std::string& log) const {
  std::vector<std::string> lines;
  std::istringstream in(Read("/" + log));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace support
