/*
 * Turns log messages into time-stamped lines and appends them to the log file through one
 * process-wide RotatingWriter. New() has to run first; until then FileLog and FileInfof do
 * nothing. FileInfof expands its arguments and passes the text to FileLog, which escapes it,
 * formats the line and writes it. A failed write is reported on standard error only, so callers
 * never learn of it.
 */
#include "tvlog/tvlog.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>

#include "os/paths.h"
#include "os/utf8.h"
#include "tvlog/rotating_writer.h"

namespace tvlog {

AtomicLevel FileLogLvl(Level::kInfo);

namespace {

// Also the limit for a single line: RotatingWriter refuses a write longer than this instead of
// splitting it.
constexpr uint64_t kMaxLogBytes = 100ull * 1024 * 1024;
constexpr int kMaxBackups = 7;

struct FileLogger {
  std::string name;
  RotatingWriter writer;
};

FileLogger* g_logger = nullptr;

std::tm LocalTime(std::chrono::system_clock::time_point when, long* nanos) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  *nanos = static_cast<long>(ns % 1000000000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

// The time of an entry as error reports give it: date, time with the significant fraction of a
// second, UTC offset and zone abbreviation.
std::string EntryTimeText(std::chrono::system_clock::time_point when) {
  long nanos = 0;
  std::tm tm = LocalTime(when, &nanos);
  char buf[96];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                        tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string out(buf, static_cast<size_t>(n));
  // A whole second gets no fraction at all. Otherwise nine digits are written and trailing zeros
  // cut: 31000000 ns becomes ".031000000", then ".031".
  if (nanos) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%09ld", nanos);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  long off = tm.tm_gmtoff;
  char zone[48];
  // The sign is printed apart from the absolute offset, so that it appears once: -12600 seconds
  // gives 3 hours and 30 minutes, written "-0330".
  std::snprintf(zone, sizeof zone, " %c%02ld%02ld %s", off < 0 ? '-' : '+', labs(off) / 3600,
                (labs(off) % 3600) / 60, tm.tm_zone ? tm.tm_zone : "");
  return out + zone;
}

}  // namespace

const char* LevelLabel(Level level) {
  switch (level) {
    case Level::kDebug:
      return "[DEBUG]";
    case Level::kInfo:
      return "[INFO]";
    case Level::kWarn:
      return "[WARN]";
    case Level::kError:
      return "[ERROR]";
    case Level::kDPanic:
      return "[DPANIC]";
    case Level::kPanic:
      return "[PANIC]";
    case Level::kFatal:
      return "[FATAL]";
  }
  // Reached only by a value cast to Level that matches none of the enumerators.
  return "[UNKNOWN]";
}

std::string FormatLine(std::chrono::system_clock::time_point when, Level level,
                       const std::string& logger, const std::string& message) {
  long nanos = 0;
  std::tm tm = LocalTime(when, &nanos);
  char stamp[64];
  // Milliseconds are cut, not rounded: 31999999 ns is written as .031, so the fraction can't reach
  // 1000.
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d %02d:%02d:%02d.%03ld]", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, nanos / 1000000);
  return std::string(stamp) + " " + LevelLabel(level) + " " + logger + " " + message + "\n";
}

void New() {
  // A repeated call keeps the first logger. The process ID in its name is read just once, here.
  if (g_logger) return;
  g_logger = new FileLogger{
      "tolvactl[" + std::to_string(::getpid()) + "]",
      RotatingWriter(os::ProductPath("/logs/tolvactl.log"), kMaxLogBytes, kMaxBackups)};
}

void FileLog(Level level, const std::string& message) {
  if (!g_logger || !FileLogLvl.Enabled(level)) return;
  auto now = std::chrono::system_clock::now();
  // Escaping comes before formatting, so the newline that FormatLine adds to end the entry is not
  // escaped itself.
  std::string line = FormatLine(now, level, g_logger->name, os::EscapeControl(message));
  if (auto err = g_logger->writer.Write(line)) {
    std::fprintf(stderr, "%s write error: %s\n", EntryTimeText(now).c_str(), err->c_str());
  }
}

void FileInfof(const char* format, ...) {
  // Tested here as well as in FileLog, to avoid formatting a message that would be dropped.
  if (!g_logger || !FileLogLvl.Enabled(Level::kInfo)) return;
  va_list ap;
  va_start(ap, format);
  // vsnprintf uses up the va_list it is given, so the measuring pass works on a copy and the
  // writing pass on the original.
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The size passed includes the terminating NUL, which lands on the string's own terminator. When
  // nothing could be formatted, an empty message is logged.
  if (n > 0) std::vsnprintf(message.data(), message.size() + 1, format, ap);
  va_end(ap);
  FileLog(Level::kInfo, message);
}

void Free() {
  // Entries are written through at once; nothing is held back.
  std::fflush(stderr);
}

}  // namespace tvlog
