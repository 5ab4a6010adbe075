// The hidden completion request command: works out the candidates for a partly typed command
// line without running any hook of the command it names.
#include <algorithm>
#include <exception>
#include <ostream>

#include "cli/completion_scripts.h"

namespace cli {
namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

bool IsFlagWord(const std::string& s) {
  return s.size() >= 2 && s[0] == '-' && s != "--" && !LooksLikeNegativeNumber(s);
}

std::string WithDescription(const std::string& name, const std::string& description) {
  if (description.empty()) return name;
  return name + "\t" + description;
}

// The positional words of `args`, read without ever failing: an unknown flag is taken to stand
// alone, a known flag that takes a value takes the next word unless it has one inline.
Args TolerantPositionals(Command& cmd, const Args& args) {
  Args out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") {
      out.insert(out.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (!IsFlagWord(s)) {
      out.push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.find('=') != std::string::npos) continue;
      Flag* f = cmd.LookupFlag(s.substr(2));
      if (f && f->type() != FlagType::kBool) ++i;
      continue;
    }
    for (size_t k = 1; k < s.size() && s[k] != '='; ++k) {
      Flag* f = cmd.LookupShortFlag(s[k]);
      if (f && f->type() != FlagType::kBool) {
        if (k + 1 == s.size()) ++i;  // the value is the next word
        break;
      }
    }
  }
  return out;
}

// The flag whose value the word `prev` still waits for, if any: "--name" or the last letter of a
// shorthand cluster, for a flag that takes a value.
Flag* FlagAwaitingValue(Command& cmd, const std::string& prev) {
  if (!IsFlagWord(prev) || prev.find('=') != std::string::npos) return nullptr;
  if (prev[1] == '-') {
    Flag* f = cmd.LookupFlag(prev.substr(2));
    return f && f->type() != FlagType::kBool ? f : nullptr;
  }
  for (size_t k = 1; k < prev.size(); ++k) {
    Flag* f = cmd.LookupShortFlag(prev[k]);
    if (!f) return nullptr;
    if (f->type() != FlagType::kBool) return k + 1 == prev.size() ? f : nullptr;
  }
  return nullptr;
}

std::vector<std::string> FlagNameCandidates(Command& cmd, const std::string& word) {
  std::vector<std::string> out;
  auto offer = [&](std::vector<const Flag*> flags) {
    std::stable_sort(flags.begin(), flags.end(),
                     [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
    for (const Flag* f : flags) {
      if (f->hidden()) continue;
      // A flag already on the line is offered again only when it may repeat.
      if (f->changed() && f->type() != FlagType::kStringList) continue;
      std::string long_form = "--" + f->name();
      if (StartsWith(long_form, word)) out.push_back(WithDescription(long_form, f->usage()));
      if (f->shorthand()) {
        std::string short_form = std::string("-") + f->shorthand();
        if (StartsWith(short_form, word)) out.push_back(WithDescription(short_form, f->usage()));
      }
    }
  };
  offer(cmd.LocalFlags());
  offer(cmd.InheritedFlags());
  return out;
}

// Calls a completion function; a function that throws yields the error directive.
Completion CallCompletion(const CompletionFunc& fn, Command& cmd, const Args& args,
                          const std::string& word, std::string* error) {
  try {
    return fn(cmd, args, word);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  } catch (...) {
    if (error) *error = "completion function failed";
  }
  return Completion{{}, kCompError};
}

// The found command of a request: the words before the one being completed name it.
struct Request {
  Command* cmd = nullptr;
  Args rest;  // the words left after the command names
  std::string word;
};

void WriteResponse(Command& cmd, const Completion& c, bool descriptions, const std::string& error) {
  std::ostream& out = cmd.out();
  for (std::string line : c.candidates) {
    // One line per candidate, whatever the candidate holds.
    line = line.substr(0, line.find_first_of("\r\n"));
    if (!descriptions) line = line.substr(0, line.find('\t'));
    out << line << "\n";
  }
  out << ":" << c.directive << "\n";
  out.flush();
  if (!error.empty()) cmd.err() << "Completion error: " << error << "\n";
  cmd.err() << "Completion ended with directive: " << DirectiveNames(c.directive) << "\n";
}

std::unique_ptr<Command> MakeRequestCommand(const char* name, bool descriptions,
                                            CompletionPrepare prepare) {
  auto cmd = std::make_unique<Command>();
  cmd->use = std::string(name) + " [command-line]";
  cmd->hidden = true;
  cmd->disable_flags_in_use_line = true;
  cmd->short_help = descriptions
                        ? "Request shell completion choices for the specified command-line"
                        : "Request shell completion choices for the specified command-line, "
                          "without descriptions";
  cmd->args_validator = ArbitraryArgs();
  // The words to complete are the user's, flags included; none of them is ours.
  cmd->disable_flag_parsing = true;
  // Own no-op persistent hooks, so that those of the root (logging, connections) stay out.
  auto none = [](Command&, const Args&) -> base::MaybeError { return std::nullopt; };
  cmd->persistent_pre_run = none;
  cmd->persistent_post_run = none;
  cmd->run = [descriptions, prepare](Command& self, const Args& args) -> base::MaybeError {
    Command& root = self.Root();
    // The scripts send "--" before the user's words; it only marks where they begin.
    Args words = !args.empty() && args.front() == "--" ? Args(args.begin() + 1, args.end()) : args;
    if (words.empty()) words.push_back("");
    std::string error;
    Completion c = ComputeCompletions(root, words, &error, prepare);
    Args before(words.begin(), words.end() - 1);
    Command* found = FindCommand(root, before, nullptr);
    WriteResponse(found ? *found : self, c, descriptions, error);
    return std::nullopt;
  };
  return cmd;
}

}  // namespace

bool IsCompletionRequestCommand(const std::string& name) {
  return name == kCompleteCmdName || name == kCompleteNoDescCmdName;
}

void AddCompletionRequestCommand(Command& root, CompletionPrepare prepare) {
  for (const char* name : {kCompleteCmdName, kCompleteNoDescCmdName}) {
    if (root.FindChild(name)) continue;
    root.AddCommand(MakeRequestCommand(name, name == std::string(kCompleteCmdName), prepare));
  }
}

std::string DirectiveNames(int directive) {
  static const std::pair<int, const char*> kNames[] = {
      {kCompError, "Error"},           {kCompNoSpace, "NoSpace"},
      {kCompNoFileComp, "NoFileComp"}, {kCompFilterFileExt, "FilterFileExt"},
      {kCompFilterDirs, "FilterDirs"}, {kCompKeepOrder, "KeepOrder"},
  };
  std::string out;
  for (const auto& [bit, name] : kNames) {
    if (!(directive & bit)) continue;
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out.empty() ? "Default" : out;
}

Completion ComputeCompletions(Command& root, const Args& words, std::string* error,
                              const CompletionPrepare& prepare) {
  Request req;
  req.word = words.empty() ? "" : words.back();
  Args before = words.empty() ? Args{} : Args(words.begin(), words.end() - 1);
  req.cmd = FindCommand(root, before, &req.rest);
  Command& cmd = *req.cmd;
  cmd.EnsureHelpFlag();

  // After "--" every word is positional: no flag names and no flag values.
  bool flags_allowed = std::find(req.rest.begin(), req.rest.end(), "--") == req.rest.end();

  // Is the word a flag value: "--name=val", "-x=val", or the word after a flag that needs one?
  Flag* value_flag = nullptr;
  std::string word = req.word;
  Args parse_args = req.rest;
  bool unknown_flag = false;
  if (flags_allowed && IsFlagWord(word) && word.find('=') != std::string::npos) {
    size_t eq = word.find('=');
    if (word[1] == '-') {
      value_flag = cmd.LookupFlag(word.substr(2, eq - 2));
    } else if (eq >= 2) {
      value_flag = cmd.LookupShortFlag(word[eq - 1]);
    }
    unknown_flag = value_flag == nullptr;
    word = word.substr(eq + 1);
  } else if (flags_allowed && !(StartsWith(word, "-") && !LooksLikeNegativeNumber(word)) &&
             !parse_args.empty()) {
    value_flag = FlagAwaitingValue(cmd, parse_args.back());
    if (value_flag) parse_args.pop_back();  // its value is still being typed
  }

  // Parse what is already there, so that flags count as given and completion functions see their
  // values; an unparsable line still yields its positional words.
  Args positional;
  if (ParseFlags(cmd, parse_args, &positional)) positional = TolerantPositionals(cmd, parse_args);
  if (prepare) prepare(cmd);

  if (Flag* help = cmd.LookupFlag("help"); help && help->bool_value()) {
    return Completion{{}, kCompNoFileComp};
  }
  if (unknown_flag) return Completion{{}, kCompDefault};

  if (value_flag) {
    if (!value_flag->completion) return Completion{{}, kCompDefault};
    return CallCompletion(value_flag->completion, cmd, positional, word, error);
  }

  if (flags_allowed && !word.empty() && word[0] == '-' && !LooksLikeNegativeNumber(word)) {
    return Completion{FlagNameCandidates(cmd, word), kCompNoFileComp};
  }

  Completion result;
  if (cmd.HasAvailableSubCommands()) {
    result.directive = kCompNoFileComp;
    if (positional.empty()) {
      for (const auto& child : cmd.commands()) {
        if (!child->IsAvailableCommand() || !StartsWith(child->Name(), word)) continue;
        result.candidates.push_back(WithDescription(child->Name(), child->short_help));
      }
    }
  }
  if (!cmd.valid_args.empty()) {
    // The accepted words stand for the first positional argument only.
    if (positional.empty()) {
      for (const auto& v : cmd.valid_args)
        if (StartsWith(v, word)) result.candidates.push_back(v);
    }
    result.directive = kCompNoFileComp;
    return result;
  }
  if (cmd.valid_args_function) {
    Completion more = CallCompletion(cmd.valid_args_function, cmd, positional, word, error);
    result.candidates.insert(result.candidates.end(), more.candidates.begin(),
                             more.candidates.end());
    result.directive = more.directive;
  }
  return result;
}

}  // namespace cli
