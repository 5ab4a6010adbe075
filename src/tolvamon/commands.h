// tolvamon's commands, one constructor each.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace tolvamon {

std::unique_ptr<cli::Command> NewStatusCmd();
std::unique_ptr<cli::Command> NewWaitCmd();
std::unique_ptr<cli::Command> NewMetricsCmd();
std::unique_ptr<cli::Command> NewEventsCmd();
std::unique_ptr<cli::Command> NewCompletionCmd();

// Offers `words`, those that begin with what is typed, as the values of flag `f` in completion.
inline void CompleteWith(cli::Flag& f, std::vector<std::string> words) {
  f.completion = [words](cli::Command&, const cli::Args&, const std::string& typed) {
    cli::Completion c;
    c.directive = cli::kCompNoFileComp;
    for (const std::string& w : words) {
      if (w.rfind(typed, 0) == 0) c.candidates.push_back(w);
    }
    return c;
  };
}

}  // namespace tolvamon
