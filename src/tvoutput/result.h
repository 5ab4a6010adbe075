// The lines that report a command's outcome on its error stream: the status line, and item lines
// for the items of a multi-item command. (The command runner puts them together with the data.)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/record.h"
#include "cli/command.h"
#include "tvoutput/sprintf.h"
#include "tvoutput/status_error.h"

namespace tvoutput {

// What every command reports. Only ErrorCode, ErrorMessage and the result reach the JSON
// document; the result travels beside this record (see tvoutput/outcome.h).
struct CommandResult {
  std::string command;         // the verb, first letter upper-cased ("List", "Tolvactl")
  std::string component_type;  // the noun, "_" as spaces ("physical drive")
  std::string component_name;  // never filled by MakeCommandResult
  uint32_t error_code = 0;
  std::string error_message;
};

// The record behind one PrintCommandResult line.
struct CommandResultTemplateData {
  bool success = true;
  std::string command;
  std::string component_type;
  std::string component_name;
  std::string error_message;
};

// One failed item of a multi-item command.
struct FailedIdStatus {
  uint32_t id = 0;
  uint32_t error_code = 0;
  std::string error_message;

  static constexpr auto Fields() {
    return std::tuple{base::Field("Id", &FailedIdStatus::id),
                      base::Field("ErrorCode", &FailedIdStatus::error_code),
                      base::Field("ErrorMessage", &FailedIdStatus::error_message)};
  }
};

// The parent's name with its first letter upper-cased; "Tolvactl" for a command under the root.
std::string CommandWord(const cli::Command& cmd);
// The command's own name with at most its first three "_" turned into spaces.
std::string ComponentTypeOf(const cli::Command& cmd);

// CommandResult of `cmd` with the code and message of `err`.
CommandResult MakeCommandResult(const cli::Command& cmd, const base::MaybeError& err);
// "List physical drive successfully.\n" or "List physical drive failed: <message>\n".
std::string StatusLine(const CommandResult& r);
// As StatusLine, with " <name>" after the component type when the name is not empty.
std::string ItemLine(const CommandResultTemplateData& d);

// Writes one item line for `cmd` on its error stream, naming `name` after the component type.
void PrintCommandResultLine(const cli::Command& cmd, const base::MaybeError& err,
                            const std::string& name);
// As PrintCommandResultLine, the name being `name_format` filled with `args` ("DG%d", 3 → "DG3").
// Returns `err` unchanged.
template <class... A>
base::MaybeError PrintCommandResult(const cli::Command& cmd, const base::MaybeError& err,
                                    std::string_view name_format, const A&... args) {
  PrintCommandResultLine(cmd, err, Sprintf(name_format, args...));
  return err;
}

// Builds a general error (code 9) from the format, writes it as an item line with no component
// name and returns it.
template <class... A>
base::Error PrintGeneralError(const cli::Command& cmd, std::string_view format, const A&... args) {
  base::Error e = GeneralError(format, args...);
  PrintCommandResultLine(cmd, e, "");
  return e;
}

}  // namespace tvoutput
