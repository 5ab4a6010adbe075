// tolvamon's commands, one action of the runner each.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "run/action.h"

namespace tolvamon {

std::unique_ptr<run::Action> NewStatusCommand();
std::unique_ptr<run::Action> NewWaitCommand();
std::unique_ptr<run::Action> NewMetricsCommand();
std::unique_ptr<run::Action> NewEventsCommand();
std::unique_ptr<run::Action> NewCompletionCommand();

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
