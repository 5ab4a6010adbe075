// Byte counts as operators read and type them: "1.5 kB", "932 GiB", "100MiB".
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace wording {

// Decimal units step by 1000 (B, kB, MB, ... EB), binary ones by 1024 (B, KiB, MiB, ... EiB).
enum class SizeUnits { kDecimal, kBinary };

// The short text of a byte count: below 10 the count itself ("9 B"); otherwise in the largest
// unit not above it, rounded half up to one decimal, with the decimal shown only below 10
// ("1.5 kB", "12 kB", "1000 kB").
std::string FormatSize(uint64_t bytes, SizeUnits units);

// The size text of descriptions: the decimal FormatSize text, followed by the exact count in
// brackets from 1000 bytes on ("4.1 kB (4096 B)"; "999 B" alone).
std::string FormatDescribeSize(uint64_t bytes);

// Reads a size such as "1,000k", "1.5 GiB", "10 g" or "100MiB": a decimal number (commas
// ignored) and an optional unit, any case, decimal ("k", "kb", ... "eb") or binary ("ki", "kib",
// ... "eib"). The fraction of a byte is cut off. Refusals: a number that does not read
// ('parsing "abc": invalid syntax', naming the input), an unknown unit ("unhandled size name: x")
// and a value of 2^64 bytes or more ("too large: <input>").
base::Result<uint64_t> ParseSize(const std::string& text);

}  // namespace wording
