/*
 * Pins down how an attribute table, which maps a name to its allowed value patterns, is matched,
 * checked, printed, expanded and completed. IsValidVal compares one value with one pattern, and
 * CheckValidAttr reports the outcome for a whole argument list as text that is empty on success.
 * ReplaceExistIDs edits a table in place, turning placeholders into real IDs, while
 * CompleteValidAttr and GenerateValidAttrStr offer the table's content to a user. Most checks are
 * rows of parameterised suites, so a new case is usually one more row.
 */
#include "common/attr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

using Strings = std::vector<std::string>;

// Shared by several suites below, whose expected texts and candidate lists spell out its content,
// so a changed entry must be changed there too. "<DG_ID>" stays an ordinary pattern here, since no
// test runs ReplaceExistIDs on this table.
const AttrTable kEditPdTable = {
    {"marker", {"offline", "online", "bad", "good"}},
    {"hotspare", {"none", "global", "<DG_ID>"}},
    {"locating", {"start", "stop"}},
};

struct ValCase {
  std::string value;
  std::string pattern;
  bool want;
};

class IsValidValTest : public testing::TestWithParam<ValCase> {};

TEST_P(IsValidValTest, Matches) {
  // Value first, pattern second: both are strings, so a swap would compile, and only asymmetric
  // rows such as "0-3" against "0...3" would show it.
  EXPECT_EQ(IsValidVal(GetParam().value, GetParam().pattern), GetParam().want)
      << GetParam().value << " against " << GetParam().pattern;
}

// A list is accepted only if all of it lies in the window: "0-4" fails on its end, 4, and the
// reversed "3-1" fails although both ends fit. A pattern of digits around "..." is no longer a
// literal, so "0...3" does not match itself, while "a...b" does. The window's upper bound may
// exceed 32 bits, as 99999999999 does.
INSTANTIATE_TEST_SUITE_P(Cases, IsValidValTest,
                         testing::Values(
                             // literals are compared exactly
                             ValCase{"high", "high", true}, ValCase{"High", "high", false},
                             ValCase{"", "", true}, ValCase{"high ", "high", false},
                             // an ID window takes ID lists within it
                             ValCase{"0", "0...3", true}, ValCase{"0-3", "0...3", true},
                             ValCase{"1,3", "0...3", true}, ValCase{"0-4", "0...3", false},
                             ValCase{"4", "0...3", false}, ValCase{"3-1", "0...3", false},
                             ValCase{"+1", "0...3", false}, ValCase{"-1", "0...3", false},
                             ValCase{"1,", "0...3", false}, ValCase{"", "0...3", false},
                             ValCase{"0...3", "0...3", false},
                             ValCase{"4294967295", "0...99999999999", true},
                             // not a window: literal
                             ValCase{"1", "a...b", false}, ValCase{"a...b", "a...b", true},
                             ValCase{"2", "0..3", false}));

// An empty `want` means the arguments are accepted; otherwise it is the complete message, compared
// character by character.
struct AttrCase {
  AttrTable table;
  Strings args;
  std::string want;
};

class CheckValidAttrTest : public testing::TestWithParam<AttrCase> {};

TEST_P(CheckValidAttrTest, Checks) {
  EXPECT_EQ(CheckValidAttr(GetParam().table, GetParam().args), GetParam().want);
}

// The first argument is the name and the second the value; a third, like "extra", is ignored. The
// name is checked before the value, and the brackets then list either the known names or the
// patterns of the one attribute. An empty pattern list accepts no value and prints as [].
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckValidAttrTest,
    testing::Values(
        AttrCase{{{"rebuild_speed", {"low", "normal", "high"}}}, {"rebuild_speed", "high"}, ""},
        AttrCase{{{"rebuild_speed", {"low", "normal", "high"}}},
                 {"rebuild_speed", "fast"},
                 "Invalid rebuild_speed value: fast (Expects: [low normal high])"},
        AttrCase{{{"rebuild_speed", {"low", "normal", "high"}}},
                 {"speed", "high"},
                 "Unknown attribute: speed (Expects: [rebuild_speed])"},
        AttrCase{kEditPdTable, {"hotspare", "global", "extra"}, ""},
        AttrCase{{{"hotspare", {"none", "0...3"}}}, {"hotspare", "0-2"}, ""},
        AttrCase{{{"hotspare", {"none", "0...3"}}},
                 {"hotspare", "0-5"},
                 "Invalid hotspare value: 0-5 (Expects: [none 0...3])"},
        AttrCase{{{"a", {}}}, {"a", "x"}, "Invalid a value: x (Expects: [])"},
        AttrCase{{}, {"a", "x"}, "Unknown attribute: a (Expects: [])"},
        // missing arguments read as empty texts
        AttrCase{{{"a", {"x"}}}, {"a"}, "Invalid a value:  (Expects: [x])"},
        AttrCase{{{"a", {"x"}}}, {}, "Unknown attribute:  (Expects: [a])"}));

TEST(CheckValidAttr, UnknownAttributeListsEveryName) {
  std::string msg = CheckValidAttr(kEditPdTable, {"speed", "x"});
  // the names come in no promised order; each one is in the bracket list
  ASSERT_TRUE(msg.starts_with("Unknown attribute: speed (Expects: [")) << msg;
  ASSERT_TRUE(msg.ends_with("])")) << msg;
  for (const char* name : {"marker", "hotspare", "locating"}) {
    EXPECT_NE(msg.find(name), std::string::npos) << msg;
  }
  // Together with the three finds, the equal length leaves no room for a repeated or additional
  // name: the list must hold 24 characters, 6 + 8 + 8 for the names and two spaces.
  EXPECT_EQ(msg.size(),
            std::string("Unknown attribute: speed (Expects: [marker hotspare locating])").size());
}

// Later values are indented by the name's length plus 4, for the two leading spaces, the colon and
// the space after it: 13 + 4 = 17 for rebuild_speed and 8 + 4 = 12 for hotspare. A blank line
// separates attributes but does not follow the last one.
TEST(GenerateValidAttrStr, ListsEachAttributeInOneColumn) {
  // With no attributes the heading stays without the final newline that the filled tables end in.
  EXPECT_EQ(GenerateValidAttrStr({}), "\n<Attribute> <Value>:");
  EXPECT_EQ(GenerateValidAttrStr({{"rebuild_speed", {"low", "normal", "high"}}}),
            "\n<Attribute> <Value>:\n"
            "  rebuild_speed: low\n"
            "                 normal\n"
            "                 high\n");
  // the table keeps its attributes sorted, so this order is the one produced
  EXPECT_EQ(GenerateValidAttrStr(kEditPdTable),
            "\n<Attribute> <Value>:\n"
            "  hotspare: none\n"
            "            global\n"
            "            <DG_ID>\n"
            "\n"
            "  locating: start\n"
            "            stop\n"
            "\n"
            "  marker: offline\n"
            "          online\n"
            "          bad\n"
            "          good\n");
}

struct ReplaceCase {
  Strings patterns;
  Strings dg_ids;
  Strings pd_ids;
  Strings want;
};

class ReplaceExistIDsTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceExistIDsTest, Replaces) {
  // "other" holds no placeholder and must come through untouched, whatever happens to "attr".
  AttrTable table = {{"attr", GetParam().patterns}, {"other", {"x", "y"}}};
  ReplaceExistIDs(table, GetParam().dg_ids, GetParam().pd_ids);
  EXPECT_EQ(table["attr"], GetParam().want);
  EXPECT_EQ(table["other"], (Strings{"x", "y"}));
}

// The expected order follows from removal by moving the last pattern into the gap and appending
// the IDs. For {"<DG_ID>", "a", "<PD_ID>"} with "0" and "7", the list becomes {"<PD_ID>", "a",
// "0"}, then {"0", "a"}, and finally {"0", "a", "7"}. Without IDs the placeholder just disappears.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceExistIDsTest,
    testing::Values(
        ReplaceCase{{"none", "global", "<DG_ID>"}, {"0", "1"}, {}, {"none", "global", "0", "1"}},
        ReplaceCase{{"none", "global", "<DG_ID>"}, {}, {}, {"none", "global"}},
        // the slot of the placeholder takes the last pattern
        ReplaceCase{{"<DG_ID>", "a", "b"}, {"0"}, {}, {"b", "a", "0"}},
        ReplaceCase{{"<PD_ID>", "a"}, {"9"}, {"3", "4"}, {"a", "3", "4"}},
        // a placeholder moved into the slot is replaced too
        ReplaceCase{{"<DG_ID>", "a", "<PD_ID>"}, {"0"}, {"7"}, {"0", "a", "7"}},
        ReplaceCase{{"<DG_ID>", "<DG_ID>"}, {"1"}, {}, {"1", "1"}},
        ReplaceCase{{"a"}, {"0"}, {"1"}, {"a"}}));

// `args` are the words already finished and `word` is the one being typed, which filters the
// candidates by prefix.
struct CompleteCase {
  Strings args;
  std::string word;
  Strings want;
  int directive;
};

class CompleteValidAttrTest : public testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteValidAttrTest, Completes) {
  cli::Completion c = CompleteValidAttr(kEditPdTable, GetParam().args, GetParam().word);
  EXPECT_EQ(c.candidates, GetParam().want);
  EXPECT_EQ(c.directive, GetParam().directive);
}

// Names come sorted, but values keep the order of the table. While a value of a known attribute is
// partly typed the directive is kCompNoSpace, even if nothing fits, as for "x"; an empty word
// gives kCompNoFileComp. An unknown name or a value already given leaves nothing to offer.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompleteValidAttrTest,
    testing::Values(CompleteCase{{}, "", {"hotspare", "locating", "marker"}, cli::kCompNoFileComp},
                    CompleteCase{{}, "lo", {"locating"}, cli::kCompNoFileComp},
                    CompleteCase{{}, "zz", {}, cli::kCompNoFileComp},
                    CompleteCase{
                        {"marker"}, "", {"offline", "online", "bad", "good"}, cli::kCompNoFileComp},
                    CompleteCase{{"marker"}, "o", {"offline", "online"}, cli::kCompNoSpace},
                    CompleteCase{{"marker"}, "x", {}, cli::kCompNoSpace},
                    CompleteCase{{"speed"}, "", {}, cli::kCompNoFileComp},
                    CompleteCase{{"marker", "online"}, "", {}, cli::kCompNoFileComp}));

}  // namespace
}  // namespace common
