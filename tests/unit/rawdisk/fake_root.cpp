/*
 * Creates a temporary directory, points an environment variable at it for the object's lifetime
 * and fills it on request. Path only joins the root and the host path, so host paths must start
 * with a slash. The environment belongs to the whole process, so objects that overlap must go in
 * reverse order of creation.
 */
#include "fake_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace rawdisk_test {

namespace fs = std::filesystem;

FakeRoot::FakeRoot() {
  char tmpl[] = "/tmp/rawdisk-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  // The flag tells a variable that was set but empty from one that was not set, which the
  // destructor must unset again.
  if (const char* old = std::getenv("TOLVA_HOST_ROOT")) {
    had_root_ = true;
    old_root_ = old;
  }
  setenv("TOLVA_HOST_ROOT", root_.c_str(), 1);
}

FakeRoot::~FakeRoot() {
  if (had_root_) {
    setenv("TOLVA_HOST_ROOT", old_root_.c_str(), 1);
  } else {
    unsetenv("TOLVA_HOST_ROOT");
  }
  // With an error code, a failed removal does not throw out of the destructor, which would end the
  // process.
  std::error_code ec;
  fs::remove_all(root_, ec);
}

void FakeRoot::Write(const std::string& host_path, const std::string& content) const {
  fs::create_directories(fs::path(Path(host_path)).parent_path());
  std::ofstream(Path(host_path), std::ios::binary | std::ios::trunc) << content;
}

std::string FakeRoot::Read(const std::string& host_path) const {
  std::ifstream in(Path(host_path), std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void FakeRoot::Mkdir(const std::string& host_path) const {
  fs::create_directories(Path(host_path));
}

void FakeRoot::Symlink(const std::string& target, const std::string& host_path) const {
  fs::create_directories(fs::path(Path(host_path)).parent_path());
  // The target is stored as given, without the root in front.
  fs::create_symlink(target, Path(host_path));
}

void FakeRoot::Sparse(const std::string& host_path, uint64_t size) const {
  fs::create_directories(fs::path(Path(host_path)).parent_path());
  int fd = ::open(Path(host_path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    throw std::runtime_error("cannot make " + Path(host_path));
  }
  ::close(fd);
}

}  // namespace rawdisk_test
