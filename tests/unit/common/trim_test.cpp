/*
 * Contrasts two trimmers: TrimTrailingBlanks cuts spaces at the end only and stops at a tab, while
 * TrimSpace strips spaces, tabs and line ends from both sides.
 */
#include "common/trim.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(TrimTrailingBlanks, KeepsLeadingBlanksAndOtherWhiteSpace) {
  EXPECT_EQ(TrimTrailingBlanks("  SAMSUNG MZQL21T9   "), "  SAMSUNG MZQL21T9");
  EXPECT_EQ(TrimTrailingBlanks("x\t "), "x\t");
  EXPECT_EQ(TrimTrailingBlanks("   "), "");
}

TEST(TrimSpace, RemovesWhiteSpaceOnBothSides) {
  EXPECT_EQ(TrimSpace(" \tnqn.2024-01.test:sn-1 \n"), "nqn.2024-01.test:sn-1");
  EXPECT_EQ(TrimSpace("a b"), "a b");
  EXPECT_EQ(TrimSpace(" \r\n"), "");
  EXPECT_EQ(TrimSpace(""), "");
}

}  // namespace
}  // namespace common
