// The help and usage layout of every command.
#include <algorithm>
#include <cctype>

#include "cli/command.h"

namespace cli {
namespace {

// Names in a command listing are padded to the longest listed sibling name, never below this.
constexpr size_t kMinNamePadding = 11;

// The cast matters because isspace is undefined for negative values, which a plain char may hold
// for non-ASCII bytes.
std::string TrimRight(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

}  // namespace

// Uses the short text when there is no long one. Trimming first leaves exactly one blank line
// before the usage part, whatever line ends the text carried.
std::string Command::HelpText() {
  std::string out;
  std::string text = TrimRight(long_help.empty() ? short_help : long_help);
  if (!text.empty()) out += text + "\n\n";
  if (Runnable() || HasAvailableSubCommands()) out += UsageText();
  return out;
}

// Each optional section brings its own leading blank line, so skipping one leaves no gap.
std::string Command::UsageText() {
  std::string s = "Usage:";
  if (Runnable()) s += "\n  " + UseLine();
  bool subs = HasAvailableSubCommands();
  if (subs) s += "\n  " + CommandPath() + " [command]";
  if (!aliases.empty()) s += "\n\nAliases:\n  " + NameAndAliases();
  if (!example.empty()) s += "\n\nExamples:\n" + example;
  if (subs) {
    std::vector<const Command*> listed;
    size_t pad = kMinNamePadding;
    for (const auto& c : commands()) {
      if (!c->IsAvailableCommand()) continue;
      pad = std::max(pad, c->Name().size());
      listed.push_back(c.get());
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    s += "\n\nAvailable Commands:";
    for (const Command* c : listed) {
      std::string name = c->Name();
      // Only ever pads and never cuts, since pad is at least as long as each listed name.
      name.resize(pad, ' ');
      s += "\n  " + name + " " + c->short_help;
    }
  }
  // Tested before a heading is written, because FlagUsages drops hidden flags and would leave the
  // heading with nothing under it.
  auto visible = [](const std::vector<const Flag*>& flags) {
    return std::any_of(flags.begin(), flags.end(), [](const Flag* f) { return !f->hidden(); });
  };
  auto local = LocalFlags();
  if (visible(local)) s += "\n\nFlags:\n" + TrimRight(FlagUsages(local));
  auto inherited = InheritedFlags();
  if (visible(inherited)) s += "\n\nGlobal Flags:\n" + TrimRight(FlagUsages(inherited));
  if (subs) {
    s += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  s += "\n";
  return s;
}

}  // namespace cli
