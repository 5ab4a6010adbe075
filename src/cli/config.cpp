/*
 * Keeps one program-wide table from keys to flag pointers; GetString reads the flag at call time,
 * so a bound flag must outlive its use.
 */
#include "cli/config.h"

#include <map>

#include "cli/flag.h"

namespace cli {
namespace {

std::map<std::string, const Flag*>& Bindings() {
  static std::map<std::string, const Flag*> bindings;
  return bindings;
}

}  // namespace

void BindFlag(const std::string& key, const Flag* flag) { Bindings()[key] = flag; }

std::string GetString(const std::string& key) {
  auto it = Bindings().find(key);
  if (it == Bindings().end() || !it->second) return "";
  return it->second->value_text();
}

}  // namespace cli
