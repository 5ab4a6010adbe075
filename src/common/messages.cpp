/*
 * Builds message texts from ready-made strings, without checking a verb's letter against its
 * argument.
 */
#include "common/messages.h"

namespace common {

std::string FillMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    // A "%" at the very end is copied as it is.
    if (c != '%' || i + 1 >= format.size()) {
      out += c;
      continue;
    }
    char verb = format[++i];
    if (verb == '%') {
      out += '%';
    } else if (next != args.end()) {
      // Inserted text is not scanned again; verbs beyond the last argument vanish.
      out.append(*next++);
    }
  }
  return out;
}

std::string BracketList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ' ';
    out += items[i];
  }
  out += ']';
  return out;
}

}  // namespace common
