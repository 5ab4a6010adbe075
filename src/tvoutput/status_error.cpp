/*
 * Flattens an optional error into a code and message, with a fallback code for plain errors.
 */
#include "tvoutput/status_error.h"

namespace tvoutput {

std::pair<uint32_t, std::string> ExtractCodeMessage(const base::MaybeError& err) {
  if (!err) return {0, ""};
  if (err->has_code()) return {err->code(), err->message()};
  return {kNoStatusCode, err->message()};
}

}  // namespace tvoutput
