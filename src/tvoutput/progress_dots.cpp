/*
 * Runs a background thread that writes a dot per period until Stop sets the flag under the mutex,
 * wakes the thread and joins it.
 */
#include "tvoutput/progress_dots.h"

namespace tvoutput {

ProgressDots::ProgressDots(std::ostream& out, bool quiet, std::chrono::milliseconds period)
    : out_(out), quiet_(quiet), task_([this, period] { Loop(period); }) {}

void ProgressDots::Loop(std::chrono::milliseconds period) {
  std::unique_lock<std::mutex> lock(mu_);
  auto next = std::chrono::steady_clock::now() + period;
  while (!cv_.wait_until(lock, next, [this] { return stop_; })) {
    if (!quiet_) out_ << '.' << std::flush;
    // Counts from the previous deadline, not from now, so slow writes add no drift.
    next += period;
  }
}

void ProgressDots::Stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  cv_.notify_one();
  if (task_.joinable()) task_.join();
}

}  // namespace tvoutput
