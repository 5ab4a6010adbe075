// A noun of the command line ("list physical_drive", "delete event"): one object whose options
// are members, with a check step and a run step. The command runner (tolvactl/runner.h) calls
// them and reports what they return; a noun never reports by itself.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "cli/command.h"
#include "os/data_stream.h"
#include "tvoutput/outcome.h"

namespace subcmd {

using tvoutput::Outcome;

// What a noun's steps get of the run.
class RunContext {
 public:
  explicit RunContext(cli::Command& cmd) : cmd_(cmd) {}

  // The noun's command: its output stream (the data), its error stream, its name for item lines.
  cli::Command& cmd() const { return cmd_; }
  // Sends the data, everything written to cmd().out() from now on, to the file `path` (see
  // os::DataStream::OpenFile) instead of standard output.
  base::MaybeError SendDataTo(const std::string& path);
  // The file of SendDataTo, if any.
  os::DataStream* data_file() const { return data_file_.get(); }

 private:
  cli::Command& cmd_;
  std::unique_ptr<os::DataStream> data_file_;
};

class Noun {
 public:
  virtual ~Noun() = default;

  // The use line, aliases, help texts, examples and completion of `cmd`, and its flags, bound
  // to members of the noun.
  virtual void Define(cli::Command& cmd) = 0;
  // Checks the arguments and the options; an error fails the command (a syntax error, code 3,
  // shows the usage). The daemon has answered its ping by then, for the verbs that need it.
  virtual base::MaybeError Check(RunContext& ctx, const cli::Args& args) = 0;
  // Does the work.
  virtual Outcome Run(RunContext& ctx) = 0;
  // The wizards and restore report in lines only (Outcome::Lines), check errors included.
  virtual bool ReportsInLines() const { return false; }
};

}  // namespace subcmd
