// Finding the command named on the command line, parsing its flags and running its hooks.
#include <algorithm>

#include "cli/command.h"
#include "cli/quote.h"

namespace cli {
namespace {

std::string FlagDisplayName(const Flag& f) {
  if (f.shorthand()) return std::string("-") + f.shorthand() + ", --" + f.name();
  return "--" + f.name();
}

// Wraps the flag's own message with the value and the flag's display name, such as "-o, --out",
// and passes bad_integer on so that a flag error hook can tell that case apart.
std::optional<FlagError> SetFlag(Flag& f, const std::string& value) {
  bool bad_integer = false;
  if (auto err = f.Set(value, &bad_integer)) {
    return FlagError{"invalid argument " + QuoteText(value) + " for " +
                         QuoteText(FlagDisplayName(f)) + " flag: " + *err,
                     bad_integer};
  }
  return std::nullopt;
}

// The words of `args` that are not flags or flag values, as far as the flags of `cmd` tell.
// An unknown flag written without "=" is taken to have a value.
Args NonFlagWords(Command& cmd, const Args& args) {
  Args words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // Words after "--" never name a subcommand, so "prog -- sub" stays with the root.
    if (s == "--") break;
    if (s.size() > 2 && s.compare(0, 2, "--") == 0 && s.find('=') == std::string::npos) {
      Flag* f = cmd.LookupFlag(s.substr(2));
      // Skipping the next word keeps a flag's value from being taken for a command. In "prog --out
      // sub", "sub" is the value unless --out is a known boolean flag. Stepping past the end just
      // ends the loop.
      if (!f || f->type() != FlagType::kBool) ++i;
      continue;
    }
    if (s.size() == 2 && s[0] == '-' && s[1] != '-' && !LooksLikeNegativeNumber(s)) {
      Flag* f = cmd.LookupShortFlag(s[1]);
      if (!f || f->type() != FlagType::kBool) ++i;
      continue;
    }
    if (!s.empty() && s[0] == '-' && !LooksLikeNegativeNumber(s)) continue;
    words.push_back(s);
  }
  return words;
}

// `args` less the first occurrence of `name` that is not a flag or a flag value.
Args ArgsWithout(Command& cmd, const Args& args, const std::string& name) {
  Args out;
  bool removed = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // The flag rules here must stay the same as in NonFlagWords, or the word removed would not be
    // the one found there. Once the name is gone, everything else is copied unchanged.
    if (!removed && s == "--") {
      out.insert(out.end(), args.begin() + static_cast<long>(i), args.end());
      return out;
    }
    if (!removed && s.size() > 2 && s.compare(0, 2, "--") == 0 &&
        s.find('=') == std::string::npos) {
      Flag* f = cmd.LookupFlag(s.substr(2));
      out.push_back(s);
      // The value is copied along with its flag, so in "--out sub sub" the first "sub" survives as
      // the value and the second is removed.
      if ((!f || f->type() != FlagType::kBool) && i + 1 < args.size()) out.push_back(args[++i]);
      continue;
    }
    if (!removed && s.size() == 2 && s[0] == '-' && s[1] != '-' && !LooksLikeNegativeNumber(s)) {
      Flag* f = cmd.LookupShortFlag(s[1]);
      out.push_back(s);
      if ((!f || f->type() != FlagType::kBool) && i + 1 < args.size()) out.push_back(args[++i]);
      continue;
    }
    if (!removed && s == name) {
      removed = true;
      continue;
    }
    out.push_back(s);
  }
  return out;
}

// Only the closest hook on the way up to the root runs, so a command's own hook replaces its
// parent's. It receives the command being executed, not the one that holds the hook. Without any
// hook the result is success.
base::MaybeError RunNearest(Command& cmd, Hook Command::*hook, const Args& args) {
  for (Command* p = &cmd; p; p = p->parent()) {
    if (p->*hook) return (p->*hook)(cmd, args);
  }
  return std::nullopt;
}

FlagErrorHook NearestFlagErrorHook(Command& cmd) {
  for (Command* p = &cmd; p; p = p->parent())
    if (p->flag_error_hook) return p->flag_error_hook;
  return nullptr;
}

}  // namespace

bool LooksLikeNegativeNumber(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  bool dot = false;
  for (size_t i = 1; i < arg.size(); ++i) {
    char c = arg[i];
    // A dot needs a digit before it and a character after it, and may occur once: "-5" and "-0.5"
    // are numbers, "-.5", "-5." and "-1.2.3" are not.
    if (c == '.' && !dot && i > 1 && i + 1 < arg.size()) {
      dot = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
  }
  return true;
}

Command* FindCommand(Command& root, const Args& args, Args* rest) {
  Command* cmd = &root;
  Args remaining = args;
  while (true) {
    // The words are worked out again at each level because the flags known to the command decide
    // which words are values. For "remote add x", "remote" and "add" are removed in turn if they
    // are nested commands, and "x" is left. Flags stay in the remaining words for the final
    // command to parse.
    Args words = NonFlagWords(*cmd, remaining);
    if (words.empty()) break;
    Command* next = cmd->FindChild(words.front());
    if (!next) break;
    remaining = ArgsWithout(*cmd, remaining, words.front());
    cmd = next;
  }
  if (rest) *rest = std::move(remaining);
  return cmd;
}

// Parsing stops at the first error, but flags set before it keep their new values. Positional
// words are appended to what the caller passes in.
std::optional<FlagError> ParseFlags(Command& cmd, const Args& args, Args* positional) {
  cmd.EnsureHelpFlag();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") {
      positional->insert(positional->end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    }
    if (s.size() < 2 || s[0] != '-' || LooksLikeNegativeNumber(s)) {
      positional->push_back(s);
      continue;
    }
    if (s[1] == '-') {
      std::string body = s.substr(2);
      if (body.empty() || body[0] == '-' || body[0] == '=') {
        return FlagError{"bad flag syntax: " + s};
      }
      size_t eq = body.find('=');
      // The split is at the first "=", so "--kv=a=b" gives the value "a=b". Without "=", eq is
      // npos and the whole body is the name.
      std::string name = body.substr(0, eq);
      Flag* f = cmd.LookupFlag(name);
      if (!f) return FlagError{"unknown flag: --" + name};
      std::optional<FlagError> err;
      if (eq != std::string::npos) {
        err = SetFlag(*f, body.substr(eq + 1));
      } else if (f->type() == FlagType::kBool) {
        // A boolean flag never takes the next word: "--v false" sets it to true and leaves "false"
        // as a positional argument. Only "--v=false" passes another value.
        err = SetFlag(*f, "true");
      } else if (i + 1 < args.size()) {
        // The next word is taken whatever it looks like, even "--" or another flag.
        err = SetFlag(*f, args[++i]);
      } else {
        return FlagError{"flag needs an argument: " + s};
      }
      if (err) return err;
      continue;
    }
    // A cluster of shorthand letters.
    std::string shorts = s.substr(1);
    // For "-vo3" with a boolean v, the first round sets v and leaves "o3"; the second gives o the
    // value "3". In the branches that take a value, next stays empty, which ends the loop.
    while (!shorts.empty()) {
      char c = shorts[0];
      Flag* f = cmd.LookupShortFlag(c);
      if (!f) return FlagError{std::string("unknown shorthand flag: '") + c + "' in -" + shorts};
      std::string value;
      std::string next;
      if (shorts.size() > 2 && shorts[1] == '=') {
        value = shorts.substr(2);
      } else if (f->type() == FlagType::kBool) {
        value = "true";
        next = shorts.substr(1);
      } else if (shorts.size() > 1) {
        value = shorts.substr(1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return FlagError{std::string("flag needs an argument: '") + c + "' in -" + shorts};
      }
      if (auto err = SetFlag(*f, value)) return err;
      shorts = next;
    }
  }
  return std::nullopt;
}

ExecuteResult Execute(Command& root, const Args& args) {
  Args rest;
  Command* cmd = FindCommand(root, args, &rest);
  ExecuteResult result{cmd, std::nullopt};

  Args positional;
  // Such a command gets its words as typed, flags and "--" included, and therefore no built-in
  // help handling either.
  if (cmd->disable_flag_parsing) {
    positional = rest;
  } else if (auto ferr = ParseFlags(*cmd, rest, &positional)) {
    FlagErrorHook hook = NearestFlagErrorHook(*cmd);
    result.error = hook ? hook(*cmd, *ferr) : base::Error::Plain(ferr->text);
    return result;
  }
  Flag* help = cmd->disable_flag_parsing ? nullptr : cmd->LookupFlag("help");
  // This comes before the argument check, so help works even with wrong arguments. run is called
  // below without a test of its own, so only a runnable command may get past here.
  if ((help && help->bool_value()) || !cmd->Runnable()) {
    cmd->PrintHelp();
    return result;
  }
  if (cmd->args_validator) {
    result.error = cmd->args_validator(*cmd, positional);
  } else if (!cmd->parent() && cmd->HasAvailableSubCommands() && !positional.empty()) {
    result.error = base::Error::Plain("unknown command " + QuoteText(positional[0]) + " for " +
                                      QuoteText(cmd->CommandPath()));
  }
  if (result.error) return result;

  // The first error ends the sequence, so no post hook runs after a failed run.
  if ((result.error = RunNearest(*cmd, &Command::persistent_pre_run, positional))) return result;
  if (cmd->pre_run && (result.error = cmd->pre_run(*cmd, positional))) return result;
  if ((result.error = cmd->run(*cmd, positional))) return result;
  if (cmd->post_run && (result.error = cmd->post_run(*cmd, positional))) return result;
  result.error = RunNearest(*cmd, &Command::persistent_post_run, positional);
  return result;
}

// The count is checked before the values. Each value is looked up by itself, so with n = 2 the
// same valid word given twice passes.
ArgsValidator ExactValidArgs(int n) {
  return [n](Command& cmd, const Args& args) -> base::MaybeError {
    if (static_cast<int>(args.size()) != n) {
      return base::Error::Plain("accepts " + std::to_string(n) + " arg(s), received " +
                                std::to_string(args.size()));
    }
    for (const auto& a : args) {
      if (std::find(cmd.valid_args.begin(), cmd.valid_args.end(), a) == cmd.valid_args.end()) {
        return base::Error::Plain("invalid argument " + QuoteText(a) + " for " +
                                  QuoteText(cmd.CommandPath()));
      }
    }
    return std::nullopt;
  };
}

// Not the same as leaving the validator unset: on a root with subcommands it also turns off the
// "unknown command" error in Execute.
ArgsValidator ArbitraryArgs() {
  return [](Command&, const Args&) -> base::MaybeError { return std::nullopt; };
}

}  // namespace cli
