/*
 * Checks that saturating_u64 gives a defined result for every double: NaN and anything below one
 * become zero, fractions truncate toward zero, and anything at or past 2^64 clamps to UINT64_MAX.
 */
#include "sim/saturating_cast.h"

#include <gtest/gtest.h>

#include <limits>

namespace saturating_cast_test {

TEST(SaturatingCast, NeverUndefined) {
  struct Case {
    double in;
    std::uint64_t out;
  };
  constexpr double inf = std::numeric_limits<double>::infinity();
  // The literal 9007199254740993.0 already rounds to 2^53 as a double, so the expected result is
  // 9007199254740992.
  const Case cases[] = {
      {0.0, 0},
      {-0.0, 0},
      {-1.5, 0},
      {-inf, 0},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {0.999, 0},
      {7.9, 7},
      {9007199254740993.0, 9007199254740992ull},
      {18446744073709549568.0, 18446744073709549568ull},  // largest double below 2^64
      {18446744073709551616.0, UINT64_MAX},
      {1e300, UINT64_MAX},
      {inf, UINT64_MAX},
  };
  // Streaming c.in names the failing input.
  for (const Case& c : cases) EXPECT_EQ(skorv_racer_sim::saturating_u64(c.in), c.out) << c.in;
}

}  // namespace saturating_cast_test
