// Error values shared by every module. An error either carries a numeric status code (a status
// error) or not (a plain error); callers decide what a missing code means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace cli {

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

}  // namespace cli
