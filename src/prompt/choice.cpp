// Single and multiple choice.
#include "prompt/menu.h"
#include "prompt/prompt.h"
#include "prompt/screen.h"
#include "prompt/session.h"
#include "prompt/text.h"

namespace prompt {
namespace {

Failure WriteFailure() {
  return Failure{FailureKind::kIo, "terminal error: cannot write to the terminal"};
}

// Asks until the operator submits; the chosen indexes (for a single choice, the cursor's).
Answer<std::vector<size_t>> RunMenu(const Terminal& t, std::string_view message,
                                    const std::vector<std::string>& options, size_t page_size,
                                    bool multi) {
  // Refused before the session exists, so an empty list leaves the terminal alone and the menu
  // always has an entry under its cursor.
  if (options.empty()) return Failure{FailureKind::kNoOptions, "no options to choose from"};
  std::vector<std::string> printable;
  printable.reserve(options.size());
  // The menu gets only the Printable forms; answers are indexes, so callers look up their own
  // original strings.
  for (const auto& o : options) printable.push_back(Printable(o));
  Menu menu(std::move(printable), page_size, multi);

  Session session(t, /*hide_cursor=*/true);
  if (session.failure()) return *session.failure();
  Screen screen(session);
  // Left on the screen in place of the menu when the prompt ends without an answer.
  const std::string question = Printable("? " + std::string(message));
  bool redraw = true;
  for (;;) {
    if (redraw && !screen.Draw(menu.Draw(message, screen.Width(), screen.Height())))
      return WriteFailure();
    // Set again each round, so an ignored key skips just the one drawing that would follow it.
    redraw = true;
    Event e = session.Next();
    if (e.kind == Event::kRedraw) {
      if (e.fresh) screen.Forget();
      continue;
    }
    if (e.kind == Event::kFailure) {
      // The result of Finish is dropped here because a failure is already on its way to the
      // caller.
      screen.Finish(question);
      return *e.failure;
    }
    const Key& k = e.key;
    const bool is_char = k.kind == KeyKind::kChar && k.length == 1;
    // Stays 0 for special keys and multi-byte characters, so neither can match the letter and
    // space shortcuts below.
    const char c = is_char ? k.text[0] : 0;
    if (k.kind == KeyKind::kUp || c == 'k') {
      menu.Up();
    } else if (k.kind == KeyKind::kDown || c == 'j') {
      menu.Down();
    } else if (k.kind == KeyKind::kLeft || k.kind == KeyKind::kPageUp) {
      menu.PageUp();
    } else if (k.kind == KeyKind::kRight || k.kind == KeyKind::kPageDown) {
      menu.PageDown();
    } else if (k.kind == KeyKind::kHome) {
      menu.Home();
    } else if (k.kind == KeyKind::kEnd) {
      menu.End();
    } else if (c == ' ' && multi) {
      // In a single choice a space fails this test and ends in the last branch, ignored.
      menu.Toggle();
    } else if (k.kind == KeyKind::kEnter) {
      // The answer counts only once its summary is written; otherwise the caller gets the write
      // failure, not the choice.
      if (!screen.Finish(menu.Summary(message))) return WriteFailure();
      if (multi) return menu.Chosen();
      // Wrapped in a one-element list to share the return type: with the cursor on the third
      // option this is {2}.
      return std::vector<size_t>{menu.cursor()};
    } else if (k.kind == KeyKind::kInterrupt) {
      screen.Finish(question + " ^C");
      return Failure{FailureKind::kInterrupted, "interrupted (Ctrl-C)"};
    } else if (k.kind == KeyKind::kEndOfInput) {
      screen.Finish(question);
      return Failure{FailureKind::kEndOfInput, "end of input"};
    } else {
      redraw = false;
    }
  }
}

}  // namespace

Answer<size_t> SelectOne(const Terminal& t, std::string_view message,
                         const std::vector<std::string>& options, size_t page_size) {
  auto a = RunMenu(t, message, options, page_size, false);
  if (!a.ok()) return a.failure();
  // A successful single choice holds exactly one index, so front() has an element to return.
  return a.value().front();
}

Answer<std::vector<size_t>> SelectMany(const Terminal& t, std::string_view message,
                                       const std::vector<std::string>& options, size_t page_size) {
  return RunMenu(t, message, options, page_size, true);
}

}  // namespace prompt
