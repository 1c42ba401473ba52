#include "sim/rival.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace racer = skorv_racer_sim::racer;

namespace {

TEST(RivalPlan, GoalSeed61474GivesItsLaunchDelayAndNitroDistance) {
  const racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(61474);
  EXPECT_EQ(plan.launch_delay, 1.42578125);
  EXPECT_EQ(plan.nitro_distance, 1481.640625);
  // Everything else starts fresh.
  EXPECT_FALSE(plan.target.has_value());
  EXPECT_TRUE(plan.goal_distances.empty());
  EXPECT_EQ(plan.cruise_speed, 56.0);
  EXPECT_EQ(plan.corner_speed, 40.0);
  EXPECT_EQ(plan.stuck_time, 0.0);
  EXPECT_EQ(plan.reverse_time, 0.0);
  EXPECT_TRUE(std::isinf(plan.last_x) && plan.last_x > 0.0);
  EXPECT_TRUE(std::isinf(plan.last_z) && plan.last_z > 0.0);
  EXPECT_EQ(plan.weave_time, 0.0);
  EXPECT_EQ(plan.reversals, 0u);
  EXPECT_FALSE(plan.nitro_armed);
  EXPECT_FALSE(plan.reverse_turn);
}

TEST(RivalPlan, SameSeedSamePlanAndBothNumbersStayInTheirBands) {
  const std::uint64_t seeds[] = {0,          1,          61474,     0x9E3779B97F4A7C15ull,
                                 UINT64_MAX, 1ull << 63, 123456789, 0xDEADBEEFCAFEF00Dull};
  for (std::uint64_t s : seeds) {
    SCOPED_TRACE(s);
    const racer::RivalPlan a = racer::RivalPlan::from_goal_seed(s);
    const racer::RivalPlan b = racer::RivalPlan::from_goal_seed(s);
    EXPECT_EQ(a.launch_delay, b.launch_delay);
    EXPECT_EQ(a.nitro_distance, b.nitro_distance);
    EXPECT_GE(a.launch_delay, 0.5);
    EXPECT_LT(a.launch_delay, 2.0);
    EXPECT_GE(a.nitro_distance, 1300.0);
    EXPECT_LT(a.nitro_distance, 1700.0);
    // Both numbers are whole 1024ths of their bands.
    EXPECT_EQ(std::fmod((a.launch_delay - 0.5) / 1.5 * 1024.0, 1.0), 0.0);
    EXPECT_EQ(std::fmod((a.nitro_distance - 1300.0) / 400.0 * 1024.0, 1.0), 0.0);
  }
}

}  // namespace
