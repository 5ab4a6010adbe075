// The plain error record of the argument helpers and the value-or-error type they return.
#pragma once

#include <string>
#include <utility>

#include "cli/error.h"

namespace common {

// An error with a message and no status code (a caller that reports it without wrapping it in a
// status error gets the code of an uncoded error).
struct GeneralError {
  std::string ErrorMessage;

  const std::string& Error() const { return ErrorMessage; }
  operator cli::Error() const { return cli::Error::Plain(ErrorMessage); }
};

// A value, or the error that prevented it. `value` is only meaningful when ok().
template <class T>
struct Result {
  T value{};
  cli::MaybeError error;

  Result() = default;
  Result(T v) : value(std::move(v)) {}                     // NOLINT(google-explicit-constructor)
  Result(cli::Error e) : error(std::move(e)) {}            // NOLINT(google-explicit-constructor)
  Result(const GeneralError& e) : error(cli::Error(e)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !error.has_value(); }
};

}  // namespace common
