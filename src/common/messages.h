// The texts the argument helpers produce, kept in one place so that tests compare them exactly.
// Each "%d", "%s" or "%v" is filled in order by FillMessage.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace common {

inline constexpr std::string_view kOutOfRangeMsg = "Out of range: Min=%d, Max=%d, Input=%d";
inline constexpr std::string_view kInvalidIdRangeMsg = "Invalid ID range: Min=%d, Max=%d, Input=%s";
inline constexpr std::string_view kMinArgsMsg = "Requires at least %d argument(s)";
inline constexpr std::string_view kExactArgsMsg = "Requires exactly %d argument(s)";
inline constexpr std::string_view kInvalidAttrValueMsg = "Invalid %s value: %s (Expects: %v)";
inline constexpr std::string_view kUnknownAttrMsg = "Unknown attribute: %s (Expects: %v)";
inline constexpr std::string_view kInvalidPrefixMsg = "Invalid prefix: %s (Expects: %v)";
inline constexpr std::string_view kInvalidUTF8ArgMsg = "Invalid UTF-8 in argument: %s";
inline constexpr std::string_view kTooManyIdsMsg = "%s (a list may name at most %d IDs)";

// Replaces each %d, %s and %v of `format` by the next argument, as text; "%%" gives "%".
std::string FillMessage(std::string_view format, std::initializer_list<std::string_view> args);

// A list of texts in bracket form, single blanks between the items: [low normal high].
std::string BracketList(const std::vector<std::string>& items);

}  // namespace common
