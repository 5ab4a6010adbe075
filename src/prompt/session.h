// One prompt's hold on the terminal: raw mode for as long as the session lives, the saved mode
// restored when it ends or when a signal ends or stops the process, keys read one at a time,
// window size changes and continues after a stop reported as redraw requests.
#pragma once

#include <termios.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string_view>

#include "prompt/keys.h"
#include "prompt/prompt.h"

namespace prompt {

struct Event {
  enum Kind { kKey, kRedraw, kFailure } kind = kKey;
  Key key;
  std::optional<Failure> failure;
  // kRedraw after a stop and continue: others wrote to the terminal meanwhile, so the drawing
  // starts afresh where the cursor is instead of replacing the old one.
  bool fresh = false;
};

class Session {
 public:
  // Enters raw mode on `t` (no echo, no line editing, no signal keys: Ctrl-C arrives as a key).
  // With `hide_cursor` the cursor is hidden until the session ends. With `discard_input` whatever
  // was typed but not read is thrown away when the terminal is given back (also by the signal
  // handlers), so no byte of a secret is left for the shell to read.
  Session(const Terminal& t, bool hide_cursor, bool discard_input = false);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Why raw mode could not be entered; the session is unusable then.
  const std::optional<Failure>& failure() const { return failure_; }

  // The next key, a redraw request or a failure (the input ended or could not be read).
  Event Next();
  // True when more input is there to be taken at once (keys of a paste still coming in): a
  // drawing made now would be replaced straight away.
  bool InputWaiting();
  // Writes all of `bytes`; false when the terminal cannot be written.
  bool Write(std::string_view bytes);
  // The window size; 80 x 24 when the terminal does not tell.
  int Columns() const;
  int Rows() const;
  // Rows the current drawing has below the cursor (-1: none, the cursor is on its last line and
  // no new line is needed). A signal that ends the process moves the cursor past them first.
  void SetRowsBelow(int rows);
  // The cursor's column (1 for the left margin), asked of the terminal; 0 when it does not
  // answer within a short time. Keys typed meanwhile are kept for Next.
  int CursorColumn();
  // Reads and wipes whatever arrives until nothing has come for `quiet`, or for at most `limit`:
  // the rest of a paste is then neither shown by the echo that comes back with the saved mode nor
  // read by the shell. Bytes already taken in but not yet given out as keys are wiped too.
  void DiscardUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);

 private:
  std::optional<Event> ReadSome(int timeout_ms);

  Terminal t_;
  std::optional<Failure> failure_;
  KeyDecoder decoder_;
  std::deque<Key> held_;    // keys read while waiting for a cursor report
  int wake_[2] = {-1, -1};  // written by signal handlers: redraw
};

}  // namespace prompt
