#include "tvoutput/result.h"

#include <ostream>

#include "cli/config.h"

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
    if (replaced == 3) break;
    if (c == '_') {
      c = ' ';
      ++replaced;
    }
  }
  return name;
}

CommandResult MakeCommandResult(const cli::Command& cmd, const cli::MaybeError& err) {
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
  if (r.error_code == 0) return line + " successfully.\n";
  return line + " failed: " + r.error_message + "\n";
}

std::string ItemLine(const CommandResultTemplateData& d) {
  std::string line = d.command + " " + d.component_type;
  if (!d.component_name.empty()) line += " " + d.component_name;
  if (d.success) return line + " successfully.\n";
  return line + " failed: " + d.error_message + "\n";
}

void OutputCommandResultCore(cli::Command& cmd, const cli::MaybeError& err,
                             const std::function<void(JsonWriter&)>& write_result,
                             const std::function<void()>& print, bool stream) {
  CommandResult r = MakeCommandResult(cmd, err);
  cmd.err() << StatusLine(r);

  if (cli::GetString("format") == "json") {
    JsonWriter w(stream ? &cmd.out() : nullptr);
    w.BeginObject();
    w.Key("ErrorCode");
    w.Uint(r.error_code);
    w.Key("ErrorMessage");
    w.String(r.error_message);
    w.Key("Result");
    if (write_result)
      write_result(w);
    else
      w.Null();
    w.EndObject();
    // A document that cannot be encoded leaves an empty line in its place.
    if (stream) w.Flush();
    cmd.out() << (w.ok() ? w.str() : std::string()) << "\n";
    return;
  }
  if (print) print();
}

void PrintCommandResultLine(const cli::Command& cmd, const cli::MaybeError& err,
                            const std::string& name) {
  CommandResultTemplateData d;
  d.command = CommandWord(cmd);
  d.component_type = ComponentTypeOf(cmd);
  d.component_name = name;
  if (err) {
    d.success = false;
    d.error_message = ExtractCodeMessage(err).second;
  }
  cmd.err() << ItemLine(d);
}

}  // namespace tvoutput
