// Time as the daemon sees it: wall-clock seconds for event stamps, and a scaled clock that drives
// background progress (init, resync, rebuild, consistency check).
#pragma once

#include <cstdint>

namespace sim {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since 1970-01-01 UTC, with fractions.
  virtual double Now() const = 0;
};

// The host's real time.
class SystemClock final : public Clock {
 public:
  double Now() const override;
};

// A clock that only moves when told to; unit tests drive progress with it.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 1700000000.0) : now_(start) {}
  double Now() const override { return now_; }
  void Advance(double seconds) { now_ += seconds; }

 private:
  double now_;
};

}  // namespace sim
