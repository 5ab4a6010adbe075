#include "tvlog/rotating_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace tvlog {
namespace {

namespace fs = std::filesystem;

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string Op(const char* op, const std::string& path, int err) {
  return std::string(op) + " " + path + ": " + ErrnoText(err);
}

}  // namespace

RotatingWriter::RotatingWriter(std::string path, uint64_t max_bytes, int max_backups)
    : path_(std::move(path)), max_bytes_(max_bytes), max_backups_(max_backups) {}

RotatingWriter::~RotatingWriter() {
  if (fd_ >= 0) ::close(fd_);
}

std::string RotatingWriter::BackupName(std::chrono::system_clock::time_point when) const {
  fs::path p(path_);
  std::string stem = p.stem().string();
  std::string ext = p.extension().string();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d-%02d-%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return (p.parent_path() / (stem + "-" + stamp + ext)).string();
}

std::optional<std::string> RotatingWriter::Open(size_t incoming) {
  fs::path dir = fs::path(path_).parent_path();
  if (!dir.empty()) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec)
      return "can't make directories for new logfile: mkdir " + dir.string() + ": " +
             ErrnoText(ec.value());
  }
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    if (static_cast<uint64_t>(st.st_size) + incoming >= max_bytes_) return Rotate();
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      fd_ = fd;
      size_ = static_cast<uint64_t>(st.st_size);
      return std::nullopt;
    }
    // An existing file that cannot be opened is replaced by a new one.
    return Rotate();
  }
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return "can't open new logfile: " + Op("open", path_, errno);
  fd_ = fd;
  size_ = 0;
  return std::nullopt;
}

std::optional<std::string> RotatingWriter::Rotate() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (::access(path_.c_str(), F_OK) == 0) {
    // Two rotations within one millisecond must not overwrite the first backup.
    auto when = std::chrono::system_clock::now();
    std::string backup = BackupName(when);
    while (::access(backup.c_str(), F_OK) == 0) {
      when += std::chrono::milliseconds(1);
      backup = BackupName(when);
    }
    if (::rename(path_.c_str(), backup.c_str()) != 0) {
      return "can't rename log file: " + Op("rename", path_, errno);
    }
  }
  int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return "can't open new logfile: " + Op("open", path_, errno);
  fd_ = fd;
  size_ = 0;
  RemoveOldBackups();
  return std::nullopt;
}

void RotatingWriter::RemoveOldBackups() {
  fs::path p(path_);
  std::string prefix = p.stem().string() + "-";
  std::string ext = p.extension().string();
  std::vector<std::string> backups;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(p.parent_path(), ec)) {
    std::string name = entry.path().filename().string();
    // <base>-YYYY-MM-DDTHH-MM-SS.mmm<ext>: the time stamp sorts as text.
    if (name.size() == prefix.size() + 23 + ext.size() &&
        name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - ext.size(), ext.size(), ext) == 0 &&
        name[prefix.size() + 10] == 'T') {
      backups.push_back(entry.path().string());
    }
  }
  if (static_cast<int>(backups.size()) <= max_backups_) return;
  std::sort(backups.begin(), backups.end());
  for (size_t i = 0; i + static_cast<size_t>(max_backups_) < backups.size(); ++i) {
    fs::remove(backups[i], ec);
  }
}

std::optional<std::string> RotatingWriter::Write(std::string_view data) {
  if (data.size() > max_bytes_) {
    return "write length " + std::to_string(data.size()) + " exceeds maximum file size " +
           std::to_string(max_bytes_);
  }
  if (fd_ < 0) {
    if (auto err = Open(data.size())) return err;
  } else if (size_ + data.size() > max_bytes_) {
    if (auto err = Rotate()) return err;
  }
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Op("write", path_, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
    size_ += static_cast<uint64_t>(n);
  }
  return std::nullopt;
}

}  // namespace tvlog
