/*
 * Tests the racer simulation on its three kinds of road: the spine (no network), the generated
 * block network and an authored graph compiled from SVG. The tests cover construction and goal
 * picking, the `advance` step (timers, sanitising of the step length, victory, summary and
 * restart), scoring, heat levels and cop contacts through `heat_phase_two`, whole scripted runs,
 * and the tuning table. Most checks copy a whole `RacerSim`, edit the copy by hand into the
 * expected state and compare with `==`, so any field a step changes unexpectedly shows up as a
 * failure. The small helpers build racers and cops in the poses the game itself sets up.
 */
#include "sim/racer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "racer_script.h"
#include "sim/authored_graph.h"
#include "sim/racer_phases.h"
#include "sim/road_hash.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"

namespace racer = skorv_racer_sim::racer;
namespace road = skorv_racer_sim::road;
namespace cop = skorv_racer_sim::cop;
using racer::RacerInput;
using racer::RacerSim;
using racer::RunState;

namespace racer_test {

constexpr double kPi = std::numbers::pi;
// The 60 Hz step used by most tests; exact counts below, such as 121 steps of victory or 28 steps
// of tumble, hold only for this step length.
constexpr double kDt = 1.0 / 60.0;
// Default tuning, passed to every `advance` call except in the victory test, which needs five
// nitro charges.
const racer::GroundVehicleTuning kTuning{};

// A single closed ring: every road end meets in one junction.
constexpr const char* kOneJunctionRing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 400 300">
<line id="scale:900" x1="10" y1="290" x2="910" y2="290" stroke-width="4"/>
<path class="ring" stroke-width="22" d="M 20 20 L 380 20 L 380 260 L 20 260 Z"/>
</svg>)";

// Parses the SVG into an authored graph and hands it back as a shared, immutable graph, the form
// the authored goal and constructor code is given.
std::shared_ptr<const road::AuthoredGraph> compile(const char* svg) {
  auto g = road::AuthoredGraph::from_svg(svg);
  EXPECT_TRUE(g.ok());
  return std::make_shared<const road::AuthoredGraph>(std::move(g).value());
}

// The plain constructor leaves the heading at 0, as the first construction test checks, so this
// turns the car to pi/2, which points it along the spine.
RacerSim spine_racer(std::uint64_t seed) {
  RacerSim r(seed);
  r.car.heading = kPi / 2.0;  // along the spine, as every caller does
  return r;
}

// A cop standing still at (x, z) with its heading.
cop::CopState parked_cop(double x, double z, double heading) {
  // Any field other than position, heading and nitro charges keeps its `CopState` default.
  cop::CopState c;
  c.car.x = x;
  c.car.z = z;
  c.car.heading = heading;
  c.car.nitro_charges = cop::COP_NITRO_CHARGES;
  return c;
}

// Recomputes the same seeded draw the constructors use, so the tests can derive which goal a seed
// must pick.
std::uint64_t splitmix(std::uint64_t s) {
  return road::splitmix64(s);
}

// Construction -------------------------------------------------------------

TEST(RacerConstruction, SpineRacersStartAtTheOriginWithTheirSeededGoal) {
  // The seeds include 0 and the all-ones value, the two ends of the seed range.
  for (std::uint64_t seed : {0ull, 1ull, 2ull, 61474ull, 12345ull, 0xFFFFFFFFFFFFFFFFull}) {
    SCOPED_TRACE(seed);
    const RacerSim r(seed);
    // Construction is a pure function of the seed: two racers built from one seed compare equal.
    EXPECT_EQ(r, RacerSim(seed));
    EXPECT_FALSE(r.network.has_value());
    // Worked example: the goal lies 9000 plus 75 times the low three bits of the draw, so between
    // 9000 and 9525 in steps of 75. Seed 61474 draws 0 and gets 9000.
    const double d = 9000.0 + 75.0 * static_cast<double>(splitmix(seed) & 7);
    EXPECT_EQ(r.goal.distance, d);
    EXPECT_EQ(r.goal.radius, 30.0);
    const road::RoadPose p = road::spine_point(d);
    // The road's 2D point (x, y) maps to the world's (x, z); the same swap appears throughout
    // these tests.
    EXPECT_EQ(r.goal.x, p.x);
    EXPECT_EQ(r.goal.z, p.y);
    EXPECT_EQ(r.car.heading, 0.0);  // callers turn it along the spine
    EXPECT_EQ(r.car.x, 0.0);
    EXPECT_EQ(r.car.z, 0.0);
    EXPECT_EQ(r.car.nitro_charges, 3u);
    EXPECT_EQ(r.car.gear, 1);
    EXPECT_TRUE(r.car.grounded);
    EXPECT_EQ(r.hit_points, 5u);
    EXPECT_EQ(r.seed, seed);
    EXPECT_EQ(r.goal_seed, seed);
    EXPECT_EQ(r.heat.rng, seed);
    EXPECT_EQ(r.heat.spawn_timer, 5.0);
    EXPECT_EQ(r.heat.level, 1);
    EXPECT_TRUE(r.heat.cops.empty());
    EXPECT_EQ(r.road_window, road::RoadWindow::around(0.0));
    EXPECT_EQ(r.run_state, RunState::Running);
    EXPECT_EQ(r.end_timer, 0.0);
    EXPECT_FALSE(r.wreck_cause.has_value());
  }
}

// Pins the goals for the seed the game ships with, so a change in the draw or the block layout
// shows up here.
TEST(RacerConstruction, TheShippedSeedPinsItsGoals) {
  EXPECT_EQ(RacerSim(61474).goal.distance, 9000.0);
  const RacerSim net = RacerSim::new_network(61474);
  // 13500 = 450 m per block x block 30, the first of the four candidate blocks.
  EXPECT_EQ(net.goal.distance, 13500.0);  // block 30
  // A goal block's junction is segment 6 x block; only the segment's point is needed here, so its
  // start distance goes unused.
  const auto [junction, start] = road::segment_at(6 * 30);
  (void)start;
  EXPECT_EQ(net.goal.x, junction.x);
  EXPECT_EQ(net.goal.z, junction.y);
}

TEST(RacerConstruction, NetworkRacersFaceAlongTheRoadWithAGoalOnBlocks30To33) {
  for (std::uint64_t seed : {0ull, 1ull, 2ull, 3ull, 99ull, 61474ull}) {
    SCOPED_TRACE(seed);
    const RacerSim r = RacerSim::new_network_spec(seed, 0.4);
    // The low two bits of the draw pick one of blocks 30 to 33.
    const std::uint64_t block = 30 + (splitmix(seed) & 3);
    EXPECT_EQ(r.goal.distance, 450.0 * static_cast<double>(block));
    const auto [segment, start] = road::segment_at(6 * block);
    EXPECT_EQ(r.goal.distance, start);
    EXPECT_EQ(r.goal.x, segment.x);
    EXPECT_EQ(r.goal.z, segment.y);
    EXPECT_EQ(r.car.heading, kPi / 2.0);
    ASSERT_TRUE(r.network.has_value());
    const racer::NetworkState& n = *r.network;
    EXPECT_EQ(n.source.kind(), road::GraphSource::Kind::Network);
    EXPECT_EQ(n.source.network_graph()->ramp_density(), 0.4);
    // A fresh network holds blocks 0 to 127 resident, 128 in all.
    EXPECT_EQ(n.source.network_graph()->resident(),
              (std::pair<std::uint64_t, std::size_t>{0, 128}));
    // The route cursor starts at distance 0 on edge 0, and the window is built around it.
    EXPECT_EQ(n.cursor, (road::RouteCursor{0.0, 0, 0}));
    EXPECT_EQ(n.window, n.source.window_around(n.cursor));
    EXPECT_EQ(n.route_distance, 0.0);
    EXPECT_EQ(n.window_refreshed_at, 0.0);
  }
  // The plain network constructor uses no ramps, density 0.
  EXPECT_EQ(RacerSim::new_network(7).network->source.network_graph()->ramp_density(), 0.0);
  // Densities are clamped, and a NaN counts as none.
  EXPECT_EQ(RacerSim::new_network_spec(7, 3.0).network->source.network_graph()->ramp_density(),
            1.0);
  EXPECT_EQ(RacerSim::new_network_spec(7, std::numeric_limits<double>::quiet_NaN())
                .network->source.network_graph()
                ->ramp_density(),
            0.0);
}

TEST(RacerConstruction, AuthoredRacersStartOnTheSouthRing) {
  const auto city = road::AuthoredMapRef::graph();
  const auto [junction, edge] = city->south_ring_start();
  for (std::uint64_t seed : {0ull, 5ull, 61474ull, 0xDEADBEEFull}) {
    SCOPED_TRACE(seed);
    const RacerSim r = RacerSim::new_authored(seed, city);
    ASSERT_TRUE(r.on_authored());
    EXPECT_EQ(r.network->source.authored_graph().get(), city.get());
    EXPECT_EQ(r.network->cursor, (road::RouteCursor{0.0, edge, 0}));
    const road::RoadPose p = city->edges[edge].point_at(0.0);
    EXPECT_EQ(r.car.x, p.x);
    EXPECT_EQ(r.car.z, p.y);
    // Car heading is pi/2 minus the road heading: the same conversion `follow_road` uses to steer.
    EXPECT_EQ(r.car.heading, kPi / 2.0 - p.heading);
    EXPECT_EQ(r.network->window, r.network->source.window_around(r.network->cursor));

    // The goal: candidate junctions at least half as far as the farthest, in
    // junction order, picked by the seed.
    const auto& p0 = city->junctions[junction];
    // Straight-line distance from the start junction, the measure the authored goal picker uses.
    auto dist = [&](const road::AuthoredJunction& j) {
      return std::sqrt((j.x - p0.x) * (j.x - p0.x) + (j.y - p0.y) * (j.y - p0.y));
    };
    // The farthest junction sets the bar: only junctions at least half that far are candidates,
    // kept in junction order.
    double dmax = 0.0;
    for (const auto& j : city->junctions) dmax = std::fmax(dmax, dist(j));
    std::vector<road::AuthoredJunction> candidates;
    for (const auto& j : city->junctions) {
      if (dist(j) >= dmax / 2.0) candidates.push_back(j);
    }
    // The draw modulo the candidate count picks the goal, so the order of the junctions matters.
    const auto& goal = candidates[splitmix(seed) % candidates.size()];
    EXPECT_EQ(r.goal.x, goal.x);
    EXPECT_EQ(r.goal.z, goal.y);
    EXPECT_EQ(r.goal.radius, 30.0);
    EXPECT_EQ(r.goal.distance, dist(goal));
    EXPECT_GE(r.goal.distance, dmax / 2.0);
    // `Goal::authored` rebuilds exactly the goal the constructor chose.
    EXPECT_EQ(racer::Goal::authored(seed, *city), r.goal);
  }
}

// With one junction, dmax is 0 and the start itself passes the test 0 >= 0, so the goal is the
// start at distance 0.
TEST(RacerConstruction, AGraphOfOneJunctionPutsTheGoalAtTheStart) {
  const auto ring = compile(kOneJunctionRing);
  ASSERT_EQ(ring->junctions.size(), 1u);
  const racer::Goal g = racer::Goal::authored(61474, *ring);
  EXPECT_EQ(g.distance, 0.0);
  EXPECT_EQ(g.x, ring->junctions[0].x);
  EXPECT_EQ(g.z, ring->junctions[0].y);
}

// The presets map as follows: index 0 drives the spine, 1 a generated network, 3 the shared
// authored city. Index 2 is not checked here.
TEST(RacerConstruction, MapPresetsChooseTheirRoadSource) {
  const auto presets = road::map_presets();
  ASSERT_EQ(presets.size(), 4u);
  EXPECT_FALSE(RacerSim::new_map(9, presets[0].second).network.has_value());
  const RacerSim canyon = RacerSim::new_map(9, presets[1].second);
  ASSERT_TRUE(canyon.network.has_value());
  EXPECT_EQ(canyon.network->source.kind(), road::GraphSource::Kind::Network);
  // A network preset builds the same racer as `new_network_spec` with that preset's ramp density.
  EXPECT_EQ(canyon, RacerSim::new_network_spec(9, presets[1].second.ramp_density));
  const RacerSim city = RacerSim::new_map(9, presets[3].second);
  ASSERT_TRUE(city.on_authored());
  EXPECT_EQ(city.network->source.authored_graph().get(), road::AuthoredMapRef::graph().get());
  // The spec is normalised first: a ramp density above 1 becomes 1.
  road::MapSpec ramps = presets[1].second;
  // 7.0 is normalised to 1.0 before the graph is built.
  ramps.ramp_density = 7.0;
  EXPECT_EQ(RacerSim::new_map(9, ramps).network->source.network_graph()->ramp_density(), 1.0);
}

// `with_goal_seed` replaces only the goal and `goal_seed`; the car, the road seed and the heat rng
// stay as they were.
TEST(RacerConstruction, GoalSeedsReGoalAndNothingElse) {
  const auto city = road::AuthoredMapRef::graph();
  const RacerSim racers[] = {RacerSim(11), RacerSim::new_network(11),
                             RacerSim::new_authored(11, city)};
  for (const RacerSim& r : racers) {
    // A fresh racer's goal seed equals its seed, so re-goaling with that seed changes nothing.
    EXPECT_EQ(r.with_goal_seed(11), r);  // its own seed gives it back
    const RacerSim other = r.with_goal_seed(12345);
    EXPECT_NE(other, r);
    EXPECT_EQ(other.goal_seed, 12345u);
    EXPECT_EQ(other.seed, 11u);
    EXPECT_EQ(other.heat.rng, 11u);
    EXPECT_EQ(other.car, r.car);
    // Seed 12345 draws k = 0: the first goal of every kind.
    if (!r.network) {
      EXPECT_EQ(other.goal.distance, 9000.0);
    } else if (!r.on_authored()) {
      EXPECT_EQ(other.goal.distance, 13500.0);
    } else {
      EXPECT_EQ(other.goal, racer::Goal::authored(12345, *city));
    }
    // Re-goaling back gives the original.
    EXPECT_EQ(other.with_goal_seed(11), r);
  }
}

// A clone shares its network graph object rather than building a new one.
TEST(RacerConstruction, ClonesShareTheirGraph) {
  const RacerSim a = RacerSim::new_network_spec(3, 0.5);
  const RacerSim b = a.clone();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.network->source.network_graph().get(), b.network->source.network_graph().get());
  // The shared graph slides for both.
  (void)b.network->source.edge(400, 0);
  EXPECT_EQ(a.network->source.network_graph()->resident().first, 400u - 127u);
  // A separately built network with the same density is equal too.
  EXPECT_EQ(a, RacerSim::new_network_spec(3, 0.5));
  EXPECT_NE(a, RacerSim::new_network_spec(3, 0.25));
}

TEST(RacerConstruction, RunStatesHaveTheirNames) {
  EXPECT_EQ(racer::run_state_name(RunState::Running), "Running");
  EXPECT_EQ(racer::run_state_name(RunState::Wrecked), "Wrecked");
  EXPECT_EQ(racer::run_state_name(RunState::Victory), "Victory");
  EXPECT_EQ(racer::run_state_name(RunState::Summary), "Summary");
  // The enum values are pinned, including a `WreckCause` value.
  EXPECT_EQ(static_cast<int>(RunState::Summary), 3);
  EXPECT_EQ(static_cast<int>(racer::WreckCause::Obstacle), 1);
}

// The step -------------------------------------------------------------------

TEST(RacerStep, AParkedRacerOnlyRunsItsTimers) {
  // With no input and the car at rest, only `hit_flash` and the chain timer move on each road
  // kind. Play time and the spawn timer stay frozen.
  const auto city = road::AuthoredMapRef::graph();
  RacerSim racers[] = {spine_racer(4), RacerSim::new_network(4), RacerSim::new_authored(4, city)};
  for (RacerSim& r : racers) {
    r.hit_flash = 0.2;
    r.board.chain = 2;
    // 0.01 is less than one step, so the timer runs out this step: it is clamped to 0 and the
    // chain drops to 0.
    r.board.chain_timer = 0.01;
    RacerSim expected = r;
    const racer::StepReport rep = r.advance(kTuning, 0.0, RacerInput{}, kDt);
    expected.hit_flash = 0.2 - kDt;
    expected.board.chain_timer = 0.0;  // ran out: the chain ends
    expected.board.chain = 0;
    EXPECT_EQ(r, expected);
    EXPECT_EQ(r.elapsed, 0.0);
    EXPECT_EQ(r.heat.spawn_timer, 5.0);
    EXPECT_EQ(rep.points, 0u);
    EXPECT_EQ(rep.run_state, RunState::Running);
  }
}

// NaN, negative and infinite step lengths must act exactly like a step of 0, in both the report
// and the whole state.
TEST(RacerStep, BrokenStepLengthsCountAsZero) {
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), -1.0, -kDt,
                        std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  // A racer in the middle of a chase on each road kind.
  const auto city = road::AuthoredMapRef::graph();
  RacerSim racers[] = {spine_racer(8), RacerSim::new_network(8), RacerSim::new_authored(8, city)};
  for (RacerSim& r : racers) {
    // 420 throttle steps is past the 301 moving steps the first cop needs, so every racer is
    // mid-chase.
    for (int i = 0; i < 420; ++i) r.advance(kTuning, 0.0, RacerInput{.throttle = true}, kDt);
    ASSERT_FALSE(r.heat.cops.empty());
    RacerSim zero = r;
    // The reference outcome: the same racer advanced by exactly 0.0.
    const racer::StepReport want = zero.advance(kTuning, 0.0, RacerInput{.throttle = true}, 0.0);
    for (double dt : bad) {
      SCOPED_TRACE(dt);
      RacerSim b = r;
      EXPECT_EQ(b.advance(kTuning, 0.0, RacerInput{.throttle = true}, dt), want);
      EXPECT_EQ(b, zero);
    }
  }
}

// Any step length above 1 s, even the largest double, is clamped to exactly 1 s.
TEST(RacerStep, AStepLongerThanASecondIsASecond) {
  RacerSim r = RacerSim::new_network(8);
  for (int i = 0; i < 400; ++i) r.advance(kTuning, 0.0, RacerInput{.throttle = true}, kDt);
  ASSERT_FALSE(r.heat.cops.empty());
  RacerSim one = r;
  const racer::StepReport want = one.advance(kTuning, 0.0, RacerInput{.throttle = true}, 1.0);
  for (double dt : {1.0000001, 1e6, 1e300, std::numeric_limits<double>::max()}) {
    SCOPED_TRACE(dt);
    RacerSim b = r;
    EXPECT_EQ(b.advance(kTuning, 0.0, RacerInput{.throttle = true}, dt), want);
    EXPECT_EQ(b, one);
  }
}

// Braking from rest reverses the car, to below -10 after four seconds. Reversing adds nothing to
// driven distance, score or elapsed time, and with `elapsed` still 0 no cop spawns.
TEST(RacerStep, BackingUpEarnsNothing) {
  RacerSim r = spine_racer(5);
  for (int i = 0; i < 240; ++i) r.advance(kTuning, 0.0, RacerInput{.brake = true}, kDt);
  EXPECT_LT(r.car.speed, -10.0);
  EXPECT_EQ(r.driven, 0.0);
  EXPECT_EQ(r.board.distance, 0.0);
  EXPECT_EQ(r.board.score, 0u);
  EXPECT_EQ(r.elapsed, 0.0);  // not moving forward and no cops: no play time
  EXPECT_TRUE(r.heat.cops.empty());
}

// Distance pays 0.4 points per metre. The whole part goes into the score and the fraction stays in
// `carry`, in [0, 1), so score + carry always equals 0.4 x distance.
TEST(RacerStep, DistancePointsKeepTheirFractionInTheCarry) {
  RacerSim r = spine_racer(5);
  r.heat.spawn_timer = 1e9;  // no cops: only distance pays
  double distance_points = 0.0;
  for (int i = 0; i < 900; ++i) {
    const racer::StepReport rep = r.advance(kTuning, 0.0, RacerInput{.throttle = true}, kDt);
    // Distance points are credited straight to the board; the step's reported `points` carries
    // only event points.
    EXPECT_EQ(rep.points, 0u);  // distance points are not in the step's points
    distance_points = 0.4 * r.board.distance;
    ASSERT_NEAR(static_cast<double>(r.board.score) + r.board.carry, distance_points, 1e-9);
    ASSERT_GE(r.board.carry, 0.0);
    ASSERT_LT(r.board.carry, 1.0);
  }
  EXPECT_EQ(r.board.distance, r.driven);
  EXPECT_GT(r.board.score, 100u);
}

// The 5 s spawn timer only counts down in steps that move. At 1/60 s the first cop appears on step
// 301.
TEST(RacerStep, TheFirstCopSpawnsOnThe301stMovingStep) {
  RacerSim r = spine_racer(61474);
  int step = 0;
  while (r.heat.cops.empty()) {
    ++step;
    r.advance(kTuning, 0.0, RacerInput{.throttle = true}, kDt);
    // Guard against an endless loop if no cop ever spawns.
    ASSERT_LT(step, 1000);
  }
  EXPECT_EQ(step, 301);
  EXPECT_EQ(r.heat.cops.size(), 1u);
  EXPECT_EQ(r.cop_tracks.size(), 1u);
  // At level 1 there is never a second one.
  for (int i = 0; i < 1200; ++i) {
    r.advance(kTuning, 0.0, RacerInput{.throttle = true}, kDt);
    // Heat can rise during the next 1200 steps, so the one-cop limit is checked only while the
    // level is still 1.
    if (r.heat.level == 1) {
      ASSERT_LE(r.heat.cops.size(), 1u);
    }
  }
}

// A score of 600 maps to heat 3, but the director only applies it in a step where the car moves.
TEST(RacerStep, HeatRisesOnlyInStepsThatMove) {
  RacerSim r = spine_racer(5);
  r.board.score = 600;
  r.advance(kTuning, 0.0, RacerInput{}, kDt);
  EXPECT_EQ(r.heat.level, 1);  // parked, no cops: the director does not run
  r.advance(kTuning, 0.0, RacerInput{.throttle = true}, kDt);
  EXPECT_EQ(r.heat.level, 3);
  EXPECT_EQ(r.resting_report().heat, 3);
}

TEST(RacerStep, VictoryThenSummaryThenRestart) {
  racer::GroundVehicleTuning tuning;
  tuning.nitro_charges = 5;
  // Five nitro charges here show up in the restarted racer, which takes its charges from the
  // tuning.
  RacerSim r = spine_racer(61474).with_goal_seed(99);
  r.car.speed = 30.0;
  // 0.1 m short of the goal; at speed 30 one step covers 0.5 m, so this step reaches it.
  r.driven = r.goal.distance - 0.1;
  r.window_refreshed_at = r.driven;
  r.heat.spawn_timer = 1e9;
  const racer::StepReport win = r.advance(tuning, 0.0, RacerInput{.throttle = true}, kDt);
  EXPECT_EQ(win.run_state, RunState::Victory);
  EXPECT_TRUE(r.goal_reached);
  // Victory, like a wreck, starts a 2 s end timer before the summary.
  EXPECT_EQ(r.end_timer, 2.0);
  EXPECT_EQ(win.distance_left, 0.0);

  // The car and the score stand still while the end timer runs.
  const RacerSim frozen = r;
  int steps = 0;
  while (r.run_state == RunState::Victory) {
    ++steps;
    const racer::StepReport rep =
        r.advance(tuning, 0.0, RacerInput{.throttle = true, .nitro = true, .restart = true}, kDt);
    EXPECT_EQ(rep.points, 0u);
    EXPECT_FALSE(rep.nitro_burning);
    EXPECT_EQ(r.car, frozen.car);
    EXPECT_EQ(r.board, frozen.board);
    ASSERT_LT(steps, 200);
  }
  // Worked: 2.0 / (1/60) = 120 steps, and the summary is entered on the 121st.
  EXPECT_EQ(steps, 121);  // 2.0 s at 1/60 s runs out on the 121st step
  EXPECT_EQ(r.run_state, RunState::Summary);
  EXPECT_EQ(r.end_timer, 0.0);

  // Without the restart flag the summary stays.
  const RacerSim summary = r;
  // On the summary nothing changes without the restart flag.
  r.advance(tuning, 0.0, RacerInput{.throttle = true}, kDt);
  EXPECT_EQ(r, summary);
  // With it, the racer its constructor builds from the same two seeds, with
  // the tuning's charges (and the spine's heading 0 for the caller to turn).
  const racer::StepReport rep = r.advance(tuning, 0.0, RacerInput{.restart = true}, kDt);
  RacerSim fresh = RacerSim(61474).with_goal_seed(99);
  fresh.car.nitro_charges = 5;
  EXPECT_EQ(r, fresh);
  EXPECT_EQ(rep.run_state, RunState::Running);
  EXPECT_EQ(rep, fresh.resting_report());
}

// On a road graph the goal is reached by position within its 30 m radius, not by driven distance.
// At 40 m the distance left reads 40; at 29 m it is a victory.
TEST(RacerStep, RoadGraphGoalsAreReachedByPosition) {
  RacerSim r = RacerSim::new_network(61474);
  r.heat.spawn_timer = 1e9;
  r.car.x = r.goal.x - 40.0;
  r.car.z = r.goal.z;
  racer::StepReport rep = r.advance(kTuning, 0.0, RacerInput{}, kDt);
  EXPECT_EQ(rep.run_state, RunState::Running);
  EXPECT_NEAR(rep.distance_left, 40.0, 1e-9);
  r.car.x = r.goal.x - 29.0;
  rep = r.advance(kTuning, 0.0, RacerInput{}, kDt);
  EXPECT_EQ(rep.run_state, RunState::Victory);
  EXPECT_EQ(rep.distance_left, 0.0);
  EXPECT_TRUE(r.goal_reached);
}

// The car faces +z at speed 30 with one hit point left, and this step would also reach the goal.
TEST(RacerStep, AWreckBeatsTheGoalInTheSameStep) {
  RacerSim r = spine_racer(61474);
  r.heat.spawn_timer = 1e9;
  r.hit_points = 1;
  r.driven = r.goal.distance;  // this step reaches the goal
  r.window_refreshed_at = r.driven;
  r.car.heading = 0.0;
  r.car.speed = 30.0;
  // A cop right ahead, standing still: closing speed about 30.
  r.heat.cops.push_back(parked_cop(0.0, 2.5, 0.0));
  const racer::StepReport rep = r.advance(kTuning, 0.0, RacerInput{}, kDt);
  EXPECT_TRUE(rep.hit);
  EXPECT_EQ(rep.hit_points, 0u);
  EXPECT_EQ(rep.run_state, RunState::Wrecked);
  EXPECT_EQ(r.wreck_cause, racer::WreckCause::Ram);
  EXPECT_FALSE(r.goal_reached);
  EXPECT_EQ(r.end_timer, 2.0);
  // The flash is set to 0.35 by the hit and then runs down by one step in the same advance.
  EXPECT_EQ(r.hit_flash, 0.35 - kDt);
}

// While running, the restart flag is ignored, so the step equals a plain throttle step. While
// wrecked it is ignored too, and the end timer keeps counting down.
TEST(RacerStep, RestartIsHonouredOnlyOnTheSummary) {
  RacerSim r = spine_racer(3);
  RacerSim plain = r;
  r.advance(kTuning, 0.0, RacerInput{.throttle = true, .restart = true}, kDt);
  plain.advance(kTuning, 0.0, RacerInput{.throttle = true}, kDt);
  EXPECT_EQ(r, plain);
  r.run_state = RunState::Wrecked;
  r.end_timer = 1.0;
  r.advance(kTuning, 0.0, RacerInput{.restart = true}, kDt);
  EXPECT_EQ(r.run_state, RunState::Wrecked);
  EXPECT_EQ(r.end_timer, 1.0 - kDt);
}

// A restart rebuilds on the racer's own graph: the same shared network, which keeps its ramp
// density 0.8, or the same authored city.
TEST(RacerStep, RestartKeepsTheRoadsOfItsOwnGraph) {
  const auto city = road::AuthoredMapRef::graph();
  RacerSim racers[] = {RacerSim::new_network_spec(21, 0.8), RacerSim::new_authored(21, city)};
  for (RacerSim& r : racers) {
    const RacerSim start = r.with_goal_seed(77);
    r = start;
    for (int i = 0; i < 300; ++i) r.advance(kTuning, 0.0, RacerInput{.throttle = true}, kDt);
    r.run_state = RunState::Summary;
    r.advance(kTuning, 0.0, RacerInput{.restart = true}, kDt);
    // The same graph (a network keeps its ramps), the same two seeds.
    EXPECT_EQ(r, start);
    EXPECT_EQ(r.network->source.kind(), start.network->source.kind());
    if (!r.on_authored()) {
      EXPECT_EQ(r.network->source.network_graph().get(),
                start.network->source.network_graph().get());
      EXPECT_EQ(r.network->source.network_graph()->ramp_density(), 0.8);
    } else {
      EXPECT_EQ(r.network->source.authored_graph().get(), city.get());
    }
  }
}

// Scoring ---------------------------------------------------------------------

TEST(RacerScoring, SlidesAndAirTimePayMoreWithALongerChain) {
  // Points per second for sliding or flying. The chain multiplies the base by (1 + chain): 60
  // sliding x 3 at chain 2 = 180; 150 airborne x 2 at chain 1 = 300.
  struct Case {
    std::uint32_t chain;
    bool airborne;
    double per_second;
  };
  const Case cases[] = {{0, false, 60.0}, {2, false, 180.0}, {0, true, 150.0}, {1, true, 300.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.chain << " " << c.airborne);
    RacerSim r = spine_racer(5);
    r.heat.spawn_timer = 1e9;
    r.car.speed = 40.0;
    // Nitro stays lit for all 60 steps, and steering while it burns counts as a slide.
    r.car.nitro_time = 100.0;  // steering while nitro burns slides
    r.board.chain = c.chain;
    r.board.chain_timer = c.chain > 0 ? 1.0 : 0.0;
    std::uint64_t points = 0;
    for (int i = 0; i < 60; ++i) {
      // Reset every step so the car stays airborne at height 50 with no vertical speed.
      if (c.airborne) {
        r.car.grounded = false;
        r.car.y = 50.0;
        r.car.vy = 0.0;
      }
      const racer::StepReport rep = r.advance(kTuning, 0.0, RacerInput{.left = true}, kDt);
      EXPECT_TRUE(rep.sliding);
      EXPECT_EQ(rep.airborne, c.airborne);
      points += rep.points;
      // A running chain is kept open while sliding.
      if (c.chain > 0) {
        // Sliding keeps an open chain alive by resetting its timer to the full 4 s.
        EXPECT_EQ(r.board.chain_timer, 4.0);
      }
    }
    // One second's worth; the carry, shared with the distance points, moves
    // at most one point across the boundary.
    EXPECT_NEAR(static_cast<double>(points), c.per_second, 1.0);
  }
}

// At speed 20 the landing's sideways share is lateral / sqrt(400 + lateral²); above 0.25 the chain
// breaks.
TEST(RacerScoring, ASidewaysLandingBreaksTheChainAndAStraightOneKeepsIt) {
  for (double lateral : {0.0, 5.0, 10.0, 20.0}) {
    SCOPED_TRACE(lateral);
    RacerSim r = spine_racer(5);
    r.heat.spawn_timer = 1e9;
    r.car.speed = 20.0;
    r.car.lateral = lateral;
    r.car.grounded = false;
    // Just above the ground and falling, so the car lands in this one step.
    r.car.y = 0.001;
    r.car.vy = -1.0;
    r.board.chain = 3;
    r.board.chain_timer = 3.0;
    r.advance(kTuning, 0.0, RacerInput{}, kDt);
    EXPECT_TRUE(r.car.grounded);
    // 5 / sqrt(425) is 0.2425, below a quarter; 10 / sqrt(500) is 0.447.
    const bool breaks = lateral / std::sqrt(400.0 + lateral * lateral) > 0.25;
    EXPECT_EQ(r.board.chain, breaks ? 0u : 3u);
    // A straight landing keeps the chain, and its timer just runs down by one step.
    EXPECT_EQ(r.board.chain_timer, breaks ? 0.0 : 3.0 - kDt);
  }
}

// Heat and contacts -------------------------------------------------------

TEST(RacerHeat, LevelsFollowScoreAndDistance) {
  struct Case {
    std::uint64_t score;
    double distance;
    std::uint8_t level;
  };
  // Score 250 and distance 1550 each add a level, and the two combine: 250 and 1550 together give
  // 3. The level is capped at 5. Negative and NaN distances add nothing; an infinite one reaches
  // the cap.
  const Case cases[] = {
      {0, 0.0, 1},
      {249, 1549.99, 1},
      {250, 0.0, 2},
      {0, 1550.0, 2},
      {250, 1550.0, 3},
      {500, 3100.0, 5},
      {999, 0.0, 4},
      {1000, 0.0, 5},
      {UINT64_MAX, 1e300, 5},
      {0, -5000.0, 1},
      {0, std::numeric_limits<double>::quiet_NaN(), 1},
      {0, std::numeric_limits<double>::infinity(), 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cop::heat_level(c.score, c.distance), c.level) << c.score << " " << c.distance;
  }
}

// Phase two on a car at the origin facing +z and one cop ahead of it.
struct Contact {
  // Car at the origin facing +z, with one parked cop at `cop_z` on the x = 0 line. `cop_tracks` is
  // resized to match `cops`, since the two lists run in parallel.
  RacerSim r = spine_racer(1);
  std::vector<road::Obstacle> boxes;

  explicit Contact(double car_speed, double cop_z = 2.0) {
    r.car.heading = 0.0;
    r.car.speed = car_speed;
    r.heat.cops.push_back(parked_cop(0.0, cop_z, 0.0));
    r.cop_tracks.resize(1);
  }
  // Runs only the contact phase, so no movement, spawning or timers from the full `advance`
  // interfere.
  racer::phases::ContactOutcome step(double dt = kDt) {
    return racer::phases::heat_phase_two(r, boxes, dt);
  }
};

// Closing speeds just under, at and over 8: damage starts at exactly 8.
TEST(RacerHeat, OnlyAClosingSpeedOf8OrMoreDamages) {
  for (double speed : {7.9, 8.0, 12.0}) {
    SCOPED_TRACE(speed);
    Contact c(speed);
    const racer::phases::ContactOutcome out = c.step();
    const bool damage = speed >= 8.0;
    EXPECT_EQ(out.hit, damage);
    EXPECT_EQ(c.r.hit_points, damage ? 4u : 5u);
    EXPECT_EQ(c.r.hit_flash, damage ? 0.35 : 0.0);
    EXPECT_EQ(c.r.cop_tracks[0].cooldown, damage ? 2.0 : 0.0);
    // Contact is tracked even when it does no damage.
    EXPECT_TRUE(c.r.cop_tracks[0].touching);
    // The pushes: the overlap of 0.8 is shared 10 : 17, and the closing speed
    // likewise along the contact normal.
    EXPECT_DOUBLE_EQ(c.r.car.z, -(10.0 / 27.0) * 0.8);
    EXPECT_DOUBLE_EQ(c.r.heat.cops[0].car.z, 2.0 + (17.0 / 27.0) * 0.8);
    EXPECT_DOUBLE_EQ(c.r.car.speed, speed - (10.0 / 27.0) * speed);
    EXPECT_DOUBLE_EQ(c.r.heat.cops[0].car.speed, (17.0 / 27.0) * speed);
  }
}

TEST(RacerHeat, ACopCannotDamageAgainWhileTouchingOrCoolingDown) {
  Contact c(20.0);
  EXPECT_TRUE(c.step().hit);
  // Still in contact and ramming: no second hit.
  auto ram_again = [&] {
    c.r.car.z = 0.0;
    c.r.car.speed = 20.0;
    c.r.heat.cops[0].car.z = 2.0;
    c.r.heat.cops[0].car.speed = 0.0;
    return c.step();
  };
  EXPECT_FALSE(ram_again().hit);
  // Apart, then back within the cooldown: no hit either.
  c.r.heat.cops[0].car.z = 50.0;
  c.step();
  EXPECT_FALSE(c.r.cop_tracks[0].touching);
  EXPECT_FALSE(ram_again().hit);
  EXPECT_EQ(c.r.hit_points, 4u);
  // Once the 2 s are over it hurts again.
  c.r.heat.cops[0].car.z = 50.0;
  // 120 steps of 1/60 s use up the 2 s cooldown.
  for (int i = 0; i < 120; ++i) c.step();
  EXPECT_EQ(c.r.cop_tracks[0].cooldown, 0.0);
  EXPECT_TRUE(ram_again().hit);
  EXPECT_EQ(c.r.hit_points, 3u);
}

// The hit that takes the last point records a ram as the wreck cause.
TEST(RacerHeat, TheLastHitPointRecordsTheRam) {
  Contact c(20.0);
  c.r.hit_points = 1;
  EXPECT_TRUE(c.step().hit);
  EXPECT_EQ(c.r.hit_points, 0u);
  EXPECT_EQ(c.r.wreck_cause, racer::WreckCause::Ram);
  // With none left a ram still counts as a hit but takes nothing.
  Contact d(20.0);
  d.r.hit_points = 0;
  EXPECT_TRUE(d.step().hit);
  EXPECT_EQ(d.r.hit_points, 0u);
  EXPECT_FALSE(d.r.wreck_cause.has_value());
}

// A takedown pays 800 + 400 x (chain - 1) after the chain has grown: 800, 1200, 1600, 2000 for
// chain lengths 1 to 4.
TEST(RacerHeat, TakedownsPay800PlusThe400PerChainLink) {
  Contact c(30.0);
  // A box just past the cop's pushed position (2 + 17/27 x 0.8 = 2.504).
  c.boxes.push_back(road::Obstacle{0, 0.0, 0.0, 0.5, -0.5, 3.8, 0.5, 4.8});
  const std::uint64_t expected[] = {800, 1200, 1600, 2000};
  for (std::uint64_t want : expected) {
    c.r.car.z = 0.0;
    c.r.car.speed = 30.0;
    // A takedown removes both the cop and its track, so each round puts them back.
    c.r.heat.cops.assign(1, parked_cop(0.0, 2.0, 0.0));
    c.r.cop_tracks.assign(1, cop::CopTrack{});
    const std::uint64_t before = c.r.board.score;
    const racer::phases::ContactOutcome out = c.step();
    EXPECT_EQ(out.takedowns, 1u);
    EXPECT_EQ(out.points, want);
    EXPECT_EQ(c.r.board.score - before, want);
    EXPECT_TRUE(c.r.heat.cops.empty());
    EXPECT_TRUE(c.r.cop_tracks.empty());
    // Each takedown reopens the chain window for the full 4 s.
    EXPECT_EQ(c.r.board.chain_timer, 4.0);
  }
  EXPECT_EQ(c.r.board.chain, 4u);
  EXPECT_EQ(c.r.board.best_chain, 4u);
  EXPECT_EQ(c.r.board.takedowns, 4u);
  ASSERT_EQ(c.r.crashed_cops.size(), 4u);
  // The taken-down cop goes to `crashed_cops` at its pushed position, in phase 1.
  EXPECT_EQ(c.r.crashed_cops[0].phase, 1);
  EXPECT_DOUBLE_EQ(c.r.crashed_cops[0].z, 2.0 + (17.0 / 27.0) * 0.8);
  // Once the chain window has closed a takedown starts a new chain.
  c.r.board.chain_timer = 0.0;
  c.r.heat.cops.assign(1, parked_cop(0.0, 2.0, 0.0));
  c.r.cop_tracks.assign(1, cop::CopTrack{});
  c.r.car.z = 0.0;
  EXPECT_EQ(c.step().points, 800u);
  EXPECT_EQ(c.r.board.chain, 1u);
  EXPECT_EQ(c.r.board.best_chain, 4u);
}

TEST(RacerHeat, ARamWithoutABoxNearbyIsNoTakedown) {
  // Box edges at 4.0 and 3.95 both lie beyond the cop at 2.5037 plus 1.4.
  for (double box_z : {4.0, 3.95}) {
    SCOPED_TRACE(box_z);
    Contact c(30.0);
    // The pushed cop stands at 2.5037; a box edge 1.4 beyond is at 3.9037.
    c.boxes.push_back(road::Obstacle{0, 0.0, 0.0, 0.5, -0.5, box_z, 0.5, box_z + 1.0});
    const racer::phases::ContactOutcome out = c.step();
    EXPECT_EQ(out.takedowns, 0u);
    EXPECT_EQ(c.r.heat.cops.size(), 1u);
    // A failed takedown also does not leave the cop marked for a near miss.
    EXPECT_FALSE(c.r.cop_tracks[0].near_eligible);
  }
  // Fast enough and near enough, but a closing speed of 14.9 is only a ram.
  Contact slow(14.9);
  slow.boxes.push_back(road::Obstacle{0, 0.0, 0.0, 0.5, -0.5, 3.0, 0.5, 4.0});
  EXPECT_EQ(slow.step().takedowns, 0u);
}

TEST(RacerHeat, ACopPassingCloseWithoutTouchingIsANearMiss) {
  for (bool touch : {false, true}) {
    SCOPED_TRACE(touch);
    // The car stays at the origin while the cop sweeps from z = 40 to z = -40 in steps of 1. It
    // comes in line at x = `pass_x` only while |z| < 10, and stays at x = 30 otherwise.
    Contact c(0.0, 40.0);
    // The cop passes the car at x = 4 (gap 1.2), or at x = 2 (touching).
    const double pass_x = touch ? 2.0 : 4.0;
    std::uint32_t misses = 0;
    std::uint64_t points = 0;
    for (double z = 40.0; z >= -40.0; z -= 1.0) {
      cop::CarState& cc = c.r.heat.cops[0].car;
      cc.x = std::fabs(z) < 10.0 ? pass_x : 30.0;
      cc.z = z;
      cc.speed = 0.0;
      c.r.car.x = 0.0;
      c.r.car.z = 0.0;
      const racer::phases::ContactOutcome out = c.step();
      misses += out.near_misses;
      points += out.points;
    }
    // A clean close pass scores exactly one near miss worth 50 points; touching at any point
    // forfeits it.
    EXPECT_EQ(misses, touch ? 0u : 1u);
    EXPECT_EQ(points, touch ? 0u : 50u);
    EXPECT_EQ(c.r.board.near_misses, misses);
  }
}

TEST(RacerHeat, CrashedCopsTumbleSettleAndClearOutOfSight) {
  for (bool far : {false, true}) {
    RacerSim r = spine_racer(1);
    r.heat.spawn_timer = 1e9;
    // One crashed cop in phase 1, either 20 m away or 200 m away.
    r.crashed_cops.push_back(cop::CrashedCop{far ? 200.0 : 20.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1});
    int tumbling = 0;
    int settling = 0;
    // The loop stops early once the far cop is cleared.
    for (int i = 0; i < 200 && !r.crashed_cops.empty(); ++i) {
      const std::uint8_t phase = r.crashed_cops[0].phase;
      tumbling += phase == 1;
      settling += phase == 2;
      r.advance(kTuning, 0.0, RacerInput{}, kDt);  // parked: they animate anyway
    }
    // 0.45 s: 27 steps of 1/60 s add up to a hair under 1 in double
    // precision, so the tumble ends on the 28th; the 1.1 s settle takes 66.
    EXPECT_EQ(tumbling, 28);
    // Tumble is 0.45 s, 28 steps; the settle is 1.1 s, 66 steps. After that the near cop rests in
    // phase 3, and the far one is removed.
    EXPECT_EQ(settling, 66);
    if (far) {
      EXPECT_TRUE(r.crashed_cops.empty());
    } else {
      ASSERT_EQ(r.crashed_cops.size(), 1u);
      EXPECT_EQ(r.crashed_cops[0].phase, 3);
    }
  }
}

// Whole runs ----------------------------------------------------------------

enum class RoadKind { Spine, Network, Authored };

// One parametrised case: the road kind and the step rate in Hz.
struct RunCase {
  RoadKind kind;
  int rate;
};

// Test names such as `NetworkAt60Hz`, indexed by the enum value.
std::string run_name(const testing::TestParamInfo<RunCase>& info) {
  const char* names[] = {"Spine", "Network", "Authored"};
  return std::string(names[static_cast<int>(info.param.kind)]) + "At" +
         std::to_string(info.param.rate) + "Hz";
}

// One hit point, so that the run soon ends in a wreck and the script's
// restart is part of it.
RacerSim build(RoadKind kind) {
  // `Authored` breaks out of the switch to the final return, so every path returns a racer.
  RacerSim r = [kind] {
    switch (kind) {
      case RoadKind::Spine:
        return spine_racer(61474).with_goal_seed(0xC0FFEE);
      case RoadKind::Network:
        return RacerSim::new_network_spec(61474, 0.6).with_goal_seed(0xC0FFEE);
      case RoadKind::Authored:
        break;
    }
    return RacerSim::new_authored(61474, road::AuthoredMapRef::graph()).with_goal_seed(0xC0FFEE);
  }();
  // One hit point, so the first damaging ram ends the run.
  r.hit_points = 1;
  return r;
}

// Drives the script for `seconds` and returns every report.
std::vector<racer::StepReport> drive(RacerSim& r, int rate, double seconds) {
  // Worked: 100 s at 30 Hz is 3000 ticks, and at 120 Hz 12000.
  const double dt = 1.0 / rate;
  const std::uint64_t ticks = static_cast<std::uint64_t>(seconds * rate);
  std::vector<racer::StepReport> reports;
  reports.reserve(ticks);
  for (std::uint64_t i = 0; i < ticks; ++i) {
    const RunState before = r.run_state;
    reports.push_back(r.advance(kTuning, 0.0, racer::script::script_input(r, i, dt), dt));
    // What the game does after a restart off an authored graph.
    if (before == RunState::Summary && r.run_state == RunState::Running && !r.on_authored()) {
      r.car.heading = kPi / 2.0;
    }
  }
  return reports;
}

class WholeRun : public testing::TestWithParam<RunCase> {};

// Two racers built alike and driven by the script, a pure function of racer and tick, must give
// identical reports tick by tick and end equal.
TEST_P(WholeRun, TheSameScriptTwiceGivesTheSameRun) {
  const RunCase c = GetParam();
  RacerSim a = build(c.kind);
  RacerSim b = build(c.kind);
  ASSERT_EQ(a, b);
  const std::vector<racer::StepReport> ra = drive(a, c.rate, 100.0);
  const std::vector<racer::StepReport> rb = drive(b, c.rate, 100.0);
  ASSERT_EQ(ra.size(), rb.size());
  for (std::size_t i = 0; i < ra.size(); ++i) ASSERT_EQ(ra[i], rb[i]) << "tick " << i;
  EXPECT_EQ(a, b);

  // The run really was a chase.
  std::size_t hits = 0, near_misses = 0, summaries = 0, restarts = 0;
  RunState last = RunState::Running;
  std::uint8_t heat = 0;
  for (const racer::StepReport& rep : ra) {
    hits += rep.hit;
    near_misses += rep.near_misses;
    summaries += rep.run_state == RunState::Summary;
    // A restart is counted on each step that goes from the summary straight back to running.
    restarts += last == RunState::Summary && rep.run_state == RunState::Running;
    last = rep.run_state;
    heat = std::max(heat, rep.heat);
    ASSERT_TRUE(std::isfinite(rep.x) && std::isfinite(rep.z) && std::isfinite(rep.heading));
  }
  EXPECT_GT(hits, 0u);
  EXPECT_GT(near_misses, 0u);
  // The run must get at least to heat 3, so cops actually chase.
  EXPECT_GE(heat, 3);
  EXPECT_GT(summaries, 0u);  // a wreck or a win, then the summary
  EXPECT_GT(restarts, 0u);   // and a restart
}

// Three road kinds at 30, 60 and 120 Hz, nine runs in all.
INSTANTIATE_TEST_SUITE_P(
    Racer, WholeRun,
    testing::Values(RunCase{RoadKind::Spine, 30}, RunCase{RoadKind::Spine, 60},
                    RunCase{RoadKind::Spine, 120}, RunCase{RoadKind::Network, 30},
                    RunCase{RoadKind::Network, 60}, RunCase{RoadKind::Network, 120},
                    RunCase{RoadKind::Authored, 30}, RunCase{RoadKind::Authored, 60},
                    RunCase{RoadKind::Authored, 120}),
    run_name);

// Pins the racer's tuning table: four shift points, five gear accelerations, speeds, shift time
// and three nitro charges.
TEST(RacerTuning, IsTheRacerTable) {
  const auto t = racer::racer_tuning();
  EXPECT_EQ(t.shift_up_fractions, (std::array<double, 4>{0.26, 0.42, 0.6, 0.8}));
  EXPECT_EQ(t.gear_accel, (std::array<double, 5>{1.3, 1.05, 0.85, 0.68, 0.55}));
  EXPECT_EQ(t.accel, 18.8);
  EXPECT_EQ(t.top_speed, 60.0);
  EXPECT_EQ(t.nitro_top_speed, 100.0);
  EXPECT_EQ(t.shift_time, 0.15);
  EXPECT_EQ(t.nitro_charges, 3u);
}

}  // namespace racer_test
