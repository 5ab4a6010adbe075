// A log file that is moved aside to a time-stamped name when it would grow past a size limit.
//
// The file is the program's own: it is opened without following a final symbolic link and without
// blocking, and anything but a regular file in its place is refused, never written or moved. Many
// processes may append to it at once: each line goes out in one append, and a rotation happens
// under an exclusive lock on the log's folder after checking that no other process has rotated the
// same file meanwhile, so no line is lost and no backup is evicted twice. Only a process that could
// open the file for writing rotates it. The lock is waited for a second and a half at most: a run
// that cannot take it (anyone who may open the folder can hold it) appends its line unrotated.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

  // Times of rotations, to the millisecond (in milliseconds, every four-digit year fits).
  using Time = std::chrono::sys_time<std::chrono::milliseconds>;
  // The name a rotation at `when` gives the live file within its folder:
  // <stem>-2024-03-05T14-07-09.031<ext>, in UTC.
  std::string BackupFile(Time when) const;
  // The time of a rotated file's name (without the folder): the `when` whose BackupFile it is;
  // nullopt for any other name.
  std::optional<Time> BackupTime(const std::string& name) const;

 private:
  std::optional<std::string> Open();
  // Opens (creating when missing) the live file in the folder open as dir_fd_.
  std::optional<std::string> OpenLive(int* fd);
  // Makes a file it just created writable by the group, when the folder is set-group-ID.
  void ShareWithGroup(int fd) const;
  // Moves the live file aside when `incoming` bytes would take it past the limit; leaves it as it
  // is when the folder's lock stays taken by another.
  std::optional<std::string> Rotate(size_t incoming);
  // The rotated files in the folder, by name, which is their age: oldest first.
  std::vector<std::string> Backups() const;
  // Removes the oldest of `backups` (as Backups() orders them) beyond the number kept.
  void RemoveOldBackups(const std::vector<std::string>& backups);

  std::string path_;
  std::string dir_;
  std::string base_;  // the live file's name: <stem><ext>
  std::string stem_;
  std::string ext_;
  int dir_fd_ = -1;
  uint64_t max_bytes_;
  int max_backups_;
  int fd_ = -1;
};

}  // namespace tvlog
