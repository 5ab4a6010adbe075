// Pieces of the programs' output that tests compare: the status line and the JSON document.
#pragma once

#include <string>

namespace support {

// The first line of `s` with its line break (all of `s` when it has none).
inline std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n') + 1); }

// The document of --format json: the outcome's code and message around `result`, the Result
// member as printed (already indented by the printer, "null" when there is none).
inline std::string Doc(int code, const std::string& message, const std::string& result) {
  return "{\n    \"ErrorCode\": " + std::to_string(code) + ",\n    \"ErrorMessage\": \"" + message +
         "\",\n    \"Result\": " + result + "\n}\n";
}

}  // namespace support
