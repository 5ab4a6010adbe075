/*
 * Checks a type-aware formatter that mixes C's printf verbs with %v, %q and %t as in Go. Each
 * result is computed while the table is built, and the loop just compares.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tvoutput/sprintf.h"

namespace tvoutput {
namespace {

TEST(SprintfTest, Verbs) {
  const std::string name = "DG";
  // The argument's type decides how %d prints, so UINT64_MAX stays positive. INT64_MIN is written
  // as a subtraction because its magnitude does not fit a signed literal. The double nearest 1.005
  // lies slightly below it, hence 1.00.
  const std::pair<std::string, std::string> cases[] = {
      {Sprintf("DG%d", 3), "DG3"},
      {Sprintf("%d %d", int64_t{-9223372036854775807 - 1}, uint64_t{18446744073709551615u}),
       "-9223372036854775808 18446744073709551615"},
      {Sprintf("%s-%s", name, "x"), "DG-x"},
      {Sprintf("%5s|%-5s|", "ab", "cd"), "   ab|cd   |"},
      // Widths and precisions count characters, not bytes.
      {Sprintf("%-8s|%6s|", "34°C", "°C"), "34°C    |    °C|"},
      {Sprintf("%.3s|%-4.2s|%.0s|", "°°°°", "abc", "x"), "°°°|ab  ||"},
      {Sprintf("%3s|%-2s|", "long", "xyz"), "long|xyz|"},
      {Sprintf("%03d %x %X %o", 7, 255, 255u, 8), "007 ff FF 10"},
      {Sprintf("%.2f %e", 1.005, 1500.0), "1.00 1.500000e+03"},
      {Sprintf("%v %v %v %t", 1, "s", true, false), "1 s true false"},
      {Sprintf("%q", "a\"b"), "\"a\\\"b\""},
      {Sprintf("100%%"), "100%"},
      {Sprintf("%lu %lld %zu", 1ul, 2ll, size_t{3}), "1 2 3"},
      {Sprintf("%c", 'A'), "A"},
      {Sprintf("%d and %d", 1), "1 and %!d(MISSING)"},
      {Sprintf(""), ""},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace tvoutput
