// Shell-completion vocabulary shared by commands and flags.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cli {

class Command;

// Directives returned with completion candidates; they combine as bits.
enum CompletionDirective : int {
  kCompDefault = 0,
  kCompError = 1,
  kCompNoSpace = 2,
  kCompNoFileComp = 4,
  kCompFilterFileExt = 8,
  kCompFilterDirs = 16,
  kCompKeepOrder = 32,
};

struct Completion {
  std::vector<std::string> candidates;
  int directive = kCompDefault;
};

// Completes the word `to_complete` given the positional arguments already typed.
using CompletionFunc = std::function<Completion(Command& cmd, const std::vector<std::string>& args,
                                                const std::string& to_complete)>;

}  // namespace cli
