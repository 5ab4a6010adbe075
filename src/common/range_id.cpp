/*
 * Expands ID texts into numbers by two routes. ParseRangedStr serves the two parsers without
 * caller bounds, so it counts the named IDs against a cap. ExpandRangeId checks against the
 * caller's min and max, and the list, argument and device-name functions build on it. On both
 * routes the first refusal ends the call and the IDs gathered so far are dropped.
 */
#include "common/range_id.h"

#include <limits>
#include <regex>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "cli/numparse.h"
#include "common/messages.h"

namespace common {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view s) {
  // An empty run is no number, which is why "-3" and "3-" do not count as ranges in
  // SplitWholeRange.
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

bool HasDigit(std::string_view s) {
  for (char c : s) {
    if (IsDigit(c)) return true;
  }
  return false;
}

// Splits "digits-digits" (the whole text) into its two digit runs.
bool SplitWholeRange(std::string_view s, std::string_view* start, std::string_view* end) {
  // Splits at the first dash, so "1-2-3" leaves "2-3" as the second half and is refused. The
  // outputs are views into `s` and are set only on success.
  size_t dash = s.find('-');
  if (dash == std::string_view::npos) return false;
  std::string_view a = s.substr(0, dash);
  std::string_view b = s.substr(dash + 1);
  if (!AllDigits(a) || !AllDigits(b)) return false;
  *start = a;
  *end = b;
  return true;
}

// True when digits, "-", digits occur anywhere in s.
bool ContainsRange(std::string_view s) {
  // Starting at 1 and comparing i + 1 keeps both neighbours inside the text, even when it is
  // empty.
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    if (s[i] == '-' && IsDigit(s[i - 1]) && IsDigit(s[i + 1])) return true;
  }
  return false;
}

// "x1-3y" gives "1" and "3". The runs are views, so the text must outlive them.
std::vector<std::string_view> DigitRuns(std::string_view s) {
  std::vector<std::string_view> runs;
  size_t i = 0;
  while (i < s.size()) {
    if (!IsDigit(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && IsDigit(s[j])) ++j;
    runs.push_back(s.substr(i, j - i));
    i = j;
  }
  return runs;
}

// A decimal 32-bit ID of type T (int32_t accepts a sign, uint32_t does not).
template <class T>
bool ParseId(std::string_view s, T* out) {
  if constexpr (std::is_signed_v<T>) {
    auto r = cli::ParseInt(s, 10, 32);
    if (auto* v = std::get_if<int64_t>(&r)) {
      *out = static_cast<T>(*v);
      return true;
    }
  } else {
    auto r = cli::ParseUint(s, 10, 32);
    if (auto* v = std::get_if<uint64_t>(&r)) {
      *out = static_cast<T>(*v);
      return true;
    }
  }
  return false;
}

// IDs in order of first appearance, without duplicates.
template <class T>
class UniqueIds {
 public:
  void Add(T id) {
    // insert reports true only for an ID not seen before, so the vector keeps the order of first
    // appearance.
    if (seen_.insert(id).second) ids_.push_back(id);
  }
  // Moves the list out while the seen set stays filled, so this is the last call on the object.
  std::vector<T> Take() { return std::move(ids_); }

 private:
  std::vector<T> ids_;
  std::unordered_set<T> seen_;
};

// The common walk of both list parsers; an unsigned T selects the unsigned rules.
template <class T>
base::Result<std::vector<T>> ParseRangedStr(const std::vector<std::string>& elems) {
  constexpr bool kUnsigned = std::is_unsigned_v<T>;
  UniqueIds<T> ids;
  uint64_t named = 0;  // IDs named so far, duplicates included
  for (const std::string& e : elems) {
    std::string_view start_text;
    std::string_view end_text;
    bool is_range = false;
    if constexpr (kUnsigned) {
      // Unsigned elements are searched for a range anywhere, signed ones must be a range as a
      // whole. A signed "-2" is therefore no range and goes on to ParseId.
      if (ContainsRange(e)) {
        auto runs = DigitRuns(e);
        if (runs.size() != 2) return base::GeneralError{e};
        start_text = runs[0];
        end_text = runs[1];
        is_range = true;
      }
    } else {
      is_range = SplitWholeRange(e, &start_text, &end_text);
    }
    if (is_range) {
      T start{};
      T end{};
      if (!ParseId(start_text, &start) || !ParseId(end_text, &end)) return base::GeneralError{e};
      // Has to come before the count below, where a negative difference would turn into a huge
      // unsigned number.
      if (start > end) continue;
      // Widened to 64 bits so that "0-4294967295" counts as 4294967296 and not 0. The cap is
      // tested before the loop, so an oversized range is refused without being built.
      named += static_cast<uint64_t>(static_cast<int64_t>(end) - start) + 1;
      if (named > kMaxIdsPerList) {
        return base::GeneralError{FillMessage(kTooManyIdsMsg, {e, std::to_string(kMaxIdsPerList)})};
      }
      // The 64-bit counter can step past the largest T; a counter of type T could never exceed an
      // `end` of 4294967295.
      for (int64_t id = start; id <= static_cast<int64_t>(end); ++id) ids.Add(static_cast<T>(id));
      continue;
    }
    T id{};
    if (!HasDigit(e) || !ParseId(e, &id)) return base::GeneralError{e};
    // Single IDs share the count with ranges: the 65536th is accepted, the next one refused.
    if (++named > kMaxIdsPerList) {
      return base::GeneralError{FillMessage(kTooManyIdsMsg, {e, std::to_string(kMaxIdsPerList)})};
    }
    ids.Add(id);
  }
  return ids.Take();
}

}  // namespace

bool IsIdListText(const std::string& text) {
  // ([0-9]+|[0-9]+-[0-9]+)(,([0-9]+|[0-9]+-[0-9]+))*
  std::string_view s = text;
  while (true) {
    size_t comma = s.find(',');
    std::string_view part = s.substr(0, comma);
    std::string_view a;
    std::string_view b;
    // An empty part is neither digits nor a range, so "", "1," and "1,,2" are all refused.
    if (!AllDigits(part) && !SplitWholeRange(part, &a, &b)) return false;
    if (comma == std::string_view::npos) return true;
    s.remove_prefix(comma + 1);
  }
}

base::Result<std::vector<int32_t>> ParseRangedStr2Int32(const std::vector<std::string>& elems) {
  return ParseRangedStr<int32_t>(elems);
}

base::Result<std::vector<uint32_t>> ParseRangedStr2Uint32(const std::vector<std::string>& elems) {
  return ParseRangedStr<uint32_t>(elems);
}

base::Result<uint32_t> RangedAtoi(const std::string& text, uint32_t min, uint32_t max) {
  // Parsed in 64 bits so that "-1" or "5000000000" is reported as out of range with its value, not
  // as a parse error.
  auto parsed = cli::ParseInt(text, 10, 64);
  if (auto* err = std::get_if<cli::NumError>(&parsed)) return base::Error::Plain(err->text);
  int64_t n = std::get<int64_t>(parsed);
  // The bounds are widened to signed 64 bits; compared as unsigned, a negative number would look
  // huge.
  if (n < static_cast<int64_t>(min) || n > static_cast<int64_t>(max)) {
    return base::GeneralError{
        FillMessage(kOutOfRangeMsg, {std::to_string(min), std::to_string(max), std::to_string(n)})};
  }
  return static_cast<uint32_t>(n);
}

base::Result<std::vector<uint32_t>> ExpandRangeId(const std::string& text, uint32_t min,
                                                  uint32_t max) {
  std::string_view start_text;
  std::string_view end_text;
  // Text that is not digits-dash-digits, such as "-5" or "a-b", goes to RangedAtoi and gets that
  // function's errors.
  if (SplitWholeRange(text, &start_text, &end_text)) {
    uint32_t start = 0;
    uint32_t end = 0;
    // With start <= end, testing start against min and end against max covers the whole range. The
    // bounds also limit the list's length, as no cap applies here.
    if (ParseId(start_text, &start) && ParseId(end_text, &end) && start <= end && start >= min &&
        end <= max) {
      std::vector<uint32_t> ids;
      ids.reserve(static_cast<size_t>(end - start) + 1);
      // A 64-bit counter lets the loop finish when `end` is 4294967295.
      for (uint64_t id = start; id <= end; ++id) ids.push_back(static_cast<uint32_t>(id));
      return ids;
    }
    return base::GeneralError{
        FillMessage(kInvalidIdRangeMsg, {std::to_string(min), std::to_string(max), text})};
  }
  auto one = RangedAtoi(text, min, max);
  if (!one.ok()) return *one.error;
  return std::vector<uint32_t>{one.value};
}

base::Result<std::vector<uint32_t>> ExpandRangeIdList(const std::string& text, uint32_t min,
                                                      uint32_t max) {
  std::vector<uint32_t> ids;
  size_t pos = 0;
  while (true) {
    size_t comma = text.find(',', pos);
    // Without a further comma the count is huge and substr takes the rest. After a trailing comma
    // `pos` equals the size, which substr accepts, giving an empty part.
    auto part = ExpandRangeId(text.substr(pos, comma - pos), min, max);
    if (!part.ok()) return *part.error;
    ids.insert(ids.end(), part.value.begin(), part.value.end());
    if (comma == std::string::npos) return ids;
    pos = comma + 1;
  }
}

base::Result<std::vector<uint32_t>> ExpandRangeIdListArgs(const std::vector<std::string>& texts,
                                                          uint32_t min, uint32_t max) {
  // One set spans all texts: "1-3" and "2,5" give 1, 2, 3, 5.
  UniqueIds<uint32_t> ids;
  for (const std::string& text : texts) {
    auto list = ExpandRangeIdList(text, min, max);
    if (!list.ok()) return *list.error;
    for (uint32_t id : list.value) ids.Add(id);
  }
  return ids.Take();
}

namespace {

// True when the whole of `arg` is a text matching the pattern fragment `prefix` followed by an ID
// list text. An ID list holds only digits, "-" and ",", so only the positions inside the trailing
// run of those characters can start it.
bool PrefixedIdList(const std::regex& prefix, const std::string& arg) {
  size_t tail = arg.size();
  while (tail > 0) {
    char c = arg[tail - 1];
    if (!IsDigit(c) && c != '-' && c != ',') break;
    --tail;
  }
  // Tries the longest possible list first. The cheap list test precedes the regex, which must
  // match everything in front of position i. An argument with no such trailing run never enters
  // the loop.
  for (size_t i = tail; i < arg.size(); ++i) {
    if (IsIdListText(arg.substr(i)) && std::regex_match(arg.begin(), arg.begin() + i, prefix)) {
      return true;
    }
  }
  return false;
}

}  // namespace

base::Result<std::vector<std::string>> ExpandRangeArg(const std::vector<std::string>& prefixes,
                                                      const std::string& arg, uint32_t min,
                                                      uint32_t max) {
  for (const std::string& prefix : prefixes) {
    std::regex re;
    try {
      re = std::regex(prefix);
    } catch (const std::regex_error&) {
      continue;  // not a usable pattern: it fits no argument
    }
    if (!PrefixedIdList(re, arg)) continue;
    // The names keep the leading run of non-digits; a prefix with digits in it cannot be split
    // off that way and falls through to the next prefix.
    size_t first_digit = 0;
    while (first_digit < arg.size() && !IsDigit(arg[first_digit])) ++first_digit;
    // "/dev/nvme0-2,5" splits into "/dev/nvme" and "0-2,5", giving the names /dev/nvme0,
    // /dev/nvme1, /dev/nvme2 and /dev/nvme5. For "/dev/nvme0n1-2" the rest is "0n1-2", which is no
    // ID list, so this prefix is passed over.
    std::string lead = arg.substr(0, first_digit);
    std::string rest = arg.substr(first_digit);
    if (lead.empty() || !IsIdListText(rest)) continue;
    auto ids = ExpandRangeIdList(rest, min, max);
    // Once a prefix fits, an ID outside the bounds is an error; later prefixes are not tried.
    if (!ids.ok()) return *ids.error;
    std::vector<std::string> names;
    names.reserve(ids.value.size());
    for (uint32_t id : ids.value) names.push_back(lead + std::to_string(id));
    return names;
  }
  return std::vector<std::string>{arg};
}

}  // namespace common
