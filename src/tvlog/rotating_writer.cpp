#include "tvlog/rotating_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>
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

// How long a run waits for the rotation lock. The log folder is shared (2775): anyone who can open
// it can take its lock and keep it, so a run never waits without end; past this it writes its line
// to the live file as it stands and leaves the rotation to a later run.
constexpr auto kLockWait = std::chrono::milliseconds(1500);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

// Holds an exclusive flock on a descriptor for a scope, taken within kLockWait.
class FlockGuard {
 public:
  explicit FlockGuard(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    for (;;) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return;
      }
      // A file system without flock gives no lock: the rotation goes on without one.
      if (errno != EINTR && errno != EWOULDBLOCK) return;
      if (errno == EWOULDBLOCK) {
        if (std::chrono::steady_clock::now() >= deadline) {
          busy_ = true;
          return;
        }
        std::this_thread::sleep_for(kLockRetry);
      }
    }
  }
  ~FlockGuard() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  FlockGuard(const FlockGuard&) = delete;
  FlockGuard& operator=(const FlockGuard&) = delete;

  // Another holder kept the lock all the time it was waited for.
  bool busy() const { return busy_; }

 private:
  int fd_ = -1;
  bool busy_ = false;
};

}  // namespace

RotatingWriter::RotatingWriter(std::string path, uint64_t max_bytes, int max_backups)
    : path_(std::move(path)), max_bytes_(max_bytes), max_backups_(max_backups) {
  fs::path p(path_);
  dir_ = p.parent_path().string();
  if (dir_.empty()) dir_ = ".";
  base_ = p.filename().string();
  stem_ = p.stem().string();
  ext_ = p.extension().string();
}

RotatingWriter::~RotatingWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

std::string RotatingWriter::BackupFile(Time when) const {
  auto ms = when.time_since_epoch().count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d-%02d-%02d.%03d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(ms % 1000));
  return stem_ + "-" + stamp + ext_;
}

// A log folder with the set-group-ID bit is shared by its group (the packages make it so for the
// operators' group): a new file is made writable by the group too, whatever the umask, so that the
// next operator's run can append to it and rotate it.
void RotatingWriter::ShareWithGroup(int fd) const {
  struct stat dir {};
  if (::fstat(dir_fd_, &dir) == 0 && (dir.st_mode & S_ISGID)) ::fchmod(fd, 0664);
}

std::optional<std::string> RotatingWriter::OpenLive(int* fd) {
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // A file this process makes itself, or the one that stands at the name.
  int f = ::openat(dir_fd_, base_.c_str(), kFlags | O_CREAT | O_EXCL, 0644);
  const bool made = f >= 0;
  if (f < 0 && errno == EEXIST) f = ::openat(dir_fd_, base_.c_str(), kFlags | O_CREAT, 0644);
  if (made) ShareWithGroup(f);
  if (f < 0) {
    int err = errno;
    if (err == ELOOP) return "can't open new logfile: open " + path_ + ": is a symbolic link";
    // A folder refuses O_CREAT with EISDIR; a FIFO without a reader refuses a non-blocking writer
    // with ENXIO.
    if (err == EISDIR || err == ENXIO)
      return "can't open new logfile: open " + path_ + ": not a regular file";
    return "can't open new logfile: " + Op("open", path_, err);
  }
  struct stat st {};
  if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(f);
    return "can't open new logfile: open " + path_ + ": not a regular file";
  }
  *fd = f;
  return std::nullopt;
}

std::optional<std::string> RotatingWriter::Open() {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) {
    return "can't make directories for new logfile: mkdir " + dir_ + ": " + ErrnoText(ec.value());
  }
  if (dir_fd_ < 0) {
    dir_fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) return "can't open new logfile: " + Op("open", dir_, errno);
  }
  return OpenLive(&fd_);
}

std::optional<std::string> RotatingWriter::Rotate(size_t incoming) {
  // Rotations of all processes are serialised on the folder; the live file is looked at again
  // under the lock, since another process may have moved it aside meanwhile.
  FlockGuard lock(dir_fd_);
  if (lock.busy()) return std::nullopt;
  struct stat mine {
  }, live{};
  if (::fstat(fd_, &mine) != 0) return Op("stat", path_, errno);
  bool same = ::fstatat(dir_fd_, base_.c_str(), &live, AT_SYMLINK_NOFOLLOW) == 0 &&
              live.st_dev == mine.st_dev && live.st_ino == mine.st_ino;
  if (!same) {
    // Rotated by another process: write to the file that now stands at the name.
    int fd = -1;
    if (auto err = OpenLive(&fd)) return err;
    ::close(fd_);
    fd_ = fd;
    if (::fstat(fd_, &mine) != 0) return Op("stat", path_, errno);
  }
  if (static_cast<uint64_t>(mine.st_size) + incoming <= max_bytes_) return std::nullopt;

  // The backup's name sorts after every backup already there, so that the oldest by name is the
  // oldest log: the time of the rotation, or, where that would not sort last (several rotations
  // within one millisecond, a clock set back), one millisecond after the newest backup. The
  // newest log is then never the one removed as the oldest.
  std::vector<std::string> backups = Backups();
  Time when = std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
  std::string backup = BackupFile(when);
  if (!backups.empty() && backup <= backups.back()) {
    const auto after = *BackupTime(backups.back()) + std::chrono::milliseconds(1);
    // Past the year 9999 a name has no four-digit year: the rotation's own time is kept then.
    if (BackupTime(BackupFile(after))) {
      when = after;
      backup = BackupFile(when);
    }
  }
  // A file another writer put there meanwhile is never replaced.
  while (::renameat2(dir_fd_, base_.c_str(), dir_fd_, backup.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EEXIST) return "can't rename log file: " + Op("rename", path_, errno);
    when += std::chrono::milliseconds(1);
    backup = BackupFile(when);
  }
  backups.push_back(backup);
  int fd = -1;
  if (auto err = OpenLive(&fd)) return err;
  ::close(fd_);
  fd_ = fd;
  RemoveOldBackups(backups);
  return std::nullopt;
}

std::optional<RotatingWriter::Time> RotatingWriter::BackupTime(const std::string& name) const {
  // <stem>-YYYY-MM-DDTHH-MM-SS.mmm<ext>
  if (name.size() != stem_.size() + 1 + 23 + ext_.size() ||
      name.compare(0, stem_.size(), stem_) != 0 || name[stem_.size()] != '-' ||
      name.compare(name.size() - ext_.size(), ext_.size(), ext_) != 0) {
    return std::nullopt;
  }
  const std::string stamp = name.substr(stem_.size() + 1, 23);
  for (size_t i = 0; i < stamp.size(); ++i) {
    const char want = i == 4 || i == 7 || i == 13 || i == 16 ? '-'
                      : i == 10                              ? 'T'
                      : i == 19                              ? '.'
                                                             : '0';
    if (want == '0' ? !std::isdigit(static_cast<unsigned char>(stamp[i])) : stamp[i] != want) {
      return std::nullopt;
    }
  }
  auto num = [&](size_t at, size_t len) { return std::stoi(stamp.substr(at, len)); };
  std::tm tm{};
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(5, 2) - 1;
  tm.tm_mday = num(8, 2);
  tm.tm_hour = num(11, 2);
  tm.tm_min = num(14, 2);
  tm.tm_sec = num(17, 2);
  const Time when = std::chrono::sys_seconds(std::chrono::seconds(::timegm(&tm))) +
                    std::chrono::milliseconds(num(20, 3));
  // Only a real time, written as a rotation writes it: not a 30th of February or a 25th hour.
  if (BackupFile(when) != name) return std::nullopt;
  return when;
}

std::vector<std::string> RotatingWriter::Backups() const {
  std::vector<std::string> backups;
  int fd = ::dup(dir_fd_);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return backups;
  }
  ::rewinddir(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (BackupTime(name)) backups.push_back(std::move(name));
  }
  ::closedir(dir);
  // The time stamp sorts as text.
  std::sort(backups.begin(), backups.end());
  return backups;
}

void RotatingWriter::RemoveOldBackups(const std::vector<std::string>& backups) {
  for (size_t i = 0; i + static_cast<size_t>(max_backups_) < backups.size(); ++i) {
    ::unlinkat(dir_fd_, backups[i].c_str(), 0);
  }
}

std::optional<std::string> RotatingWriter::Write(std::string_view data) {
  if (data.size() > max_bytes_) {
    return "write length " + std::to_string(data.size()) + " exceeds maximum file size " +
           std::to_string(max_bytes_);
  }
  if (fd_ < 0) {
    if (auto err = Open()) return err;
  }
  // The size is read from the file each time: other processes append to it too.
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Op("stat", path_, errno);
  if (static_cast<uint64_t>(st.st_size) + data.size() > max_bytes_) {
    if (auto err = Rotate(data.size())) return err;
  }
  // One write of the whole line: appends of several processes never interleave within a line.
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
  }
  return std::nullopt;
}

}  // namespace tvlog
