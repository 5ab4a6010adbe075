// Progress dots for a long request: one "." a second on the given stream until stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>

namespace tvoutput {

class ProgressDots {
 public:
  // Starts the ticker; with `quiet` nothing is ever written.
  ProgressDots(std::ostream& out, bool quiet,
               std::chrono::milliseconds period = std::chrono::seconds(1));
  ~ProgressDots() { Stop(); }
  ProgressDots(const ProgressDots&) = delete;
  ProgressDots& operator=(const ProgressDots&) = delete;

  // Stops the ticker and waits until the dot task has taken the stop: no dot follows this call.
  void Stop();

 private:
  void Loop(std::chrono::milliseconds period);

  std::ostream& out_;
  bool quiet_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread task_;
};

}  // namespace tvoutput
