// Checks of positional arguments and small helpers of argument completion. Each check returns an
// empty text when the arguments are accepted and the message otherwise.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// "Requires at least %d argument(s)" when there are fewer than n arguments.
std::string MinArgs(const std::vector<std::string>& args, int n);

// "Requires exactly %d argument(s)" unless there are exactly n arguments.
std::string ExactArgs(const std::vector<std::string>& args, int n);

// "Invalid prefix: %s (Expects: %v)" for the first argument that begins with none of the
// prefixes (byte for byte, case-sensitive).
std::string CheckValidPrefix(std::span<const std::string_view> prefixes,
                             const std::vector<std::string>& args);

// "Invalid UTF-8 in argument: %s" with the first argument that is not well-formed UTF-8, quoted
// with its bad bytes escaped; arguments the daemon receives as text must pass.
std::string CheckUTF8Args(const std::vector<std::string>& args);

// True for a drive name in NVMe qualified, T10 or NAA form: it begins with "nqn.", "t10." or
// "naa.", and holds no NUL byte (no command line can name such a drive again, to delete its keys).
bool IsValidGUID(const std::string& text);

// A fixed word list as strings, for the checks and completions that also take lists made at run
// time.
std::vector<std::string> Words(std::span<const std::string_view> words);

// The candidates that begin with `prefix`, in their order.
std::vector<std::string> GetAllMatchedPrefix(const std::vector<std::string>& candidates,
                                             const std::string& prefix);

// The candidates less the arguments already typed. Each argument removes the first equal
// candidate by moving the last candidate into its place, so the order may change.
std::vector<std::string> RemoveExistArgs(std::vector<std::string> candidates,
                                         const std::vector<std::string>& args);

}  // namespace common
