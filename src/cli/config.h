// A small registry of named settings bound to flags, read by key anywhere in the program.
#pragma once

#include <string>

namespace cli {

class Flag;

// Binds `key` to `flag`: reading the key yields the flag's current value.
void BindFlag(const std::string& key, const Flag* flag);
// The value of the flag bound to `key`, or empty text when nothing is bound.
std::string GetString(const std::string& key);

}  // namespace cli
