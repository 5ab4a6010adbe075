// Manual-page pieces shared by the page generators: roff text escaping, verbatim blocks, option
// listings and the visible commands of a tree.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "cli/command.h"

namespace manpage {

// Text as roff shows it: backslashes escaped, and a line that would begin with a control
// character (a full stop or an apostrophe) protected.
inline std::string Roff(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

inline std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A block of text kept as it stands (help texts and examples are laid out by hand); a paragraph
// of its own unless it directly follows a section heading.
inline std::string Verbatim(const std::string& text, bool paragraph = true) {
  return std::string(paragraph ? ".PP\n" : "") + ".nf\n" + Roff(TrimRight(text)) + "\n.fi\n";
}

inline std::string FlagLines(const std::vector<const cli::Flag*>& flags) {
  std::string out;
  for (const cli::Flag* f : flags) {
    if (f->hidden()) continue;
    out += ".TP\n.B ";
    if (f->shorthand()) out += std::string("\\-") + f->shorthand() + ", ";
    out += "\\-\\-" + Roff(f->name());
    if (f->type() != cli::FlagType::kBool) out += " \\fI" + Roff(f->type_word()) + "\\fR";
    out += "\n" + Roff(f->usage());
    if (!f->default_text().empty() && f->type() != cli::FlagType::kBool) {
      out += " (default: " + Roff(f->default_text()) + ")";
    }
    out += "\n";
  }
  return out;
}

inline std::vector<cli::Command*> Visible(const cli::Command& cmd) {
  std::vector<cli::Command*> out;
  for (const auto& c : cmd.commands()) {
    if (!c->hidden) out.push_back(c.get());
  }
  std::sort(out.begin(), out.end(),
            [](cli::Command* a, cli::Command* b) { return a->Name() < b->Name(); });
  return out;
}

}  // namespace manpage
