// The command log: one rotating file under the product root, written through one file logger.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

namespace tvlog {

enum class Level : int { kDebug = -1, kInfo = 0, kWarn, kError, kDPanic, kPanic, kFatal };

// The label of a level in the file: "[DEBUG]", "[INFO]", ...
const char* LevelLabel(Level level);

// A level threshold that may be read and set from any thread.
class AtomicLevel {
 public:
  constexpr explicit AtomicLevel(Level level) : level_(static_cast<int>(level)) {}
  void Set(Level level) { level_.store(static_cast<int>(level), std::memory_order_relaxed); }
  Level Get() const { return static_cast<Level>(level_.load(std::memory_order_relaxed)); }
  bool Enabled(Level level) const { return static_cast<int>(level) >= static_cast<int>(Get()); }

 private:
  std::atomic<int> level_;
};

// Threshold of the file sink; info until the command line says otherwise.
extern AtomicLevel FileLogLvl;

// One line of the file: "[2024-03-05 14:07:09.031] [INFO] tolvactl[4242] message\n", local time.
std::string FormatLine(std::chrono::system_clock::time_point when, Level level,
                       const std::string& logger, const std::string& message);

// Makes the file logger; the file is opened on the first entry written.
void New();
// Writes one entry at `level` when the threshold lets it through, its control characters escaped.
void FileLog(Level level, const std::string& message);
// Writes one info entry, the message formatted like printf, its control characters escaped.
void FileInfof(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Flushes standard error at the end of a run. The file logger holds nothing back: each entry is
// written through when it is made.
void Free();

}  // namespace tvlog
