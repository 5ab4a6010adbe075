/*
 * Validates positional arguments and filters completion candidates. The checks keep no state and
 * return ready message text, so a caller can run several in turn and stop at the first non-empty
 * result. The completion helpers return new lists and leave the caller's own untouched.
 */
#include "common/args.h"

#include "common/messages.h"
#include "os/utf8.h"

namespace common {

std::string MinArgs(const std::vector<std::string>& args, int n) {
  // A negative n is treated as 0 before the cast, which would otherwise turn it into a huge count.
  if (args.size() < static_cast<size_t>(n < 0 ? 0 : n)) {
    return FillMessage(kMinArgsMsg, {std::to_string(n)});
  }
  return "";
}

std::string ExactArgs(const std::vector<std::string>& args, int n) {
  if (n < 0 || args.size() != static_cast<size_t>(n)) {
    return FillMessage(kExactArgsMsg, {std::to_string(n)});
  }
  return "";
}

std::string CheckUTF8Args(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (!os::IsValidUTF8(arg)) return FillMessage(kInvalidUTF8ArgMsg, {os::QuoteBytes(arg)});
  }
  return "";
}

std::string CheckValidPrefix(std::span<const std::string_view> prefixes,
                             const std::vector<std::string>& args) {
  // No arguments means nothing to refuse, whereas an empty prefix list refuses the first argument.
  for (const std::string& arg : args) {
    bool ok = false;
    for (std::string_view prefix : prefixes) {
      if (arg.starts_with(prefix)) {
        ok = true;
        break;
      }
    }
    if (!ok) {
      return FillMessage(kInvalidPrefixMsg, {arg, BracketList(Words(prefixes))});
    }
  }
  return "";
}

bool IsValidGUID(const std::string& text) {
  return (text.starts_with("nqn.") || text.starts_with("t10.") || text.starts_with("naa.")) &&
         text.find('\0') == std::string::npos;
}

std::vector<std::string> Words(std::span<const std::string_view> words) {
  return {words.begin(), words.end()};
}

std::vector<std::string> GetAllMatchedPrefix(const std::vector<std::string>& candidates,
                                             const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    if (c.starts_with(prefix)) out.push_back(c);
  }
  return out;
}

std::vector<std::string> RemoveExistArgs(std::vector<std::string> candidates,
                                         const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (candidates[i] == arg) {
        // Fills the gap with the last item, so removing a from {a, b, c} leaves {c, b}. One
        // argument removes one candidate; an equal second one stays.
        candidates[i] = std::move(candidates.back());
        candidates.pop_back();
        break;
      }
    }
  }
  return candidates;
}

}  // namespace common
