// Attribute tables: the attributes an edit command accepts, each with the ordered list of value
// patterns it accepts. A pattern is a literal value ("high"), a placeholder for the IDs that exist
// ("<DG_ID>", "<PD_ID>"), or an ID window "lo...hi" accepting an ID list whose IDs all lie within
// lo..hi.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/completion.h"

namespace common {

// Attribute name -> accepted value patterns. Listings of the attributes promise no order.
using AttrTable = std::map<std::string, std::vector<std::string>>;

inline constexpr char kDGIDPlaceholder[] = "<DG_ID>";
inline constexpr char kPDIDPlaceholder[] = "<PD_ID>";

// True when `value` matches `pattern`: an ID list within the window for an ID window, the same
// text (case-sensitive) otherwise.
bool IsValidVal(const std::string& value, const std::string& pattern);

// Checks args[0] (attribute) and args[1] (value) against the table. Empty text when accepted;
// otherwise "Invalid %s value: %s (Expects: %v)" or "Unknown attribute: %s (Expects: %v)".
// Missing arguments count as empty texts.
std::string CheckValidAttr(const AttrTable& table, const std::vector<std::string>& args);

// The help listing of the table, appended to a command's examples:
//   "\n<Attribute> <Value>:\n  marker: offline\n          online\n\n  locating: start\n..."
std::string GenerateValidAttrStr(const AttrTable& table);

// Puts the existing drive-group IDs in place of "<DG_ID>" and the existing physical-drive IDs in
// place of "<PD_ID>": the placeholder's slot takes the list's last pattern, and the IDs go to the
// end of the list.
void ReplaceExistIDs(AttrTable& table, const std::vector<std::string>& dg_ids,
                     const std::vector<std::string>& pd_ids);

// Completion of "<attribute> <value>" after a command's ID argument: attribute names first, then
// the patterns of the typed attribute.
cli::Completion CompleteValidAttr(const AttrTable& table, const std::vector<std::string>& args,
                                  const std::string& to_complete);

}  // namespace common
