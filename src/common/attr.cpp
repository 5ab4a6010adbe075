/*
 * Checks, lists and completes attribute/value pairs against a table of patterns. ReplaceExistIDs
 * has to run on the table before the check or the completion if real IDs are to be accepted or
 * offered, since a placeholder left in place is compared as plain text. CheckValidAttr accepts a
 * value as soon as one pattern matches through IsValidVal. The table is a sorted map, so messages,
 * help and completion start from attribute names in alphabetical order.
 */
#include "common/attr.h"

#include <limits>
#include <string_view>
#include <variant>

#include "cli/numparse.h"
#include "common/args.h"
#include "common/messages.h"
#include "common/range_id.h"

namespace common {
namespace {

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A window bound; bounds beyond 32 bits are clamped, since IDs never exceed that.
uint32_t WindowBound(std::string_view digits) {
  auto r = cli::ParseUint(digits, 10, 32);
  // ParseUint fails here only on range, because ParseWindow has already made sure the text is all
  // digits: "4294967296" becomes 4294967295.
  if (auto* v = std::get_if<uint64_t>(&r)) return static_cast<uint32_t>(*v);
  return std::numeric_limits<uint32_t>::max();
}

// Splits an ID window "lo...hi" into its bounds.
bool ParseWindow(const std::string& pattern, uint32_t* lo, uint32_t* hi) {
  size_t dots = pattern.find("...");
  if (dots == std::string::npos) return false;
  std::string_view a = std::string_view(pattern).substr(0, dots);
  std::string_view b = std::string_view(pattern).substr(dots + 3);
  // Both sides need digits, so "1...32" is a window while "a...b" or "1..." stays a literal
  // pattern.
  if (!AllDigits(a) || !AllDigits(b)) return false;
  *lo = WindowBound(a);
  *hi = WindowBound(b);
  return true;
}

std::vector<std::string> Keys(const AttrTable& table) {
  std::vector<std::string> keys;
  keys.reserve(table.size());
  for (const auto& [name, patterns] : table) keys.push_back(name);
  return keys;
}

bool IsPlaceholder(const std::string& s) { return s == kDGIDPlaceholder || s == kPDIDPlaceholder; }

// Replaces the placeholders of one attribute's patterns by the IDs they stand for.
void ReplacePlaceholders(std::vector<std::string>& patterns, const std::vector<std::string>& dg_ids,
                         const std::vector<std::string>& pd_ids) {
  for (size_t i = 0; i < patterns.size();) {
    const std::vector<std::string>* ids = nullptr;
    if (patterns[i] == kDGIDPlaceholder) ids = &dg_ids;
    if (patterns[i] == kPDIDPlaceholder) ids = &pd_ids;
    if (ids == nullptr) {
      ++i;
      continue;
    }
    // Traced with {<DG_ID>, a, <PD_ID>}, group 1 and drive 7: the first round gives {<PD_ID>, a,
    // 1}, the second {1, a, 7}. With no IDs the placeholder simply disappears.
    patterns[i] = patterns.back();
    patterns.pop_back();
    for (const std::string& id : *ids) {
      // An ID is a decimal text; one that looked like a placeholder would never be used up.
      if (!IsPlaceholder(id)) patterns.push_back(id);
    }
    // The slot now holds what was the last pattern; it is looked at again, so that a second
    // placeholder moved here is replaced as well.
  }
}

}  // namespace

// A window pattern is never compared as text: for "1...32" the value must be an ID list that
// expands within 1 to 32.
bool IsValidVal(const std::string& value, const std::string& pattern) {
  uint32_t lo = 0;
  uint32_t hi = 0;
  if (ParseWindow(pattern, &lo, &hi)) {
    return IsIdListText(value) && ExpandRangeIdList(value, lo, hi).ok();
  }
  return value == pattern;
}

std::string CheckValidAttr(const AttrTable& table, const std::vector<std::string>& args) {
  // Absent arguments become empty texts, so the lookup and the message work without reading past
  // the end of args.
  const std::string attr = args.size() > 0 ? args[0] : std::string();
  const std::string value = args.size() > 1 ? args[1] : std::string();
  auto it = table.find(attr);
  if (it == table.end()) return FillMessage(kUnknownAttrMsg, {attr, BracketList(Keys(table))});
  // An attribute with an empty pattern list refuses every value.
  for (const std::string& pattern : it->second) {
    if (IsValidVal(value, pattern)) return "";
  }
  return FillMessage(kInvalidAttrValueMsg, {attr, value, BracketList(it->second)});
}

std::string GenerateValidAttrStr(const AttrTable& table) {
  std::string out = "\n<Attribute> <Value>:";
  for (const auto& [name, patterns] : table) {
    out += '\n';
    for (size_t i = 0; i < patterns.size(); ++i) {
      if (i == 0) {
        out += "  " + name + ": ";
      } else {
        // The 4 covers the two leading spaces and the ": " after the name, so for "marker" further
        // patterns start after 10 characters, under the first.
        out.append(name.size() + 4, ' ');
      }
      out += patterns[i] + '\n';
    }
  }
  return out;
}

void ReplaceExistIDs(AttrTable& table, const std::vector<std::string>& dg_ids,
                     const std::vector<std::string>& pd_ids) {
  for (auto& [name, patterns] : table) {
    ReplacePlaceholders(patterns, dg_ids, pd_ids);
  }
}

cli::Completion CompleteValidAttr(const AttrTable& table, const std::vector<std::string>& args,
                                  const std::string& to_complete) {
  cli::Completion comp;
  // The number of finished arguments decides what is completed: none means an attribute name, one
  // means a value. The word still being typed comes separately in to_complete.
  if (args.empty()) {
    comp.candidates = Keys(table);
    if (!to_complete.empty()) comp.candidates = GetAllMatchedPrefix(comp.candidates, to_complete);
    comp.directive = cli::kCompNoFileComp;
    return comp;
  }
  // Reading args[0] relies on the early return above for empty args.
  auto it = table.find(args[0]);
  if (args.size() == 1 && it != table.end()) {
    if (to_complete.empty()) {
      comp.candidates = it->second;
      comp.directive = cli::kCompNoFileComp;
    } else {
      comp.candidates = GetAllMatchedPrefix(it->second, to_complete);
      comp.directive = cli::kCompNoSpace;
    }
    return comp;
  }
  // Reached for an unknown attribute or when a value is already given: no candidates, and the
  // directive keeps the shell from offering file names.
  comp.directive = cli::kCompNoFileComp;
  return comp;
}

}  // namespace common
