// Cop-driving and rival rules one at a time: the side a tailgating cop turns
// to, the gap that starts and ends a reverse turn, the target of a cop that is
// ahead on the route, and the slack of the rival's wrong-way test on a drawn
// map.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include "sim/authored_graph.h"
#include "sim/cop.h"
#include "sim/racer.h"
#include "sim/rival.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"

namespace chase_rules_test {

namespace road = skorv_racer_sim::road;
namespace cop = skorv_racer_sim::cop;
namespace racer = skorv_racer_sim::racer;
using racer::CarState;
using racer::RacerSim;

constexpr double kPi = std::numbers::pi;
constexpr double kDt = 1.0 / 60.0;

// The player at the origin heading along +z (forward (0, 1), its right side
// q = (1, 0)), slow.
CarState player() {
  CarState p;
  p.speed = 10.0;
  return p;
}

cop::CopState cop_at(double x, double z, double heading, double speed) {
  cop::CopState c = cop::place_waiting({0, 0, 0, 0, 0}, 0, 0.0);
  c.waiting = false;
  c.mode = cop::CopMode::Chase;
  c.car.x = x;
  c.car.z = z;
  c.car.heading = heading;
  c.car.speed = speed;
  return c;
}

cop::CopState drive_one(cop::CopState c, const CarState& p, double aggression = 0.0,
                        const road::GraphWindow* window = nullptr) {
  std::vector<cop::CopState> cops{c};
  const std::vector<road::Obstacle> boxes;
  cop::drive_cops(cops, cop::ChaseView{p, aggression, window, boxes, 0.0, kDt});
  return cops[0];
}

// Which way a car turns under a steering input at that speed: the sign of the
// heading change.
double turn_of(bool left, double speed) {
  CarState c;
  c.speed = speed;
  racer::RacerInput in{.left = left, .right = !left};
  c.step_with({}, in.pack(), 0.0, kDt);
  return c.heading;
}

TEST(Tailgating, TheCopTurnsIntoThePlayersSide) {
  const double speed = 12.0;
  ASSERT_NE(std::signbit(turn_of(true, speed)), std::signbit(turn_of(false, speed)));
  // Beside the player's tail (5 behind), 4 to one side or the other (not
  // lined up enough to ram), facing
  // the way the player drives. Its lane puts the usual target on the far
  // side, so only the tailgate rule turns it toward the player.
  for (const double side : {4.0, -4.0}) {
    cop::CopState c = cop_at(side, -5.0, 0.0, speed);
    c.lane = side > 0.0 ? -3.5 : 3.5;
    const cop::CopState after = drive_one(c, player());
    EXPECT_EQ(after.mode, cop::CopMode::Tailgate) << side;
    // (car - cop) . (cos h, -sin h) for heading 0 is -side: left when that is
    // at least 0.
    const bool left = -side >= 0.0;
    EXPECT_EQ(std::signbit(after.car.heading), std::signbit(turn_of(left, speed))) << side;
  }
}

TEST(TurnAround, StartsBelowAGapOf60AndEndsPast90) {
  // Behind the player, facing away from it, lined up with the follow point
  // (18 behind at level 1) so that the gap is exactly the distance to it.
  const struct {
    const char* what;
    double gap;
    bool turning_before;
    bool turning_after;
  } cases[] = {
      {"a gap of 55 starts a turn", 55.0, false, true},
      {"a gap of 65 does not", 65.0, false, false},
      {"a turn goes on at 85", 85.0, true, true},
      {"and ends past 90", 95.0, true, false},
  };
  for (const auto& c : cases) {
    cop::CopState k = cop_at(0.0, -(18.0 + c.gap), kPi, 5.0);
    k.lane = 0.0;
    k.turning = c.turning_before;
    const cop::CopState after = drive_one(k, player());
    EXPECT_EQ(after.turning, c.turning_after) << c.what;
    EXPECT_EQ(after.mode == cop::CopMode::TurnAround, c.turning_after) << c.what;
  }
}

// A drawn loop whose road 0 runs straight along y = 0 from (0, 0) to (300, 0)
// and road 1 back round through (300, 100) and (0, 100).
std::shared_ptr<const road::AuthoredGraph> loop() {
  const std::string text =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">)"
      "\n<line id=\"scale:100\" x1=\"0\" y1=\"990\" x2=\"100\" y2=\"990\" stroke-width=\"2\"/>\n"
      R"(<path class="ring" stroke-width="22" d="M 0,0 L 300,0"/>)"
      R"(<path class="ring" stroke-width="22" d="M 300,0 L 300,100 L 0,100 L 0,0"/>)"
      "\n</svg>\n";
  auto g = road::AuthoredGraph::from_svg(text);
  EXPECT_TRUE(g.ok()) << g.error();
  return std::make_shared<const road::AuthoredGraph>(std::move(g).value());
}

// A long loop that turns back on itself: road 0 east along y = 0 from
// (0, 0) to (300, 0), road 1 up to (300, 100), west along y = 100 to
// (-2000, 100) and round back to the origin. Longer than a window, so no
// station stands twice near the same place.
std::shared_ptr<const road::AuthoredGraph> hairpin() {
  const std::string text =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">)"
      "\n<line id=\"scale:100\" x1=\"0\" y1=\"990\" x2=\"100\" y2=\"990\" stroke-width=\"2\"/>\n"
      R"(<path class="ring" stroke-width="22" d="M 0,0 L 300,0"/>)"
      R"(<path class="ring" stroke-width="22" )"
      R"(d="M 300,0 L 300,100 L -2000,100 L -2000,0 L 0,0"/>)"
      "\n</svg>\n";
  auto g = road::AuthoredGraph::from_svg(text);
  EXPECT_TRUE(g.ok()) << g.error();
  return std::make_shared<const road::AuthoredGraph>(std::move(g).value());
}

TEST(CopOnRoute, ACopAheadOfThePlayerAimsAlongTheRoadAndHoldsAt20) {
  const auto g = hairpin();
  const road::GraphSource source = road::GraphSource::of_authored(g);
  const road::GraphWindow w = source.window_around({100.0, 0, 0});
  // The player at 100 along road 0 heading +x (heading pi/2 in the car's
  // convention); the cop 40 further on, facing +x and doing 30.
  CarState p = player();
  p.x = 100.0;
  p.heading = kPi / 2.0;
  for (const bool ahead : {true, false}) {
    cop::CopState c = cop_at(ahead ? 140.0 : 60.0, 0.0, kPi / 2.0, 30.0);
    c.lane = 0.0;
    const cop::CopState after = drive_one(c, p, 0.0, &w);
    EXPECT_EQ(after.mode, cop::CopMode::Chase) << ahead;
    if (ahead) {
      // Its target lies 35 on along the road, straight ahead: it keeps its
      // heading and brakes toward 20.
      EXPECT_LT(after.car.speed, 30.0);
      EXPECT_NEAR(after.car.heading, kPi / 2.0, 1e-9);
    } else {
      EXPECT_GT(after.car.speed, 30.0) << "behind, it closes in";
    }
  }
}

// The player on the top road heading west, the cop on the bottom road
// heading east, 250 behind along the road but not behind the player in a
// straight line. Far behind along its route and lined up with it, a cop of
// level 2 or more taps nitro; at level 1, or facing off its route, it does
// not.
TEST(CopOnRoute, FarBehindAlongTheRouteItTapsNitroFromLevelTwo) {
  const auto g = hairpin();
  const road::GraphSource source = road::GraphSource::of_authored(g);
  const road::GraphWindow w = source.window_around({150.0, 2, 0});
  CarState p = player();
  p.x = 250.0;
  p.z = 100.0;
  p.heading = -kPi / 2.0;
  const struct {
    const char* what;
    double cop_heading;
    double aggression;
    bool taps;
  } cases[] = {
      {"level 2, lined up with its route", kPi / 2.0, 0.25, true},
      {"level 1", kPi / 2.0, 0.0, false},
      {"level 2, facing off its route", 0.0, 0.25, false},
  };
  for (const auto& c : cases) {
    cop::CopState k = cop_at(200.0, 0.0, c.cop_heading, 30.0);
    k.lane = 0.0;
    ASSERT_NEAR(cop::route_position(w, k.car.x, k.car.z).value_or(1e9), -100.0, 1e-9) << c.what;
    ASSERT_LE((p.x - k.car.x) * std::sin(p.heading) + (p.z - k.car.z) * std::cos(p.heading), 0.0)
        << c.what << ": not behind the player in a straight line";
    const cop::CopState after = drive_one(k, p, c.aggression, &w);
    EXPECT_EQ(after.car.nitro_time > 0.0, c.taps) << c.what;
    EXPECT_EQ(after.car.nitro_charges, c.taps ? 1u : 2u) << c.what;
  }
}

// The rival on road 1's reverse twin (edge 1, from (300, 0) back toward the
// origin along y = 0) with the goal at (300, 0): driving away from the goal,
// but the 70 units of slack keep it on its way while the road on round the
// loop is not longer by more than that.
TEST(RivalWrongWay, SeventyUnitsOfSlackBeforeTurningBack) {
  const auto g = loop();
  const struct {
    double along;  // along edge 1
    bool turns_back;
  } cases[] = {{255.0, true}, {275.0, false}};
  for (const auto& c : cases) {
    RacerSim r = RacerSim::new_authored(5, g);
    r.goal.x = 300.0;
    r.goal.z = 0.0;
    r.network->cursor = {c.along, 1, 0};
    r.network->window = r.network->source.window_around(r.network->cursor);
    r.car.x = 300.0 - c.along;
    r.car.z = 0.0;
    r.car.heading = -kPi / 2.0;  // along -x
    r.car.speed = 30.0;
    r.heat.cops.clear();
    racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(9);
    const racer::RacerInput in = racer::rival_cmd(plan, r, kDt);
    // Turning back puts its target behind it: a hard turn with the
    // handbrake at this speed. On its way, the target is ahead round the
    // corner and it drives on.
    EXPECT_EQ(in.handbrake, c.turns_back) << c.along;
  }
}

// The rival's sum for a way on at a fork of the plain spine: the edge's
// length and the straight distance from the goal to the junction it ends at
// (the start of the block's first segment), added as the rival adds them.
double way_on_total(const road::RouteEdge& e, double gx, double gz) {
  const road::RoadSegment j = road::segment_at(road::BLOCK_SEGMENTS * e.to).first;
  const double dx = j.x - gx, dz = j.y - gz;
  return e.length + std::sqrt(dx * dx + dz * dz);
}

double wrap_angle(double a) {
  return std::remainder(a, 2.0 * kPi);
}

// On the plain spine the rival takes a side road only when its total is
// strictly below the main road's: a goal where the two totals are the same
// double keeps it on the main road, a goal one step further along the locus
// takes it onto the side road.
TEST(RivalFork, OnThePlainSpineATieKeepsTheMainRoad) {
  std::uint64_t k = 3;
  while (!road::secret_edge(k)) k += 3;
  const road::RouteEdge main = road::main_edge(k);
  const road::RouteEdge side = *road::secret_edge(k);
  const road::RoadSegment jm = road::segment_at(road::BLOCK_SEGMENTS * main.to).first;
  const road::RoadSegment js = road::segment_at(road::BLOCK_SEGMENTS * side.to).first;
  // Goals beyond the side road's end, on the far side of the line through
  // both junctions: the side road's total falls below the main road's as the
  // goal moves off that line. Halve to where they meet, then step the goal's
  // x one double at a time to an exact tie.
  const double ux = js.x - jm.x, uz = js.y - jm.y;
  const double len = std::hypot(ux, uz);
  const double bx = js.x + 2000.0 * ux / len, bz = js.y + 2000.0 * uz / len;
  auto goal_at = [&](double t) { return std::pair{bx - t * uz / len, bz + t * ux / len}; };
  auto diff = [&](std::pair<double, double> g) {
    return way_on_total(side, g.first, g.second) - way_on_total(main, g.first, g.second);
  };
  double lo = 0.0, hi = 20000.0;
  ASSERT_LT(diff(goal_at(lo)), 0.0);
  ASSERT_GT(diff(goal_at(hi)), 0.0);
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2.0;
    (diff(goal_at(mid)) < 0.0 ? lo : hi) = mid;
  }
  const std::pair<double, double> near = goal_at(hi);
  // Doubles of x on both sides of the crossing, nearest first.
  std::optional<std::pair<double, double>> exact, below;
  double up = near.first, down = near.first;
  for (int i = 0; i < 200000 && !(exact && below); ++i) {
    for (const double x : {up, down}) {
      const double d = diff({x, near.second});
      if (d == 0.0 && !exact) exact = std::pair{x, near.second};
      if (d < 0.0 && !below) below = std::pair{x, near.second};
    }
    up = std::nextafter(up, 1e300);
    down = std::nextafter(down, -1e300);
  }
  ASSERT_TRUE(exact) << "an exact tie near the crossing of the totals";
  ASSERT_TRUE(below);

  // The rival 1 before the fork on the block before: its target lies 34
  // into whichever way on it takes. Its heading is set so that the main
  // road's target asks for a left turn and the side road's for none (or the
  // other way round), so its steering shows which way it took.
  const road::RouteEdge before = road::main_edge(k - 1);
  const road::RoadPose at = before.point_at(449.0);
  const road::RoadPose tm = main.point_at(34.0);
  const road::RoadPose ts = side.point_at(34.0);
  const double want_m = std::atan2(tm.x - at.x, tm.y - at.y);
  const double want_s = std::atan2(ts.x - at.x, ts.y - at.y);
  ASSERT_GT(std::fabs(wrap_angle(want_m - want_s)), 0.01);
  const double mid = want_m + wrap_angle(want_s - want_m) / 2.0;
  auto steer = [](double e) { return e > 0.04 ? 1 : e < -0.04 ? -1 : 0; };
  // Aim so that one target sits just past the steering threshold and the
  // other inside it.
  const double h = mid - (wrap_angle(want_m - mid) > 0.0 ? 1.0 : -1.0) *
                             (0.04 - std::fabs(wrap_angle(want_m - mid)) + 0.004);
  ASSERT_NE(steer(wrap_angle(want_m - h)), steer(wrap_angle(want_s - h)));
  for (const auto& [goal, takes_side] : {std::pair{*exact, false}, std::pair{*below, true}}) {
    RacerSim r = RacerSim::on_generated_roads(5, road::GraphSource::plain_spine());
    r.network->cursor = {449.0, k - 1, 0};
    r.network->window = r.network->source.window_around(r.network->cursor);
    r.car.x = at.x;
    r.car.z = at.y;
    r.car.heading = h;
    r.car.speed = 30.0;
    r.goal.x = goal.first;
    r.goal.z = goal.second;
    r.heat.cops.clear();
    racer::RivalPlan plan = racer::RivalPlan::from_goal_seed(9);
    const racer::RacerInput in = racer::rival_cmd(plan, r, kDt);
    const int want = steer(wrap_angle((takes_side ? want_s : want_m) - h));
    EXPECT_EQ(in.left ? 1 : in.right ? -1 : 0, want) << (takes_side ? "side road" : "tie");
  }
}

}  // namespace chase_rules_test
