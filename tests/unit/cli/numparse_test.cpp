/*
 * Runs ParseInt in base 10 at widths of 4 and 32 bits and checks the variant it returns, which
 * holds either the number or a NumError whose text quotes the input. One table feeds one
 * parameterized test.
 */
#include "cli/numparse.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace cli {
namespace {

struct IntCase {
  std::string text;
  int bits;
  bool ok;
  int64_t value;      // when ok
  std::string error;  // when not ok
};

class ParseIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(ParseIntTest, DecimalWithinTheWidth) {
  const IntCase& c = GetParam();
  auto r = ParseInt(c.text, 10, c.bits);
  if (c.ok) {
    // The alternative is asserted first because std::get throws on the wrong one.
    ASSERT_TRUE(std::holds_alternative<int64_t>(r)) << c.text;
    EXPECT_EQ(std::get<int64_t>(r), c.value);
  } else {
    ASSERT_TRUE(std::holds_alternative<NumError>(r)) << c.text;
    EXPECT_EQ(std::get<NumError>(r).text, c.error);
  }
}

// A signed 4-bit number spans -8 to 7, so "8" and "-9" each miss by one. Empty text is a syntax
// error, not zero.
INSTANTIATE_TEST_SUITE_P(
    Widths, ParseIntTest,
    testing::Values(IntCase{"7", 4, true, 7, ""}, IntCase{"-8", 4, true, -8, ""},
                    IntCase{"+3", 4, true, 3, ""},
                    IntCase{"8", 4, false, 0, "parsing \"8\": value out of range"},
                    IntCase{"-9", 4, false, 0, "parsing \"-9\": value out of range"},
                    IntCase{"x", 4, false, 0, "parsing \"x\": invalid syntax"},
                    IntCase{"", 4, false, 0, "parsing \"\": invalid syntax"},
                    IntCase{"2147483647", 32, true, 2147483647, ""},
                    IntCase{"-2147483648", 32, true, -2147483648LL, ""},
                    IntCase{"2147483648", 32, false, 0,
                            "parsing \"2147483648\": value out of range"}));

}  // namespace
}  // namespace cli
