// Status errors: every failure of a command carries a numeric status code (the gRPC status code
// space) and a message. The code of the outcome becomes the process exit status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "tvoutput/sprintf.h"

namespace tvoutput {

// Codes the program makes itself. Others come from the daemon or the RPC layer unchanged.
inline constexpr uint32_t kOperationCanceledCode = 1;
inline constexpr uint32_t kNoStatusCode = 2;  // what an error without a status code counts as
inline constexpr uint32_t kSyntaxErrorCode = 3;
inline constexpr uint32_t kNonExistCode = 5;
inline constexpr uint32_t kGeneralErrorCode = 9;
inline constexpr uint32_t kCommandPartialCode = 1001;

// Each constructor fills the printf-style `format` with `args` (see Sprintf).
template <class... A>
base::Error SyntaxError(std::string_view format, const A&... args) {
  return base::Error::Status(kSyntaxErrorCode, Sprintf(format, args...));
}
template <class... A>
base::Error GeneralError(std::string_view format, const A&... args) {
  return base::Error::Status(kGeneralErrorCode, Sprintf(format, args...));
}
template <class... A>
base::Error CommandPartialError(std::string_view format, const A&... args) {
  return base::Error::Status(kCommandPartialCode, Sprintf(format, args...));
}
template <class... A>
base::Error NonExistError(std::string_view format, const A&... args) {
  return base::Error::Status(kNonExistCode, Sprintf(format, args...));
}
template <class... A>
base::Error OperationCanceledError(std::string_view format, const A&... args) {
  return base::Error::Status(kOperationCanceledCode, Sprintf(format, args...));
}

// (0, "") for no error; the code and message of a status error; (2, text) for a plain error.
std::pair<uint32_t, std::string> ExtractCodeMessage(const base::MaybeError& err);

}  // namespace tvoutput
