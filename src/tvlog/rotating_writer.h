// A log file that is moved aside to a time-stamped name when it would grow past a size limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvlog {

class RotatingWriter {
 public:
  // `path` is the live file; at most `max_backups` rotated files are kept beside it.
  RotatingWriter(std::string path, uint64_t max_bytes, int max_backups);
  ~RotatingWriter();
  RotatingWriter(const RotatingWriter&) = delete;
  RotatingWriter& operator=(const RotatingWriter&) = delete;

  // Appends `data` in one write, rotating first when it would take the file past the limit.
  // Returns the error text on failure.
  std::optional<std::string> Write(std::string_view data);

  // The name a rotation at `when` gives: <dir>/<base>-2024-03-05T14-07-09.031<ext>, in UTC.
  std::string BackupName(std::chrono::system_clock::time_point when) const;

 private:
  std::optional<std::string> Open(size_t incoming);
  std::optional<std::string> Rotate();
  void RemoveOldBackups();

  std::string path_;
  uint64_t max_bytes_;
  int max_backups_;
  int fd_ = -1;
  uint64_t size_ = 0;
};

}  // namespace tvlog
