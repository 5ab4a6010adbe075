// The terminal of standard input, the prompts asked on it, and the plain line reader.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include "prompt/prompt.h"

namespace prompt {

Answer<Terminal> StandardTerminal() {
  static int out_fd = -1;
  if (!isatty(STDIN_FILENO)) {
    return Failure{FailureKind::kNoTerminal,
                   "no terminal to ask on: standard input is not a terminal"};
  }
  int mode = fcntl(STDIN_FILENO, F_GETFL);
  if (mode >= 0 && (mode & O_ACCMODE) == O_RDWR) return Terminal{STDIN_FILENO, STDIN_FILENO};
  if (out_fd < 0) {
    // Standard input is open for reading only: draw on its device, which the kernel names. It
    // is the process's own terminal, reached by what standard input is, not a file of the host.
    char name[PATH_MAX];
    if (ttyname_r(STDIN_FILENO, name, sizeof name) == 0)
      out_fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  if (out_fd < 0) {
    return Failure{FailureKind::kNoTerminal,
                   "no terminal to ask on: the terminal of standard input cannot be written"};
  }
  return Terminal{STDIN_FILENO, out_fd};
}

Answer<size_t> SelectOne(std::string_view message, const std::vector<std::string>& options,
                         size_t page_size) {
  auto t = StandardTerminal();
  if (!t.ok()) return t.failure();
  return SelectOne(t.value(), message, options, page_size);
}

Answer<std::vector<size_t>> SelectMany(std::string_view message,
                                       const std::vector<std::string>& options, size_t page_size) {
  auto t = StandardTerminal();
  if (!t.ok()) return t.failure();
  return SelectMany(t.value(), message, options, page_size);
}

Answer<std::string> AskText(std::string_view message) {
  auto t = StandardTerminal();
  if (!t.ok()) return t.failure();
  return AskText(t.value(), message);
}

Answer<bool> Confirm(std::string_view message, bool default_yes) {
  auto t = StandardTerminal();
  if (!t.ok()) return t.failure();
  return Confirm(t.value(), message, default_yes);
}

Answer<Secret> ReadHidden(std::string_view message, size_t max_bytes) {
  auto t = StandardTerminal();
  if (!t.ok()) return t.failure();
  return ReadHidden(t.value(), message, max_bytes);
}

Answer<std::string> ReadLine(int fd, size_t max_bytes) {
  std::string line;
  // One byte at a time, so that nothing after the line is taken from a shared input.
  while (line.size() < max_bytes) {
    char c;
    ssize_t got = read(fd, &c, 1);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure{FailureKind::kIo, std::string("cannot read the input: ") + strerror(errno)};
    }
    if (got == 0) break;
    line += c;
    if (c == '\n') break;
  }
  if (line.empty()) return Failure{FailureKind::kEndOfInput, "end of input"};
  return line;
}

}  // namespace prompt
