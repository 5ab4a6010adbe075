#include "temp_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace common_test {

namespace fs = std::filesystem;

TempHost::TempHost() {
  // mkdtemp overwrites the X's in place, so base_ may only be taken from tmpl after the call.
  std::string tmpl = (fs::temp_directory_path() / "tv-common-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
  base_ = tmpl;
  root_ = base_ + "/host";
  fs::create_directories(root_);
  fs::copy(fs::path(TV_MOUNT_FIXTURES) / "bin", base_ + "/bin", fs::copy_options::recursive);
  if (const char* r = std::getenv("TOLVA_HOST_ROOT")) {
    // Tells an unset variable from one set to an empty text, so the destructor knows whether to
    // restore or unset it.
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
  // The overload with an error code reports a failed removal without throwing, which would end the
  // program inside a destructor.
  std::error_code ec;
  fs::remove_all(base_, ec);
}

void TempHost::Write(const std::string& host_path, const std::string& content) const {
  fs::create_directories(fs::path(Path(host_path)).parent_path());
  std::ofstream out(Path(host_path), std::ios::binary | std::ios::trunc);
  out << content;
}

void TempHost::Symlink(const std::string& target, const std::string& host_path) const {
  fs::create_directories(fs::path(Path(host_path)).parent_path());
  fs::create_symlink(target, Path(host_path));
}

void TempHost::MakeDir(const std::string& host_path) const {
  fs::create_directories(Path(host_path));
}

std::string TempHost::Read(const std::string& host_path) const {
  // A missing file reads as an empty text, so Calls returns no lines for a log never written.
  std::ifstream in(Path(host_path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempHost::Exists(const std::string& host_path) const {
  struct stat st {};
  // lstat does not follow a final link, so a dangling symlink counts as existing.
  return ::lstat(Path(host_path).c_str(), &st) == 0;
}

int TempHost::Mode(const std::string& host_path) const {
  struct stat st {};
  if (::lstat(Path(host_path).c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

ino_t TempHost::Inode(const std::string& host_path) const {
  struct stat st {};
  // A missing path gives 0 here, where Mode gives -1.
  if (::lstat(Path(host_path).c_str(), &st) != 0) return 0;
  return st.st_ino;
}

std::vector<std::string> TempHost::Calls(const std::string& log) const {
  std::vector<std::string> lines;
  // Path merely joins the strings, so the slash is needed.
  std::istringstream in(Read("/" + log));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace common_test
