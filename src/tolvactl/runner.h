// The command runner: runs one noun of the command line, its checks and its work, and reports
// what it came to, once. Reporting happens here and nowhere else: the status line, the JSON
// document or the noun's printer, and whether the data reached its destination.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "os/data_stream.h"
#include "subcmd/noun.h"
#include "tvoutput/outcome.h"

namespace tolvactl {

// What the runner needs of the run, set while the flags are parsed.
struct RunSettings {
  std::string format = "default";  // bound to --format
};

// The command of `noun` under a verb: the noun defines it, and running it runs, in order, the
// daemon's ping and the output format check (when `needs_daemon`), the noun's check, the noun's
// work, and the report.
std::unique_ptr<cli::Command> NounCommand(std::unique_ptr<subcmd::Noun> noun, bool needs_daemon,
                                          std::shared_ptr<const RunSettings> settings);

// Reports `o` for `cmd` and ends the data, whose stream is `data` (standard output unless the
// command sent it elsewhere). Returns the outcome's error,
// or, for an outcome without one, the failure to write the data (code 2).
//
// The status line goes to the error stream; the data (the JSON document in format "json",
// otherwise what the printer writes) to the output stream. When both streams reach the same
// place (a terminal, or 2>&1) the status line comes first; otherwise the data goes out first, so
// that the status line can say whether it arrived, and the printer's item lines follow the status
// line as ever.
base::MaybeError Report(cli::Command& cmd, const tvoutput::Outcome& o, const RunSettings& settings,
                        os::DataStream& data);

}  // namespace tolvactl
