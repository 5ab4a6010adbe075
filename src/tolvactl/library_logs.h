// Where the messages of the RPC and encoding libraries go.
#pragma once

namespace tolvactl {

// Sends the log lines of the Protocol Buffers and gRPC libraries to the tool's log file instead of
// standard error, which carries only the tool's own report. gRPC's tracing stays off whatever the
// environment asks, since its dumps would carry request bytes, keys included, into the log.
void RouteLibraryLogs();

}  // namespace tolvactl
