/*
 * Checks that NumaNodeStr gives N/A for -1 and INT32_MIN, and plain decimals from 0 up to
 * INT32_MAX.
 */
#include "tvutils/numa.h"

#include <gtest/gtest.h>

#include <climits>

namespace tvutils {
namespace {

TEST(NumaNodeStr, NegativeIsNotApplicable) {
  EXPECT_EQ(NumaNodeStr(-1), "N/A");
  EXPECT_EQ(NumaNodeStr(INT32_MIN), "N/A");
  EXPECT_EQ(NumaNodeStr(0), "0");
  EXPECT_EQ(NumaNodeStr(3), "3");
  EXPECT_EQ(NumaNodeStr(INT32_MAX), "2147483647");
}

}  // namespace
}  // namespace tvutils
