/*
 * Gives levels their words and their order of gravity.
 */
#include "tolvamon/level.h"

namespace tolvamon {
namespace {

// Ranks kUnknown below kWarning though its exit code is the highest, so comparing the enum's own
// numbers would give another order. A value outside the enum ranks as unknown.
int Gravity(Level l) {
  switch (l) {
    case Level::kOk:
      return 0;
    case Level::kUnknown:
      return 1;
    case Level::kWarning:
      return 2;
    case Level::kCritical:
      return 3;
  }
  return 1;
}

}  // namespace

std::string_view LevelWord(Level level) {
  switch (level) {
    case Level::kOk:
      return "OK";
    case Level::kWarning:
      return "WARNING";
    case Level::kCritical:
      return "CRITICAL";
    case Level::kUnknown:
      return "UNKNOWN";
  }
  return "UNKNOWN";
}

Level Graver(Level a, Level b) { return Gravity(a) >= Gravity(b) ? a : b; }

}  // namespace tolvamon
