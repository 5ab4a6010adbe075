// The layout of example texts in help: each entry is a comment line and a command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cli {

struct ExampleEntry {
  const char* comment;
  const char* command_line;
};

// "  # comment\n    command line" per entry, entries separated by an empty line.
inline std::string FormatExamples(const std::vector<ExampleEntry>& entries) {
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += "\n\n";
    out += std::string("  # ") + entries[i].comment + "\n    " + entries[i].command_line;
  }
  return out;
}

}  // namespace cli
