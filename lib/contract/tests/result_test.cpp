/*
 * Checks that a Result holds either a value or an Err message, for int results and for void ones.
 */
#include "contract/result.h"

#include <gtest/gtest.h>

using skorv3d_contract::Err;
using skorv3d_contract::Result;

TEST(Result, CarriesValueOrError) {
  Result<int> good = 7;
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  Result<int> bad = Err{std::string("buffer map failed: lost")};
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "buffer map failed: lost");
  // A default-built Result<void> counts as success.
  Result<void> done;
  EXPECT_TRUE(done.ok());
  Result<void> failed = Err{std::string("x")};
  EXPECT_FALSE(failed.ok());
}
