// Runs a program on a pseudo-terminal of its own, as an operator's terminal would: standard input
// is the terminal (and its controlling terminal), standard output and standard error go to pipes
// so that tests can check them apart from what the program draws on the terminal. A reader keeps
// everything drawn and answers cursor position queries as a terminal does.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace e2e {

struct PtyOptions {
  unsigned short cols = 300;  // wide enough that no option line is cut
  unsigned short rows = 40;
};

class PtySession {
 public:
  PtySession(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const PtyOptions& options = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Waits until the terminal shows `text` after the point the last successful wait reached.
  bool WaitFor(const std::string& text, int timeout_ms = 10000);
  // Types bytes at the terminal.
  void Send(const std::string& bytes);
  // Pastes `bytes` as a terminal emulator or ssh delivers them: in pieces of `piece` bytes,
  // `gap_ms` apart. False when a piece could not be written within two seconds (nobody reads).
  bool SendInPieces(const std::string& bytes, size_t piece, int gap_ms);
  void Signal(int sig);
  // Waits for the program to end; `status` is its exit status or -1 (see `signal`).
  RunResult Wait(int timeout_ms = 60000);
  // The signal that ended the program, 0 when it exited (valid after Wait).
  int term_signal() const { return term_signal_; }

  // Everything drawn on the terminal so far.
  std::string Screen();
  // What the next reader of the terminal (the shell) would get: the input left unread. Taken
  // from the terminal, so a second call returns only what came since.
  std::string UnreadInput();
  // The terminal's settings as `stty -a` run on it prints them: now, and before the program
  // started.
  std::string SttyA() const;
  const std::string& InitialStty() const { return initial_stty_; }

 private:
  void Pump();

  int master_ = -1;
  int slave_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  pid_t pid_ = -1;
  int term_signal_ = 0;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::string screen_, out_, err_;
  bool out_open_ = true, err_open_ = true;
  size_t mark_ = 0;
  std::string initial_stty_;
};

}  // namespace e2e
