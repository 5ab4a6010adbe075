// Integer parsing with one error wording for the whole program: the message names the input and
// says whether its syntax is invalid or its value out of range.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace cli {

enum class NumErrorKind { kSyntax, kRange };

struct NumError {
  NumErrorKind kind;
  std::string text;  // e.g. parsing "abc": invalid syntax
};

// Parses a signed integer of `bits` bits (1..64). Base 10 accepts an optional sign and decimal
// digits only. Base 0 also accepts the prefixes 0x, 0o, 0b and a leading 0 for octal, and
// underscores between digits.
std::variant<int64_t, NumError> ParseInt(std::string_view s, int base, int bits);

// Parses an unsigned integer of `bits` bits; no sign. Base as for ParseInt.
std::variant<uint64_t, NumError> ParseUint(std::string_view s, int base, int bits);

}  // namespace cli
