// Filling in the program name of a completion script template.
#pragma once

#include <string>
#include <utility>

namespace cli::script {

// A name usable inside shell function and variable names: letters, digits and "_" kept, anything
// else turned into "_".
inline std::string Identifier(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += keep ? static_cast<char>(c) : '_';
  }
  return out;
}

// The template with every "@PROG@" replaced by the program name and every "@ID@" by its
// identifier form.
inline std::string Fill(std::string text, const std::string& prog) {
  const std::string id = Identifier(prog);
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"@PROG@", prog},
                                   std::pair<std::string, std::string>{"@ID@", id}}) {
    for (size_t pos = text.find(key); pos != std::string::npos;
         pos = text.find(key, pos + value.size())) {
      text.replace(pos, key.size(), value);
    }
  }
  return text;
}

}  // namespace cli::script
