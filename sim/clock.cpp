/*
 * Reads the host's wall clock as fractional seconds, which can jump when the time is set.
 */
#include "clock.h"

#include <chrono>

namespace sim {

double SystemClock::Now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace sim
