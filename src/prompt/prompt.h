// Interactive prompts on a terminal: single choice, multiple choice, free text, yes/no
// confirmation and hidden input, plus a plain line reader for standard input that may be a pipe.
//
// Where prompts talk: they read standard input, which must be a terminal (with anything else,
// for example a pipe or /dev/null, a prompt fails at once instead of waiting), and they draw on
// that same terminal (through standard input when it is open for writing, otherwise through its
// device, opened for writing only). They never draw on standard output or standard error, so
// those can be redirected while the operator answers.
//
// Every prompt puts the terminal into raw mode for as long as it asks and restores the saved
// mode on every way out: an answer, a failure, Ctrl-C (read as a key, so it becomes the failure
// kInterrupted), and the signals that end or stop the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT
// sent from elsewhere, crashes): their handlers restore the terminal, then the signal takes its
// usual course. After a stop (Ctrl-Z from elsewhere, SIGTSTP) and a continue the prompt is
// redrawn; a window size change redraws it at the new width.
//
// Keys: Up/Down or k/j (and Ctrl-P/Ctrl-N) move; Left/Right or PgUp/PgDn turn pages; Space
// toggles an option of a multiple choice; Enter submits; Backspace and Ctrl-U edit text; Ctrl-C
// interrupts; Ctrl-D ends the input. A one-line hint shows these keys under the question.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "prompt/secret.h"

namespace prompt {

enum class FailureKind {
  kNoTerminal,   // standard input is not a terminal
  kInterrupted,  // Ctrl-C
  kEndOfInput,   // Ctrl-D, the terminal hung up, or a plain input ended before its line
  kNoOptions,    // a choice with nothing to choose from
  kTooLong,      // hidden input longer than allowed
  kIo,           // reading or writing the terminal failed
};

// Why a prompt gave no answer, with this module's own text for it.
struct Failure {
  FailureKind kind;
  std::string message;
};

// An answer or the failure that prevented it.
template <class T>
class Answer {
 public:
  Answer(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Answer(Failure f) : failure_(std::move(f)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return value_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<T> value_;
  std::optional<Failure> failure_;
};

// A terminal given by its file descriptors: one to read keys from, one to draw on (may be the
// same). The prompt does not close them.
struct Terminal {
  int in_fd = 0;
  int out_fd = 0;
};

// The terminal of standard input, as described at the top. Its output descriptor, when one had
// to be opened, stays open for the rest of the process.
Answer<Terminal> StandardTerminal();

// Options per page of a choice; further options are on further pages.
inline constexpr size_t kPageSize = 12;
// Bytes a hidden input holds at most.
inline constexpr size_t kMaxHiddenBytes = 4096;

// One option of `options` (texts shown as they are, control characters replaced): its index.
// The cursor starts on the first option. No options: kNoOptions at once.
Answer<size_t> SelectOne(const Terminal& t, std::string_view message,
                         const std::vector<std::string>& options, size_t page_size = kPageSize);
// Any number of options, possibly none: their indexes in ascending order.
Answer<std::vector<size_t>> SelectMany(const Terminal& t, std::string_view message,
                                       const std::vector<std::string>& options,
                                       size_t page_size = kPageSize);
// A line of text as typed (printable characters only), possibly empty.
Answer<std::string> AskText(const Terminal& t, std::string_view message);
// y, yes, n or no in any case; Enter alone takes `default_yes`. Other answers are refused with a
// note under the question and asked again.
Answer<bool> Confirm(const Terminal& t, std::string_view message, bool default_yes);
// A line read without echo. `message` (may be empty) is written first; nothing is written after
// the line, not even a line break, and nothing at all shows the typed characters. On a failure
// echo stays off until the input has stopped arriving (the rest of a paste is read and wiped), and
// input left unread is discarded when the terminal is given back, so that neither the screen nor
// the next reader of the terminal sees a byte of the secret.
Answer<Secret> ReadHidden(const Terminal& t, std::string_view message,
                          size_t max_bytes = kMaxHiddenBytes);

// The same on the terminal of standard input (StandardTerminal); its failure when there is none.
Answer<size_t> SelectOne(std::string_view message, const std::vector<std::string>& options,
                         size_t page_size = kPageSize);
Answer<std::vector<size_t>> SelectMany(std::string_view message,
                                       const std::vector<std::string>& options,
                                       size_t page_size = kPageSize);
Answer<std::string> AskText(std::string_view message);
Answer<bool> Confirm(std::string_view message, bool default_yes);
Answer<Secret> ReadHidden(std::string_view message, size_t max_bytes = kMaxHiddenBytes);

// Reads `fd` (a terminal in its current mode, a pipe or a file) up to and including the first
// line feed, or to its end, taking at most `max_bytes`; returns what was read, line feed
// included. kEndOfInput when it ended before any byte, kIo when reading failed.
Answer<std::string> ReadLine(int fd, size_t max_bytes);

}  // namespace prompt
