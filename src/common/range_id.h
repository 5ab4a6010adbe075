// ID list texts: decimal IDs, ranges "a-b" (both ends included) and comma-joined lists of them
// ("0-2,5"), expanded into IDs. The helpers only compute; the calling command wraps a refusal in
// its own message and status code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace common {

// The most IDs that one call of ParseRangedStr2Int32 / ParseRangedStr2Uint32 may name, counting
// every ID of every range and single element (duplicates included). Those parsers have no
// caller-given bounds, so without a cap "0-4294967295" would build a list of four billion IDs.
inline constexpr uint64_t kMaxIdsPerList = 65536;

// Parses each element as a signed ID ("-2", "+7") or a range "a-b" (digits only); returns the IDs
// in order of first appearance without duplicates. A range whose start is above its end adds
// nothing. The error text of a refused element is the element itself; the element that takes the
// count of named IDs past kMaxIdsPerList is refused with the element and the limit in the text:
// "0-70000 (a list may name at most 65536 IDs)".
base::Result<std::vector<int32_t>> ParseRangedStr2Int32(const std::vector<std::string>& elems);

// As ParseRangedStr2Int32 for unsigned IDs, with two differences: an element holding digits "-"
// digits anywhere is a range and must contain exactly two digit runs, taken as start and end
// ("x1-3y" is 1-3, "1-2-3" is refused); a single ID takes no sign.
base::Result<std::vector<uint32_t>> ParseRangedStr2Uint32(const std::vector<std::string>& elems);

// One decimal ID within min..max. Refusals: the integer parser's error for a text that is not a
// number, "Out of range: Min=%d, Max=%d, Input=%d" for a number outside the bounds.
base::Result<uint32_t> RangedAtoi(const std::string& text, uint32_t min, uint32_t max);

// One ID or one range "a-b" within min..max. A range that is reversed, leaves the bounds or has
// an end too large for 32 bits is refused with "Invalid ID range: Min=%d, Max=%d, Input=%s".
base::Result<std::vector<uint32_t>> ExpandRangeId(const std::string& text, uint32_t min,
                                                  uint32_t max);

// A comma-joined list of ExpandRangeId texts; the IDs in written order, duplicates kept. An empty
// part ("1,,2", "1,") is refused by the integer parser.
base::Result<std::vector<uint32_t>> ExpandRangeIdList(const std::string& text, uint32_t min,
                                                      uint32_t max);

// Several ID list texts; the IDs without duplicates, first occurrence kept.
base::Result<std::vector<uint32_t>> ExpandRangeIdListArgs(const std::vector<std::string>& texts,
                                                          uint32_t min, uint32_t max);

// A device name whose tail is an ID list ("/dev/nvme0-2,5") stands for one name per ID. Each
// prefix is a regular-expression fragment tried in order; the first one that, followed by an ID
// list text, makes up the whole argument decides. The names keep the argument's leading run of
// non-digits. An argument that no prefix fits is returned as the only name.
base::Result<std::vector<std::string>> ExpandRangeArg(const std::vector<std::string>& prefixes,
                                                      const std::string& arg, uint32_t min,
                                                      uint32_t max);

// True when `text` is an ID list text: ([0-9]+|[0-9]+-[0-9]+)(,([0-9]+|[0-9]+-[0-9]+))*
bool IsIdListText(const std::string& text);

}  // namespace common
