#include "sim/rival.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>

#include "sim/authored_graph.h"
#include "sim/racer.h"

namespace racer = skorv_racer_sim::racer;

namespace rival_test {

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

}  // namespace rival_test

namespace rival_test {

using racer::RacerInput;
using racer::RacerSim;
namespace road = skorv_racer_sim::road;

constexpr double HALF_PI = std::numbers::pi / 2.0;
constexpr double DT = 1.0 / 60.0;

RacerInput input(std::initializer_list<bool RacerInput::*> flags) {
  RacerInput in;
  for (auto f : flags) in.*f = true;
  return in;
}

// A racer on the plain spine at the origin facing +x, with its goal moved to
// a chosen point.
RacerSim spine_racer(double goal_x, double goal_z) {
  RacerSim r(61474);
  r.car.heading = HALF_PI;
  r.goal.x = goal_x;
  r.goal.z = goal_z;
  return r;
}

// Two roads between two junctions J0 (50, 50) and J1 (450, 50): road A runs
// straight east from J0 to J1 (edges 0 and 1); road B leaves J1 southward and
// comes back round to J0 (edges 2 and 3). Arriving at J1 along A, the only
// way on turns a right angle.
constexpr const char* TURN_DRAWING =
    R"(<line id="scale:100" x1="0" y1="0" x2="100" y2="0"/>)"
    R"(<path class="ring" stroke-width="22" d="M 50 50 L 450 50"/>)"
    R"(<path class="ring" stroke-width="22" d="M 450 50 L 450 450 L 50 450 L 50 50"/>)";
// The same, but road B leaves J1 straight on eastward.
constexpr const char* STRAIGHT_DRAWING =
    R"(<line id="scale:100" x1="0" y1="0" x2="100" y2="0"/>)"
    R"(<path class="ring" stroke-width="22" d="M 50 50 L 450 50"/>)"
    R"(<path class="ring" stroke-width="22" d="M 450 50 L 850 50 L 850 450 L 50 450 L 50 50"/>)";

std::shared_ptr<const road::AuthoredGraph> compile(const char* drawing) {
  auto g = road::AuthoredGraph::from_svg(drawing);
  if (!g) ADD_FAILURE() << g.error();
  return std::make_shared<const road::AuthoredGraph>(std::move(g).value());
}

// An authored racer placed on edge 0 (road A, eastward) at distance s.
RacerSim on_road_a(const std::shared_ptr<const road::AuthoredGraph>& graph, double s, double speed,
                   double goal_x, double goal_z) {
  RacerSim r = RacerSim::new_authored(1, graph);
  r.network->cursor = road::RouteCursor{s, 0, 0};
  r.car.x = 50.0 + s;
  r.car.z = 50.0;
  r.car.heading = HALF_PI;
  r.car.speed = speed;
  r.goal.x = goal_x;
  r.goal.z = goal_z;
  return r;
}

TEST(RivalCmd, TheFirstCallSetsTheCheckpointAndNeverBacksOut) {
  racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(61474);
  const RacerSim r = spine_racer(500.0, 0.0);
  const RacerInput in = racer::rival_cmd(plan, r, DT);
  EXPECT_EQ(plan.last_x, 0.0);
  EXPECT_EQ(plan.last_z, 0.0);
  EXPECT_EQ(plan.stuck_time, 0.0);
  EXPECT_EQ(plan.reversals, 0u);
  EXPECT_EQ(plan.reverse_time, 0.0);
  EXPECT_TRUE(in.throttle);
  EXPECT_FALSE(in.brake || in.restart);
}

TEST(RivalCmd, HeldInPlaceItBacksOutRightThenLeftAndTapsTheLaunchNitroOnce) {
  racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(61474);
  const RacerSim r = spine_racer(500.0, 0.0);
  // When the stuck watch and the back-out end, counted the way the plan
  // counts them: stuck time grows by dt from the second call on, and the
  // backing out runs until its 1.6 s are counted down to 0.
  int first_reversal = 1;
  for (double stuck = 0.0; stuck < 2.5; stuck += DT) ++first_reversal;
  int back_out_calls = 1;
  for (double t = 1.6; t > 0.0; t = std::fmax(t - DT, 0.0)) ++back_out_calls;

  const RacerInput right = input({&RacerInput::brake, &RacerInput::right});
  const RacerInput left = input({&RacerInput::brake, &RacerInput::left});
  int nitro_taps = 0;
  int second_reversal = 0;
  for (int call = 1; call <= first_reversal + back_out_calls + 200; ++call) {
    const RacerInput in = racer::rival_cmd(plan, r, DT);
    ASSERT_FALSE(in.restart);
    nitro_taps += in.nitro;
    if (call < first_reversal) {
      ASSERT_TRUE(in.throttle) << call;
    } else if (call < first_reversal + back_out_calls) {
      ASSERT_EQ(in, right) << call;
      ASSERT_EQ(plan.reversals, 1u);
    } else if (second_reversal == 0) {
      if (in == left) {
        second_reversal = call;
        EXPECT_EQ(plan.reversals, 2u);
      } else {
        ASSERT_TRUE(in.throttle) << call;
      }
    }
  }
  // Stuck time keeps growing while backing out, so the second reversal comes
  // 2.5 s after the first.
  EXPECT_GT(second_reversal, first_reversal + back_out_calls);
  EXPECT_NEAR((second_reversal - first_reversal) * DT, 2.5, 2 * DT);
  // The launch tap happened once; far from the goal it is never repeated.
  EXPECT_TRUE(plan.nitro_armed);
  EXPECT_EQ(nitro_taps, 1);
}

TEST(RivalCmd, WithinSixtyOfTheGoalItDrivesStraightAtItWithoutSlowing) {
  RacerSim r = RacerSim::new_network(3);
  const double h = 1.0;
  r.car.heading = h;
  r.car.x = r.goal.x - 50.0 * std::sin(h);
  r.car.z = r.goal.z - 50.0 * std::cos(h);
  r.car.speed = 50.0;
  racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(3);
  const RacerInput in = racer::rival_cmd(plan, r, DT);
  EXPECT_TRUE(in.throttle);  // 50 is below the cruise speed of 56
  EXPECT_FALSE(in.brake || in.left || in.right || in.handbrake);
}

TEST(RivalCmd, ASharpTurnAtTheNextJunctionCapsTheSpeedAtTheCornerSpeed) {
  struct Case {
    const char* what;
    const char* drawing;
    double goal_x, goal_z;
    bool throttle, brake;
  };
  const Case cases[] = {
      // 50 is above the corner speed 40 plus the margin of 5.
      {"right angle", TURN_DRAWING, 450.0, 450.0, false, true},
      // A straight continuation keeps the cruise speed 56.
      {"straight on", STRAIGHT_DRAWING, 850.0, 250.0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto graph = compile(c.drawing);
    ASSERT_EQ(graph->junctions.size(), 2u);
    // 40 of road A left: the rival looks past J1.
    const RacerSim r = on_road_a(graph, 360.0, 50.0, c.goal_x, c.goal_z);
    racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(1);
    const RacerInput in = racer::rival_cmd(plan, r, DT);
    EXPECT_EQ(in.throttle, c.throttle);
    EXPECT_EQ(in.brake, c.brake);
    EXPECT_FALSE(in.left || in.right || in.handbrake);
    ASSERT_EQ(plan.goal_distances.size(), 2u);
    EXPECT_EQ(plan.target, std::optional(std::pair{c.goal_x, c.goal_z}));
  }
}

TEST(RivalCmd, OnAnEdgeLeadingAwayFromTheGoalItTurnsOntoTheOtherWay) {
  const auto graph = compile(TURN_DRAWING);
  racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(1);
  // The goal lies just south of J0, behind the car: driving on along A and
  // round B is far longer than turning back.
  const RacerSim r = on_road_a(graph, 100.0, 30.0, 50.0, 100.0);
  const RacerInput in = racer::rival_cmd(plan, r, DT);
  // Driving by junction distances: J0 is nearest the goal, J1 is road A away.
  ASSERT_EQ(plan.goal_distances.size(), 2u);
  EXPECT_EQ(plan.goal_distances[0], 0.0);
  EXPECT_EQ(plan.goal_distances[1], 400.0);
  // It aims 35 down road B's reverse edge from J0, far round to its right,
  // so it turns hard right with the handbrake at the corner speed.
  EXPECT_TRUE(in.right);
  EXPECT_TRUE(in.handbrake);
  EXPECT_TRUE(in.throttle);
  EXPECT_FALSE(in.left || in.brake || in.nitro);

  // With the goal ahead along B it just follows road A.
  racer::RivalPlan ahead = racer::RivalPlan::from_goal_seed(1);
  const RacerInput on = racer::rival_cmd(ahead, on_road_a(graph, 100.0, 30.0, 450.0, 450.0), DT);
  EXPECT_FALSE(on.left || on.right || on.handbrake || on.brake);
  EXPECT_TRUE(on.throttle);
}

TEST(RivalCmd, ACopWithinFortyMakesItWeaveSixToEachSideEveryPointSevenSeconds) {
  struct Case {
    const char* what;
    double cop_z;
    double nitro_time;
    bool weaves;
  };
  const Case cases[] = {
      {"cop 39 away", 39.0, 0.0, true},
      {"cop 41 away", 41.0, 0.0, false},
      {"nitro burning", 39.0, 1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RacerSim r = spine_racer(100.0, 0.0);
    r.car.nitro_time = c.nitro_time;
    r.heat.cops.emplace_back();
    r.heat.cops.back().car.x = 0.0;
    r.heat.cops.back().car.z = c.cop_z;
    racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(61474);
    // 0.35 s steps: the first lands in the first 0.7 s, the second on its end.
    const RacerInput first = racer::rival_cmd(plan, r, 0.35);
    const RacerInput second = racer::rival_cmd(plan, r, 0.35);
    if (c.weaves) {
      EXPECT_TRUE(first.right && !first.left);
      EXPECT_TRUE(second.left && !second.right);
      EXPECT_EQ(plan.weave_time, 0.7);
    } else {
      EXPECT_FALSE(first.left || first.right || second.left || second.right);
      EXPECT_EQ(plan.weave_time, 0.0);
    }
  }
}

TEST(RivalCmd, FacingAwayFromACloseTargetItReverseTurnsUntilWithinOnePointTwo) {
  // The goal 30 behind the car: the heading error is pi.
  RacerSim r = spine_racer(-30.0, 0.0);
  racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(61474);
  const RacerInput brake_right = input({&RacerInput::brake, &RacerInput::right});
  EXPECT_EQ(racer::rival_cmd(plan, r, DT), brake_right);
  EXPECT_TRUE(plan.reverse_turn);

  // Still 1.3 off: the turn goes on.
  const double desired = std::atan2(-30.0, 0.0);
  r.car.heading = desired - 1.3;
  EXPECT_EQ(racer::rival_cmd(plan, r, DT), brake_right);
  EXPECT_TRUE(plan.reverse_turn);

  // 1.1 off: the turn is over and it drives on, steering left.
  r.car.heading = desired - 1.1;
  const RacerInput in = racer::rival_cmd(plan, r, DT);
  EXPECT_FALSE(plan.reverse_turn);
  EXPECT_TRUE(in.throttle && in.left);
  EXPECT_FALSE(in.brake || in.right || in.handbrake || in.nitro);

  // No reverse turn from 20 units per second up, nor for a target 60 or more
  // away.
  for (const auto& [goal_x, speed] : {std::pair{-30.0, 25.0}, std::pair{-70.0, 0.0}}) {
    RacerSim other = spine_racer(goal_x, 0.0);
    other.car.speed = speed;
    racer::RivalPlan fresh = racer::RivalPlan::from_goal_seed(61474);
    const RacerInput drive = racer::rival_cmd(fresh, other, DT);
    EXPECT_FALSE(fresh.reverse_turn);
    EXPECT_TRUE(drive.throttle);
    EXPECT_FALSE(drive.brake);
    EXPECT_EQ(drive.handbrake, speed >= 25.0);
  }
}

TEST(RivalCmd, NearTheEndItTapsNitroOnEveryStepItMay) {
  RacerSim r = spine_racer(500.0, 0.0);
  racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(61474);
  plan.launch_delay = 0.0;
  plan.nitro_armed = true;
  // Farther from the goal than the nitro distance: no tap.
  r.goal.distance = plan.nitro_distance + 1.0;
  EXPECT_FALSE(racer::rival_cmd(plan, r, DT).nitro);
  // Inside it: a tap while a charge is left and no burn runs.
  r.goal.distance = plan.nitro_distance - 1.0;
  EXPECT_TRUE(racer::rival_cmd(plan, r, DT).nitro);
  r.car.nitro_time = 0.5;
  EXPECT_FALSE(racer::rival_cmd(plan, r, DT).nitro);
  r.car.nitro_time = 0.0;
  r.car.nitro_charges = 0;
  EXPECT_FALSE(racer::rival_cmd(plan, r, DT).nitro);
}

TEST(RivalCmd, ANaNOrNegativeStepCountsAsZero) {
  for (double dt : {std::numeric_limits<double>::quiet_NaN(), -1.0}) {
    racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(61474);
    const RacerSim r = spine_racer(500.0, 0.0);
    racer::rival_cmd(plan, r, dt);
    racer::rival_cmd(plan, r, dt);
    EXPECT_EQ(plan.stuck_time, 0.0);
    EXPECT_EQ(plan.launch_delay, 1.42578125);
  }
}

}  // namespace rival_test
