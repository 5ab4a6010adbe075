// Free text, confirmation and hidden input.
#include <string.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>

#include "prompt/prompt.h"
#include "prompt/screen.h"
#include "prompt/session.h"
#include "prompt/text.h"

namespace prompt {
namespace {

// Typed text is capped so that a paste cannot grow it without bound.
constexpr size_t kMaxTextBytes = 4096;
// A paste arrives in pieces (a terminal emulator's writes, ssh's packets) with short gaps between
// them; input is taken to have stopped after this long without a byte, and the wait for that ends
// after the limit whatever still comes.
constexpr std::chrono::milliseconds kPasteQuiet{250};
constexpr std::chrono::milliseconds kPasteDrainLimit{10000};

Failure WriteFailure() {
  return Failure{FailureKind::kIo, "terminal error: cannot write to the terminal"};
}

// The line being typed after `head`, hard-wrapped to the screen, cursor after its end, with an
// optional note on the line below.
Frame LineFrame(const std::string& head, const std::string& text, const std::string& note,
                size_t width) {
  Frame f;
  f.lines = Wrap(head + text, width);
  f.cursor_line = f.lines.size() - 1;
  f.cursor_col = DisplayWidth(f.lines.back());
  if (!note.empty()) f.lines.push_back(Truncate(note, width));
  return f;
}

// Edits one line of printable text. `accept` sees each submitted line and returns "" to take it
// or a note to show while the operator tries again. `suffix` follows the question.
Answer<std::string> RunLine(const Terminal& t, std::string_view message, std::string_view suffix,
                            const std::function<std::string(const std::string&)>& accept) {
  Session session(t, /*hide_cursor=*/false);
  if (session.failure()) return *session.failure();
  Screen screen(session);
  const std::string question = Printable("? " + std::string(message));
  const std::string head = question + std::string(suffix) + " ";
  std::string text, note;
  for (;;) {
    // A paste is drawn once it has been taken in, not once per key: each drawing writes the whole
    // line again.
    if (!session.InputWaiting() && !screen.Draw(LineFrame(head, text, note, screen.Width())))
      return WriteFailure();
    Event e = session.Next();
    if (e.kind == Event::kRedraw) {
      if (e.fresh) screen.Forget();
      continue;
    }
    if (e.kind == Event::kFailure) {
      screen.Finish(head + text);
      return *e.failure;
    }
    const Key& k = e.key;
    switch (k.kind) {
      case KeyKind::kChar:
        if (text.size() + k.length <= kMaxTextBytes) text.append(k.text, k.length);
        break;
      case KeyKind::kBackspace:
        text.resize(text.size() - LastCharLength(text));
        break;
      case KeyKind::kKillLine:
        text.clear();
        break;
      case KeyKind::kEnter:
        note = accept(text);
        if (note.empty()) {
          if (!screen.Finish(head + text)) return WriteFailure();
          return text;
        }
        text.clear();
        break;
      case KeyKind::kInterrupt:
        screen.Finish(head + text + "^C");
        return Failure{FailureKind::kInterrupted, "interrupted (Ctrl-C)"};
      case KeyKind::kEndOfInput:
        if (!text.empty()) break;  // as a terminal's own line editing does
        screen.Finish(head);
        return Failure{FailureKind::kEndOfInput, "end of input"};
      default:
        break;
    }
  }
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

Answer<std::string> AskText(const Terminal& t, std::string_view message) {
  return RunLine(t, message, "", [](const std::string&) { return std::string(); });
}

Answer<bool> Confirm(const Terminal& t, std::string_view message, bool default_yes) {
  bool yes = default_yes;
  auto a = RunLine(t, message, default_yes ? " (Y/n)" : " (y/N)", [&](const std::string& s) {
    std::string w = Lower(s);
    if (w.empty()) {
      yes = default_yes;
    } else if (w == "y" || w == "yes") {
      yes = true;
    } else if (w == "n" || w == "no") {
      yes = false;
    } else {
      return std::string("  Please answer y (yes) or n (no).");
    }
    return std::string();
  });
  if (!a.ok()) return a.failure();
  return yes;
}

Answer<Secret> ReadHidden(const Terminal& t, std::string_view message, size_t max_bytes) {
  // Input left unread when the prompt ends may be the rest of a secret: it is discarded then.
  Session session(t, /*hide_cursor=*/false, /*discard_input=*/true);
  if (session.failure()) return *session.failure();
  // A failure may come in the middle of a paste (too long, or a control key inside it). Echo stays
  // off until the rest of it has arrived and been thrown away, however it is cut into pieces.
  auto fail = [&session](Failure f) -> Answer<Secret> {
    session.DiscardUntilQuiet(kPasteQuiet, kPasteDrainLimit);
    return f;
  };
  if (!message.empty() && !session.Write(message)) return fail(WriteFailure());
  Secret secret(max_bytes);
  for (;;) {
    Event e = session.Next();
    if (e.kind == Event::kRedraw) continue;
    if (e.kind == Event::kFailure) return fail(*e.failure);
    Key& k = e.key;
    bool done = false;
    std::optional<Failure> failure;
    switch (k.kind) {
      case KeyKind::kChar:
      case KeyKind::kByte:  // kept as typed: the caller decides what a secret may hold
        if (!secret.Append(k.text, k.length)) {
          failure = Failure{FailureKind::kTooLong,
                            "input too long (more than " + std::to_string(max_bytes) + " bytes)"};
        }
        break;
      case KeyKind::kBackspace:
        secret.PopChar();
        break;
      case KeyKind::kKillLine:
        secret.Clear();
        break;
      case KeyKind::kEnter:
        done = true;
        break;
      case KeyKind::kInterrupt:
        failure = Failure{FailureKind::kInterrupted, "interrupted (Ctrl-C)"};
        break;
      case KeyKind::kEndOfInput:
        if (secret.size() == 0) failure = Failure{FailureKind::kEndOfInput, "end of input"};
        break;
      default:
        break;
    }
    explicit_bzero(&k, sizeof k);
    if (failure) return fail(*failure);
    if (done) return secret;
  }
}

}  // namespace prompt
