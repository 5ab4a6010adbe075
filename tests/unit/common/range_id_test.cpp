/*
 * Checks the parsers that turn ID texts such as "0-2,5" into numbers, and their differing rules on
 * duplicates, signs and reversed ranges. The ParseRangedStr2 functions take one ID or range per
 * element, drop duplicates and cap the list's size, whereas ExpandRangeIdList splits one text at
 * commas and enforces a minimum and maximum. ExpandRangeIdListArgs does the latter for several
 * arguments, and ExpandRangeArg for device names that end in an ID list. Describe flattens each
 * result into a string, so that values and errors fit one column of a case table.
 */
#include "common/range_id.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace common {
namespace {

using Strings = std::vector<std::string>;
using U32s = std::vector<uint32_t>;

// An outcome in one comparable shape: the IDs, or the error text.
template <class T>
std::string Describe(const base::Result<T>& r) {
  // An error hides whatever values were gathered before it, so the error rows say nothing about
  // partial results. An empty list gives "".
  if (!r.ok()) return "error: " + r.error->message();
  std::string out;
  for (const auto& v : r.value) {
    if (!out.empty()) out += ",";
    // The choice must be made at compile time, because std::to_string has no overload for the
    // strings that ExpandRangeArg returns.
    if constexpr (std::is_same_v<typename T::value_type, std::string>) {
      out += v;
    } else {
      out += std::to_string(v);
    }
  }
  return out;
}

// Shared by the signed and the unsigned suite, which expect different outcomes for some of the
// same inputs, such as "-2" and "+2" style signs.
struct ListCase {
  Strings input;
  std::string want;  // IDs joined by ",", or "error: <text>"
};

class ParseRangedStr2Int32Test : public testing::TestWithParam<ListCase> {};

TEST_P(ParseRangedStr2Int32Test, Parses) {
  EXPECT_EQ(Describe(ParseRangedStr2Int32(GetParam().input)), GetParam().want);
}

// The cap counts the IDs named over the whole list, before duplicates are dropped. "0-65534" names
// 65535 IDs, "9" makes 65536 and is still allowed, and "10" is one too many, although both numbers
// were already in the range. Likewise "0-40000" twice names 80002 IDs but only 40001 different
// ones. The message quotes the element that crossed the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRangedStr2Int32Test,
    testing::Values(
        // order of first appearance, duplicates dropped
        ListCase{{"3", "1-4"}, "3,1,2,4"}, ListCase{{"1-3", "2-5", "1"}, "1,2,3,4,5"},
        ListCase{{"7", "7", "7-7"}, "7"}, ListCase{{}, ""},
        // a reversed range adds nothing and is no error
        ListCase{{"5-3"}, ""}, ListCase{{"5-3", "4"}, "4"},
        // signed single IDs
        ListCase{{"-2"}, "-2"}, ListCase{{"+7"}, "7"}, ListCase{{"-2147483648"}, "-2147483648"},
        ListCase{{"2147483647"}, "2147483647"},
        // refusals name the element
        ListCase{{"abc"}, "error: abc"}, ListCase{{"1", "x", "y"}, "error: x"},
        ListCase{{""}, "error: "}, ListCase{{"-"}, "error: -"}, ListCase{{"1-"}, "error: 1-"},
        ListCase{{"a1-2"}, "error: a1-2"}, ListCase{{"1-2-3"}, "error: 1-2-3"},
        ListCase{{"1,2"}, "error: 1,2"}, ListCase{{"2147483648"}, "error: 2147483648"},
        ListCase{{"0-2147483648"}, "error: 0-2147483648"},
        // the per-range cap
        ListCase{{"0-65536"}, "error: 0-65536 (a list may name at most 65536 IDs)"},
        ListCase{{"0-65534", "9", "10"}, "error: 10 (a list may name at most 65536 IDs)"},
        ListCase{{"0-40000", "0-40000"}, "error: 0-40000 (a list may name at most 65536 IDs)"}));

TEST(ParseRangedStr2Int32, LargestListIsAllowed) {
  auto r = ParseRangedStr2Int32({"0-65535"});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.value.size(), kMaxIdsPerList);
  EXPECT_EQ(r.value.back(), 65535);
  // This range also names 65536 IDs but ends at the largest int32_t, where a 32-bit loop counter
  // stepping past the end would overflow.
  auto top = ParseRangedStr2Int32({"2147418112-2147483647"});
  ASSERT_TRUE(top.ok());
  ASSERT_EQ(top.value.size(), kMaxIdsPerList);
  EXPECT_EQ(top.value.back(), 2147483647);
}

class ParseRangedStr2Uint32Test : public testing::TestWithParam<ListCase> {};

TEST_P(ParseRangedStr2Uint32Test, Parses) {
  EXPECT_EQ(Describe(ParseRangedStr2Uint32(GetParam().input)), GetParam().want);
}

// Ranges are read more loosely than in the signed parser: "a1-2b" and "-1-2" both hold two digit
// runs and give 1 and 2, while "1-2-3" holds three and is refused. The range ending at 4294967295
// guards against a counter that wraps to 0 and never passes the end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRangedStr2Uint32Test,
    testing::Values(ListCase{{"3", "1-4"}, "3,1,2,4"}, ListCase{{"5-3"}, ""},
                    ListCase{{"0", "0"}, "0"},
                    // a range is found anywhere; exactly two digit runs make start and end
                    ListCase{{"a1-2b"}, "1,2"}, ListCase{{"x1-3y"}, "1,2,3"},
                    ListCase{{"1-2-3"}, "error: 1-2-3"}, ListCase{{"-1-2"}, "1,2"},
                    // single IDs take no sign
                    ListCase{{"-2"}, "error: -2"}, ListCase{{"+2"}, "error: +2"},
                    ListCase{{"4294967295"}, "4294967295"},
                    ListCase{{"4294967296"}, "error: 4294967296"}, ListCase{{"abc"}, "error: abc"},
                    ListCase{{""}, "error: "},
                    ListCase{{"4294967290-4294967296"}, "error: 4294967290-4294967296"},
                    ListCase{{"4294967294-4294967295"}, "4294967294,4294967295"},
                    ListCase{{"1-70000"}, "error: 1-70000 (a list may name at most 65536 IDs)"}));

// Both bounds are inclusive: with 0 and 31, "31" is accepted and "32" refused.
struct RangeCase {
  std::string input;
  uint32_t min;
  uint32_t max;
  std::string want;
};

class ExpandRangeIdListTest : public testing::TestWithParam<RangeCase> {};

TEST_P(ExpandRangeIdListTest, Expands) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(Describe(ExpandRangeIdList(c.input, c.min, c.max)), c.want);
}

// Duplicates within one text are kept, so "1,1" gives two IDs. A bad range is quoted whole as an
// invalid ID range, and a single number outside the bounds as out of range. "4294967296" still
// gets the bounds message, so single numbers are read in more than 32 bits; only a text too long
// for that, such as the one of twenty nines, fails in parsing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandRangeIdListTest,
    testing::Values(
        RangeCase{"0-2,5", 0, 31, "0,1,2,5"}, RangeCase{"1,1", 0, 31, "1,1"},
        RangeCase{"31", 0, 31, "31"}, RangeCase{"3-3", 0, 31, "3"},
        RangeCase{"5,0-1", 0, 31, "5,0,1"},
        RangeCase{"2-0", 0, 31,
                  "error: Invalid ID range: Min=0, Max=31, "
                  "Input=2-0"},
        RangeCase{"30-32", 0, 31, "error: Invalid ID range: Min=0, Max=31, Input=30-32"},
        RangeCase{"0-1", 1, 3, "error: Invalid ID range: Min=1, Max=3, Input=0-1"},
        RangeCase{"0-4294967296", 0, 31,
                  "error: Invalid ID range: Min=0, Max=31, Input=0-4294967296"},
        RangeCase{"32", 0, 31, "error: Out of range: Min=0, Max=31, Input=32"},
        RangeCase{"4294967296", 0, 31, "error: Out of range: Min=0, Max=31, Input=4294967296"},
        RangeCase{"-1", 0, 31, "error: Out of range: Min=0, Max=31, Input=-1"},
        RangeCase{"+3", 0, 31, "3"},
        RangeCase{"99999999999999999999", 0, 31,
                  "error: parsing \"99999999999999999999\": value out of range"},
        RangeCase{"abc", 0, 31, "error: parsing \"abc\": invalid syntax"},
        // empty parts are refused by the integer parser
        RangeCase{"", 0, 31, "error: parsing \"\": invalid syntax"},
        RangeCase{"1,,2", 0, 31, "error: parsing \"\": invalid syntax"},
        RangeCase{"1,", 0, 31, "error: parsing \"\": invalid syntax"},
        // the first error wins
        RangeCase{"1,40,2-0", 0, 31, "error: Out of range: Min=0, Max=31, Input=40"}));

TEST(RangedAtoi, ReturnsTheNumberOrTheError) {
  auto ok = RangedAtoi("7", 0, 127);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value, 7u);
  auto high = RangedAtoi("128", 0, 127);
  ASSERT_FALSE(high.ok());
  EXPECT_EQ(high.error->message(), "Out of range: Min=0, Max=127, Input=128");
  // The error carries a message only, so callers cannot tell the failures apart by a code.
  EXPECT_FALSE(high.error->has_code());
  // A single number is expected here, so a range is a syntax error rather than two IDs.
  auto bad = RangedAtoi("1-2", 0, 127);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error->message(), "parsing \"1-2\": invalid syntax");
}

struct ArgsCase {
  Strings input;
  std::string want;
};

class ExpandRangeIdListArgsTest : public testing::TestWithParam<ArgsCase> {};

TEST_P(ExpandRangeIdListArgsTest, Expands) {
  EXPECT_EQ(Describe(ExpandRangeIdListArgs(GetParam().input, 0, 31)), GetParam().want);
}

// Unlike ExpandRangeIdList, duplicates are dropped both within and across arguments: "3,1,3"
// followed by "1" gives 3,1 in order of first appearance. One bad argument makes the whole call
// fail, even after a good one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandRangeIdListArgsTest,
    testing::Values(ArgsCase{{"0-2", "1,3"}, "0,1,2,3"}, ArgsCase{{"3,1,3", "1"}, "3,1"},
                    ArgsCase{{}, ""},
                    ArgsCase{{"1", "2-0"}, "error: Invalid ID range: Min=0, Max=31, Input=2-0"}));

// `prefixes` are the device name beginnings that may be followed by an ID list; the bounds are
// fixed at 0 and 127 in the test body.
struct ArgCase {
  Strings prefixes;
  std::string arg;
  std::string want;
};

class ExpandRangeArgTest : public testing::TestWithParam<ArgCase> {};

TEST_P(ExpandRangeArgTest, Expands) {
  const ArgCase& c = GetParam();
  EXPECT_EQ(Describe(ExpandRangeArg(c.prefixes, c.arg, 0, 127)), c.want);
}

// The shape is tested before the bounds. "/dev/nvme1," does not have the form of prefix plus list
// and comes back as it is, whereas "/dev/nvme128" has it and fails on the maximum. The results are
// built from the text that matched, not from the pattern: "/dev/nv.e" yields "/dev/nvme1", never
// "/dev/nv.e1". Each prefix gets its chance, so "/dev/nvme" works behind "/dev/sd".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandRangeArgTest,
    testing::Values(
        ArgCase{{"/dev/nvme"}, "/dev/nvme0-2", "/dev/nvme0,/dev/nvme1,/dev/nvme2"},
        ArgCase{{"/dev/nvme"}, "/dev/nvme0,4", "/dev/nvme0,/dev/nvme4"},
        ArgCase{{"/dev/nvme"}, "/dev/nvme1,4-5", "/dev/nvme1,/dev/nvme4,/dev/nvme5"},
        ArgCase{{"/dev/nvme"}, "/dev/nvme7", "/dev/nvme7"},
        // not prefix plus ID list: passed on unchanged
        ArgCase{{"/dev/nvme"}, "/dev/nvme0n1", "/dev/nvme0n1"},
        ArgCase{{"/dev/nvme"}, "nqn.2014-08.org.example", "nqn.2014-08.org.example"},
        ArgCase{{"/dev/nvme"}, "/dev/nvme", "/dev/nvme"},
        ArgCase{{"/dev/nvme"}, "/dev/nvme1,", "/dev/nvme1,"},
        ArgCase{{}, "/dev/nvme0-1", "/dev/nvme0-1"},
        // expansion errors
        ArgCase{
            {"/dev/nvme"}, "/dev/nvme3-1", "error: Invalid ID range: Min=0, Max=127, Input=3-1"},
        ArgCase{{"/dev/nvme"}, "/dev/nvme128", "error: Out of range: Min=0, Max=127, Input=128"},
        // the prefix is a pattern fragment
        ArgCase{{"/dev/nvme[0-9]*n"}, "/dev/nvme0n1", "/dev/nvme0n1"},
        ArgCase{{"/dev/sd"}, "/dev/nvme1", "/dev/nvme1"},
        ArgCase{{"/dev/sd", "/dev/nvme"}, "/dev/nvme1-2", "/dev/nvme1,/dev/nvme2"},
        ArgCase{{"/dev/nv.e"}, "/dev/nvme1", "/dev/nvme1"},
        // a prefix that is no valid pattern fits nothing
        ArgCase{{"/dev/(nvme"}, "/dev/(nvme1", "/dev/(nvme1"}));

}  // namespace
}  // namespace common
