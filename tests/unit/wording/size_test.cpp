/*
 * Checks conversion between byte counts and readable sizes in both directions. Each group pairs a
 * case type and a parameterized fixture with a test body that runs once per listed value, so a new
 * case is just one more line in a table. FormatSize rounds for display, while ParseSize returns
 * either a whole byte count or an error without a code. The two are not exact inverses, because
 * formatting drops digits.
 */
#include "wording/size.h"

#include <gtest/gtest.h>

#include <string>

namespace tvoutput {
namespace {

struct FormatCase {
  uint64_t bytes;
  wording::SizeUnits units;
  std::string want;
};

class FormatSizeTest : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatSizeTest, Formats) {
  EXPECT_EQ(wording::FormatSize(GetParam().bytes, GetParam().units), GetParam().want);
}

constexpr wording::SizeUnits kDec = wording::SizeUnits::kDecimal;
constexpr wording::SizeUnits kBin = wording::SizeUnits::kBinary;

// The unit is chosen before rounding: 999999 is below one million, so it stays in kB and rounds to
// 1000 kB. Values under 10 keep one decimal, except for plain bytes.
INSTANTIATE_TEST_SUITE_P(
    Decimal, FormatSizeTest,
    testing::Values(FormatCase{0, kDec, "0 B"}, FormatCase{9, kDec, "9 B"},
                    FormatCase{10, kDec, "10 B"}, FormatCase{512, kDec, "512 B"},
                    FormatCase{999, kDec, "999 B"}, FormatCase{1000, kDec, "1.0 kB"},
                    FormatCase{1500, kDec, "1.5 kB"}, FormatCase{4096, kDec, "4.1 kB"},
                    // 9.95 rounds half up to 10.0, then shows no decimal
                    FormatCase{9950, kDec, "10 kB"}, FormatCase{9949, kDec, "9.9 kB"},
                    // an exact half at 10 and above goes to the even neighbour
                    FormatCase{12500, kDec, "12 kB"}, FormatCase{13500, kDec, "14 kB"},
                    FormatCase{999999, kDec, "1000 kB"}, FormatCase{1000000, kDec, "1.0 MB"},
                    FormatCase{104857600, kDec, "105 MB"},
                    FormatCase{1000204886016, kDec, "1.0 TB"},
                    FormatCase{1000000000000000000, kDec, "1.0 EB"},
                    FormatCase{UINT64_MAX, kDec, "18 EB"}));

// Steps are 1024 here, so 1023 is still in bytes. The same 104857600 that reads 105 MB in decimal
// units is exactly 100 MiB, and UINT64_MAX rounds up to 16 EiB.
INSTANTIATE_TEST_SUITE_P(Binary, FormatSizeTest,
                         testing::Values(FormatCase{9, kBin, "9 B"},
                                         FormatCase{1023, kBin, "1023 B"},
                                         FormatCase{1024, kBin, "1.0 KiB"},
                                         FormatCase{1536, kBin, "1.5 KiB"},
                                         FormatCase{104857600, kBin, "100 MiB"},
                                         FormatCase{1000204886016, kBin, "932 GiB"},
                                         FormatCase{uint64_t{1} << 60, kBin, "1.0 EiB"},
                                         FormatCase{UINT64_MAX, kBin, "16 EiB"}));

struct ParseCase {
  std::string text;
  uint64_t want;
};

class ParseSizeTest : public testing::TestWithParam<ParseCase> {};

// The assertion stops before value is compared when parsing failed, and prints the error text
// instead.
TEST_P(ParseSizeTest, Parses) {
  auto r = wording::ParseSize(GetParam().text);
  ASSERT_TRUE(r.ok()) << GetParam().text << ": " << r.error->message();
  EXPECT_EQ(r.value, GetParam().want);
}

// Unit names ignore case, and the i alone makes them binary: 1k is 1000, 1KI is 1024. Commas are
// skipped, and space is allowed between number and unit and at the end. The fraction is cut after
// multiplying, so 0.5k is 500 while 1.0001k, or 1000.1 bytes, gives 1000. A tiny fraction yields
// 0, not an error.
INSTANTIATE_TEST_SUITE_P(
    Accepted, ParseSizeTest,
    testing::Values(
        ParseCase{"1,000k", 1000000}, ParseCase{"1.5 GiB", 1610612736},
        ParseCase{"10 g", 10000000000}, ParseCase{"100MiB", 104857600}, ParseCase{"0", 0},
        ParseCase{"42", 42}, ParseCase{"42b", 42}, ParseCase{"42 B", 42}, ParseCase{"1kb", 1000},
        ParseCase{"1KI", 1024}, ParseCase{"1kib", 1024}, ParseCase{"1m", 1000000},
        ParseCase{"1mi", 1048576}, ParseCase{"1Gb", 1000000000}, ParseCase{"1gi", 1073741824},
        ParseCase{"1t", 1000000000000}, ParseCase{"1TiB", 1099511627776},
        ParseCase{"1pb", 1000000000000000}, ParseCase{"1pi", 1125899906842624},
        ParseCase{"1e", 1000000000000000000}, ParseCase{"1EiB", 1152921504606846976},
        ParseCase{"15EiB", 17293822569102704640u},
        // the fraction of a byte is cut off
        ParseCase{"1.9", 1}, ParseCase{"0.5k", 500}, ParseCase{".5k", 500}, ParseCase{"5.", 5},
        ParseCase{"1.0001k", 1000}, ParseCase{"2 \t KiB \n", 2048},
        ParseCase{"0.00000000000000000000000000000000000000000000000000000000000000000000000000"
                  "000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "000000000000000000000000000000000000000000000000000000000000000000000000000"
                  "0001k",
                  0},
        // the largest double below 2^64
        ParseCase{"18446744073709549568", 18446744073709549568u}));

// The expected text is the complete message, so wording and quoting are part of the check.
struct RefuseCase {
  std::string text;
  std::string want;
};

class ParseSizeRefusalTest : public testing::TestWithParam<RefuseCase> {};

TEST_P(ParseSizeRefusalTest, Refuses) {
  auto r = wording::ParseSize(GetParam().text);
  ASSERT_FALSE(r.ok()) << GetParam().text << " gave " << r.value;
  EXPECT_EQ(r.error->message(), GetParam().want);
  EXPECT_FALSE(r.error->has_code());
}

// An unknown unit is reported in lower case, whereas the other messages repeat the input as typed.
// Leading space and signs are refused. 16EiB is exactly 2^64, one more than fits, and UINT64_MAX
// is refused as well because the nearest double is 2^64. A 1 with 400 zeros is beyond the range of
// double itself and gets a different message.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseSizeRefusalTest,
    testing::Values(RefuseCase{"1x", "unhandled size name: x"},
                    RefuseCase{"1 XB", "unhandled size name: xb"},
                    RefuseCase{"1 k b", "unhandled size name: k b"},
                    RefuseCase{"abc", "parsing \"abc\": invalid syntax"},
                    RefuseCase{"", "parsing \"\": invalid syntax"},
                    RefuseCase{" 1k", "parsing \" 1k\": invalid syntax"},
                    RefuseCase{"-1k", "parsing \"-1k\": invalid syntax"},
                    RefuseCase{".", "parsing \".\": invalid syntax"},
                    RefuseCase{",", "parsing \",\": invalid syntax"},
                    RefuseCase{"1.2.3k", "parsing \"1.2.3k\": invalid syntax"},
                    RefuseCase{"18446744073709551616", "too large: 18446744073709551616"},
                    RefuseCase{"18446744073709551615", "too large: 18446744073709551615"},
                    RefuseCase{"16EiB", "too large: 16EiB"},
                    RefuseCase{"20 EB", "too large: 20 EB"},
                    RefuseCase{"1" + std::string(400, '0'),
                               "parsing \"1" + std::string(400, '0') + "\": value out of range"}));

// Below 1000 the short form is already exact, so no count is added. From there on rounding can
// hide digits: 4096 reads as 4.1 kB, and the count in parentheses gives them back.
TEST(FormatDescribeSize, AddsTheExactCountFromOneThousandBytes) {
  EXPECT_EQ(wording::FormatDescribeSize(0), "0 B");
  EXPECT_EQ(wording::FormatDescribeSize(999), "999 B");
  EXPECT_EQ(wording::FormatDescribeSize(1000), "1.0 kB (1000 B)");
  EXPECT_EQ(wording::FormatDescribeSize(4096), "4.1 kB (4096 B)");
  EXPECT_EQ(wording::FormatDescribeSize(UINT64_MAX), "18 EB (18446744073709551615 B)");
}

}  // namespace
}  // namespace tvoutput
