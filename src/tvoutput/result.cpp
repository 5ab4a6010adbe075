/*
 * Turns a command and its error into the words and lines that report the outcome. The verb comes
 * from the parent command and the noun from the command itself, for status lines and item lines
 * alike. Only PrintCommandResultLine writes anything; the other functions return their result.
 */
#include "tvoutput/result.h"

#include <ostream>

namespace tvoutput {

std::string CommandWord(const cli::Command& cmd) {
  std::string word = cmd.parent() ? cmd.parent()->Name() : cmd.Name();
  if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = word[0] - 'a' + 'A';
  return word;
}

std::string ComponentTypeOf(const cli::Command& cmd) {
  std::string name = cmd.Name();
  int replaced = 0;
  for (char& c : name) {
    // The limit leaves later underscores alone: "a_b_c_d_e" becomes "a b c d_e".
    if (replaced == 3) break;
    if (c == '_') {
      c = ' ';
      ++replaced;
    }
  }
  return name;
}

CommandResult MakeCommandResult(const cli::Command& cmd, const base::MaybeError& err) {
  CommandResult r;
  r.command = CommandWord(cmd);
  r.component_type = ComponentTypeOf(cmd);
  auto [code, message] = ExtractCodeMessage(err);
  r.error_code = code;
  r.error_message = std::move(message);
  return r;
}

std::string StatusLine(const CommandResult& r) {
  std::string line = r.command + " " + r.component_type;
  // The code alone decides; a message beside code 0 is not shown.
  if (r.error_code == 0) return line + " successfully.\n";
  return line + " failed: " + r.error_message + "\n";
}

std::string ItemLine(const CommandResultTemplateData& d) {
  std::string line = d.command + " " + d.component_type;
  if (!d.component_name.empty()) line += " " + d.component_name;
  if (d.success) return line + " successfully.\n";
  return line + " failed: " + d.error_message + "\n";
}

void PrintCommandResultLine(const cli::Command& cmd, const base::MaybeError& err,
                            const std::string& name) {
  CommandResultTemplateData d;
  d.command = CommandWord(cmd);
  d.component_type = ComponentTypeOf(cmd);
  d.component_name = name;
  // Without an error the record keeps its default, success.
  if (err) {
    d.success = false;
    d.error_message = ExtractCodeMessage(err).second;
  }
  cmd.err() << ItemLine(d);
}

}  // namespace tvoutput
