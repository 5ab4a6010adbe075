// What one run of a program holds, made once by its main and handed to every step of the command
// that runs: the settings bound to the global flags, the one client of the daemon (dialled on
// first use), the command that runs and where its data goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"
#include "cli/command.h"
#include "os/data_stream.h"
#include "tvapi/client.h"

namespace run {

// The values of the global flags, set while the flags are parsed.
struct Settings {
  std::string format = "default";             // --format
  int32_t daemon_port = tvapi::kDefaultPort;  // --daemon-port
  bool verbosity = false;                     // --verbosity (tolvactl)
  bool version = false;                       // --version (tolvamon)
};

class Context {
 public:
  // A run against the daemon on this machine.
  Context() = default;
  // A run whose calls go to `stub` (a unit test hands in the generated mock).
  explicit Context(std::shared_ptr<tvapi::Api> stub) : api_(std::move(stub)) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Settings& settings() { return settings_; }
  const Settings& settings() const { return settings_; }
  bool json() const { return settings_.format == "json"; }

  tvapi::Client& api() { return api_; }

  // The command that runs, set by the runner before its steps: its output stream (the data), its
  // error stream, its name for item lines.
  cli::Command& cmd() const { return *cmd_; }
  void SetCommand(cli::Command& cmd) { cmd_ = &cmd; }

  // The run's standard output, where the root writes (help, refused first arguments): the
  // process's, or the stream given to UseOutput (a test's file).
  os::DataStream& out() const;
  void UseOutput(std::unique_ptr<os::DataStream> out) { out_ = std::move(out); }

  // Sends the data, everything written to cmd().out() from now on, to the file `path` (see
  // os::DataStream::OpenFile) instead of standard output.
  base::MaybeError SendDataTo(const std::string& path);
  // Where the data goes: the file of SendDataTo, or out().
  os::DataStream& data() const;

 private:
  Settings settings_;
  tvapi::Client api_;
  cli::Command* cmd_ = nullptr;
  std::unique_ptr<os::DataStream> out_;
  std::unique_ptr<os::DataStream> data_file_;
};

}  // namespace run
