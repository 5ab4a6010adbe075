// Error values shared by every module. An error either carries a numeric status code (a status
// error) or not (a plain error); callers decide what a missing code means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace base {

class Error {
 public:
  static Error Plain(std::string message) { return Error(std::nullopt, std::move(message)); }
  static Error Status(uint32_t code, std::string message) {
    return Error(code, std::move(message));
  }

  bool has_code() const { return code_.has_value(); }
  // The status code; only meaningful when has_code().
  uint32_t code() const { return code_.value_or(0); }
  const std::string& message() const { return message_; }

 private:
  Error(std::optional<uint32_t> code, std::string message)
      : code_(code), message_(std::move(message)) {}
  std::optional<uint32_t> code_;
  std::string message_;
};

// The outcome of an operation: no value means success.
using MaybeError = std::optional<Error>;

// An error with a message and no status code, as the argument helpers make them (a caller that
// reports it without wrapping it in a status error gets the code of an uncoded error).
struct GeneralError {
  std::string ErrorMessage;

  const std::string& Error() const { return ErrorMessage; }
  operator base::Error() const { return base::Error::Plain(ErrorMessage); }
};

// A value, or the error that prevented it. `value` is only meaningful when ok().
template <class T>
struct Result {
  T value{};
  MaybeError error;

  Result() = default;
  Result(T v) : value(std::move(v)) {}                      // NOLINT(google-explicit-constructor)
  Result(base::Error e) : error(std::move(e)) {}            // NOLINT(google-explicit-constructor)
  Result(const GeneralError& e) : error(base::Error(e)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !error.has_value(); }
};

}  // namespace base
