// libFuzzer target for the command line: the whole command tree of tolvactl finds the command,
// parses its flags (values of every type, negative numbers, "--", clusters of short flags), renders
// its help and usage, and answers completion requests. The input is the argument vector, one
// argument per line. Nothing is run: no hook, no daemon call beyond completion's, which is given
// no time at an unreachable port.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/completion_scripts.h"
#include "tolvactl/root.h"
#include "tvapi/client.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const std::vector<std::string> args =
      Split(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream sink;
  run::Context ctx;
  auto root = tolvactl::NewRootCommand(ctx, {"tolvactl"});
  root->SetOut(&sink);
  root->SetErr(&sink);

  cli::Args rest;
  cli::Command* cmd = cli::FindCommand(*root, args, &rest);
  Check(cmd != nullptr);
  Check(rest.size() <= args.size());
  cmd->EnsureHelpFlag();
  cli::Args positional;
  if (!cli::ParseFlags(*cmd, rest, &positional)) Check(positional.size() <= rest.size());
  Check(!cmd->UsageText().empty());
  Check(!cmd->HelpText().empty());

  // A fresh tree for the completion request, as in a process of its own.
  run::Context fresh;
  auto again = tolvactl::NewRootCommand(fresh, {"tolvactl"});
  again->SetOut(&sink);
  again->SetErr(&sink);
  cli::Completion c = cli::ComputeCompletions(*again, args, nullptr, [&fresh](cli::Command&) {
    fresh.api().SetPort(1);
    fresh.api().LimitCallsTo(std::chrono::milliseconds(0));
  });
  for (const std::string& candidate : c.candidates)
    Check(candidate.find('\n') == std::string::npos);
  return 0;
}
