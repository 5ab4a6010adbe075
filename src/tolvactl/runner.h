// How tolvactl reports what a noun came to, once, and what it checks first. Reporting happens here
// and nowhere else: the status line, the JSON document or the noun's printer, and whether the data
// reached its destination.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "os/data_stream.h"
#include "run/context.h"
#include "run/runner.h"
#include "tvoutput/outcome.h"

namespace tolvactl {

// The runner's policy for the nouns of a verb: the daemon's ping and the output format are checked
// before a noun's own checks when `needs_daemon`; the outcome is reported by Report.
run::Policy NounPolicy(bool needs_daemon);

// Reports `o` for `cmd` and ends the data, whose stream is `data` (standard output unless the
// command sent it elsewhere). Returns the outcome's error,
// or, for an outcome without one, the failure to write the data (code 2).
//
// The status line goes to the error stream; the data (the JSON document in format "json",
// otherwise what the printer writes) to the output stream. When both streams reach the same
// place (a terminal, or 2>&1) the status line comes first; otherwise the data goes out first, so
// that the status line can say whether it arrived, and the printer's item lines follow the status
// line as ever.
base::MaybeError Report(cli::Command& cmd, const tvoutput::Outcome& o, const std::string& format,
                        os::DataStream& data);

}  // namespace tolvactl
