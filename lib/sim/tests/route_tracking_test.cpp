// Route tracking on road graphs, seen through RacerSim::advance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>

#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"

namespace racer = skorv_racer_sim::racer;
namespace road = skorv_racer_sim::road;
namespace cop = skorv_racer_sim::cop;
using racer::RacerInput;
using racer::RacerSim;

namespace route_tracking_test {

constexpr double kPi = std::numbers::pi;
constexpr double kDt = 1.0 / 60.0;
const racer::GroundVehicleTuning kTuning{};

double lateral_of(double x, double z, const road::RoadPose& p) {
  return (x - p.x) * -std::sin(p.heading) + (z - p.y) * std::cos(p.heading);
}

// Puts the racer's car on the road at a cursor, facing along it, with the
// window rebuilt there and no cops to come.
void place(RacerSim& r, const road::RouteCursor& c, double lateral, double speed) {
  racer::NetworkState& n = *r.network;
  n.cursor = c;
  n.window = n.source.window_around(c);
  const road::RoadPose p = n.source.edge(c.edge, c.kind).point_at(c.distance);
  r.car.x = p.x - lateral * std::sin(p.heading);
  r.car.z = p.y + lateral * std::cos(p.heading);
  r.car.heading = kPi / 2.0 - p.heading;
  r.car.speed = speed;
  r.heat.spawn_timer = 1e9;
}

std::uint64_t first_secret_block() {
  for (std::uint64_t k = 3;; k += 3) {
    if (road::secret_edge(k)) return k;
  }
}

// Distance from a point to an edge's centre line, piece by piece: the foot on
// a straight piece, on an arc the nearest point of its circle within the
// piece (or an end).
double distance_to_edge(const road::RouteEdge& e, double x, double y) {
  double best = INFINITY;
  for (const road::EdgePiece& p : e.pieces) {
    auto at = [&](double s) {
      const road::RoadPose q = road::arc_step({p.x, p.y, p.heading}, p.curvature, s);
      return std::hypot(q.x - x, q.y - y);
    };
    double s;
    if (std::fabs(p.curvature) < 1e-12) {
      s = (x - p.x) * std::cos(p.heading) + (y - p.y) * std::sin(p.heading);
    } else {
      const double r = 1.0 / p.curvature;
      const double cx = p.x - r * std::sin(p.heading);
      const double cy = p.y + r * std::cos(p.heading);
      const double vx = (x - cx) / r;
      const double vy = (y - cy) / r;
      const double theta = std::atan2(vx, -vy);
      s = road::wrap_angle(theta - p.heading) / p.curvature;
    }
    best = std::fmin(best, at(std::fmin(std::fmax(s, 0.0), p.length)));
    best = std::fmin(best, std::fmin(at(0.0), at(p.length)));
  }
  return best;
}

// How far the car stands outside the paved road plus its shoulder of 3.5,
// measured against the true roads (MAIN and side roads) of the blocks around
// its cursor; 0 or less when it is inside.
double outside_rails(const RacerSim& r) {
  const std::uint64_t k = r.network->cursor.edge;
  double worst = INFINITY;
  // The road has no end wall at its start: behind the start line (the spine
  // starts at the origin along +x) the rails run on straight.
  if (r.car.x < 0.0) worst = std::fabs(r.car.z) - 11.0 - 3.5;
  for (std::uint64_t b = k > 3 ? k - 3 : 0; b <= k + 3; ++b) {
    const road::RouteEdge main = road::main_edge(b);
    worst = std::fmin(worst, distance_to_edge(main, r.car.x, r.car.z) - main.half_width - 3.5);
    if (const std::optional<road::RouteEdge> s = road::secret_edge(b)) {
      worst = std::fmin(worst, distance_to_edge(*s, r.car.x, r.car.z) - s->half_width - 3.5);
    }
  }
  return worst;
}

TEST(RouteTracking, BackingUpNeverMovesTheCursor) {
  RacerSim r = RacerSim::new_network(2);
  place(r, {200.0, 1, 0}, 0.0, 0.0);
  const road::RouteCursor start = r.network->cursor;
  for (int i = 0; i < 180; ++i) r.advance(kTuning, 0.0, RacerInput{.brake = true}, kDt);
  EXPECT_LT(r.car.speed, -10.0);
  EXPECT_EQ(r.network->cursor, start);
  EXPECT_EQ(r.network->route_distance, 0.0);
}

TEST(RouteTracking, AWrongWayCarIsReAnchoredAndLosesItsChain) {
  RacerSim r = RacerSim::new_network(2);
  place(r, {200.0, 1, 0}, 0.0, 5.0);
  r.car.heading += kPi;  // turned round, driving back down the road
  r.board.chain = 2;
  r.board.chain_timer = 3.0;
  r.advance(kTuning, 0.0, RacerInput{}, kDt);
  EXPECT_EQ(r.board.chain, 0u);
  EXPECT_EQ(r.board.chain_timer, 0.0);
  // The window of block 1 at 200 starts at -100: station 16, the nearest,
  // stands at 200.
  EXPECT_EQ(r.network->cursor, (road::RouteCursor{200.0, 1, 0}));
  EXPECT_EQ(r.network->route_distance, 0.0);
}

TEST(RouteTracking, ReAnchoringBeforeTheWindowsEdgeGoesBackABlock) {
  RacerSim r = RacerSim::new_network(2);
  place(r, {10.0, 2, 0}, 0.0, 5.0);
  // The window starts at -290; station 15 stands at -8.75, 441.25 into block
  // 1. Put the wrong-way car there.
  const road::RoadPose p = road::spine_point(900.0 - 8.75);
  r.car.x = p.x;
  r.car.z = p.y;
  r.car.heading = kPi / 2.0 - p.heading + kPi;
  r.advance(kTuning, 0.0, RacerInput{}, kDt);
  EXPECT_EQ(r.network->cursor, (road::RouteCursor{441.25, 1, 0}));
}

TEST(RouteTracking, RampsLaunchAGroundedCarOnTheirDeck) {
  // A MAIN edge with a ramp at density 1.
  std::uint64_t k = 0;
  while (road::edge_ramps(road::main_edge(k), 1.0).empty()) ++k;
  const road::RampSpec ramp = road::edge_ramps(road::main_edge(k), 1.0).front();
  const double lip = ramp.start + ramp.deck_length;
  struct Case {
    double lateral;
    bool airborne;
    bool launches;
  };
  const Case cases[] = {
      {0.0, false, true},
      {3.9, false, true},   // the deck is 8 wide
      {4.1, false, false},  // beside it
      {0.0, true, false},   // already flying
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lateral << " " << c.airborne);
    RacerSim r = RacerSim::new_network_spec(2, 1.0);
    place(r, {lip - 0.3, k, 0}, c.lateral, 40.0);
    if (c.airborne) {
      r.car.grounded = false;
      r.car.y = 5.0;
      r.car.vy = 1.0;
    }
    const racer::StepReport rep = r.advance(kTuning, 0.0, RacerInput{.throttle = true}, kDt);
    EXPECT_GT(r.network->cursor.distance, lip);
    if (c.launches) {
      EXPECT_FALSE(r.car.grounded);
      EXPECT_EQ(r.car.vy, 0.35 * r.car.speed);
      EXPECT_TRUE(rep.airborne);
      EXPECT_GT(rep.points, 0u);  // air time pays from this very step
    } else if (!c.airborne) {
      EXPECT_TRUE(r.car.grounded);
      EXPECT_EQ(r.car.vy, 0.0);
    } else {
      EXPECT_LT(r.car.vy, 1.0);  // falling as before, not launched again
    }
  }
}

TEST(RouteTracking, AForkIsDecidedWithinItsFirst150Units) {
  const std::uint64_t k = first_secret_block();
  const road::RouteEdge secret = *road::secret_edge(k);
  const road::RouteEdge main = road::main_edge(k);
  for (double d : {100.0, 149.0, 150.5, 200.0}) {
    SCOPED_TRACE(d);
    RacerSim r = RacerSim::new_network(2);
    place(r, {d, k, 0}, 0.0, 1.0);
    // Put the car on the side road at the same distance, facing along it.
    const road::RoadPose p = secret.point_at(d);
    const double apart = std::fabs(lateral_of(p.x, p.y, main.point_at(d)));
    ASSERT_GT(apart, 1.0);
    r.car.x = p.x;
    r.car.z = p.y;
    r.car.heading = kPi / 2.0 - p.heading;
    r.advance(kTuning, 0.0, RacerInput{}, kDt);
    const road::RouteCursor c = r.network->cursor;
    EXPECT_EQ(c.edge, k);
    EXPECT_EQ(c.kind, d < 150.0 ? 1 : 0);
  }
}

TEST(RouteTracking, AnAuthoredCursorFollowsATurnOntoTheReverseTwin) {
  const auto city = road::AuthoredMapRef::graph();
  RacerSim r = RacerSim::new_authored(3, city);
  const std::uint64_t e = r.network->cursor.edge;
  const double length = city->edges[e].length;
  place(r, {length / 2.0, e, 0}, 0.0, 2.0);
  // Turned round on the same road: the cursor moves to the reverse edge.
  r.car.heading += kPi;
  r.advance(kTuning, 0.0, RacerInput{}, kDt);
  EXPECT_EQ(r.network->cursor.edge, e ^ 1);
  EXPECT_NEAR(r.network->cursor.distance, length / 2.0, 0.1);
  // Straight on along the road: the cursor keeps its edge.
  RacerSim s = RacerSim::new_authored(3, city);
  place(s, {length / 2.0, e, 0}, 2.0, 2.0);
  s.advance(kTuning, 0.0, RacerInput{}, kDt);
  EXPECT_EQ(s.network->cursor.edge, e);
}

TEST(RouteTracking, TheRoadsEdgeHoldsTheCarAndBleedsItsSpeed) {
  // The speed loss is speed x min(1.2 dt, 0.5): 2% per step at 60 steps per
  // second, never more than half.
  for (double dt : {1.0 / 60.0, 0.25, 1.0}) {
    for (double side : {1.0, -1.0}) {
      SCOPED_TRACE(testing::Message() << dt << " " << side);
      RacerSim r = RacerSim::new_network(2);
      place(r, {200.0, 1, 0}, 20.0 * side, 10.0);
      RacerSim free = r;
      free.network.reset();  // the same car step with no wall
      free.advance(kTuning, 0.0, RacerInput{.throttle = true}, dt);
      r.advance(kTuning, 0.0, RacerInput{.throttle = true}, dt);
      const road::GraphWindow& w = r.network->window;
      const road::RouteStation& st = w.stations[w.nearest_station(r.car.x, r.car.z)];
      EXPECT_NEAR(lateral_of(r.car.x, r.car.z, {st.x, st.y, st.heading}), side * 14.5, 1e-9);
      const double v = free.car.speed;
      EXPECT_EQ(r.car.speed, v - v * std::fmin(1.2 * dt, 0.5));
    }
  }
}

TEST(RouteTracking, CopsAreHeldOnlyNearTheWindow) {
  RacerSim r = RacerSim::new_network(2);
  place(r, {200.0, 1, 0}, 0.0, 0.0);
  r.car.speed = 1.0;
  const road::GraphWindow w = r.network->window;
  // One cop off the road beside station 40, one far off the end of the
  // window, both standing still.
  const road::RouteStation& st = w.stations[40];
  const road::RouteStation& last = w.stations.back();
  cop::CopState near;
  near.car.x = st.x - 25.0 * std::sin(st.heading);
  near.car.z = st.y + 25.0 * std::cos(st.heading);
  near.car.heading = kPi / 2.0 - st.heading;
  near.car.nitro_charges = 2;
  near.waiting = true;  // parked out of reach: it will not drive
  cop::CopState far = near;
  far.car.x = last.x + 200.0 * std::cos(last.heading) - 25.0 * std::sin(last.heading);
  far.car.z = last.y + 200.0 * std::sin(last.heading) + 25.0 * std::cos(last.heading);
  r.heat.cops = {near, far};
  r.cop_tracks.resize(2);
  r.advance(kTuning, 0.0, RacerInput{}, kDt);
  const cop::CarState& held = r.heat.cops[0].car;
  const road::RouteStation& at = w.stations[w.nearest_station(held.x, held.z)];
  EXPECT_NEAR(lateral_of(held.x, held.z, {at.x, at.y, at.heading}), 14.5, 1e-9);
  EXPECT_EQ(r.heat.cops[1].car.x, far.car.x);
  EXPECT_EQ(r.heat.cops[1].car.z, far.car.z);
}

TEST(RouteTracking, HeldSteeringWithThrottleAndNitroNeverLeavesTheRails) {
  // From the start of the road, at a fork with a side road and on open road
  // further on, circling left and right.
  const std::uint64_t starts[] = {0, first_secret_block(), 13, 40};
  for (std::uint64_t block : starts) {
    for (bool left : {true, false}) {
      SCOPED_TRACE(testing::Message() << "block " << block << (left ? " left" : " right"));
      RacerSim r = RacerSim::new_network_spec(61474, 0.6);
      place(r, {0.0, block, 0}, 0.0, 0.0);
      double worst = -INFINITY;
      std::uint64_t wrong_way_steps = 0;
      for (int i = 0; i < 3000; ++i) {
        r.heat.cops.clear();  // no cops take part
        r.cop_tracks.clear();
        r.heat.spawn_timer = 1e9;
        RacerInput in{.throttle = true, .left = left, .right = !left, .nitro = i % 200 == 0};
        // Now and then back up with the wheel still turned.
        if (i % 1000 >= 900) in = RacerInput{.brake = true, .left = left, .right = !left};
        r.advance(kTuning, 0.0, in, kDt);
        worst = std::fmax(worst, outside_rails(r));
        const racer::NetworkState& n = *r.network;
        const road::RoadPose p =
            n.source.edge(n.cursor.edge, n.cursor.kind).point_at(n.cursor.distance);
        wrong_way_steps += std::sin(r.car.heading) * std::cos(p.heading) +
                               std::cos(r.car.heading) * std::sin(p.heading) <
                           0.0;
      }
      // The wall is the tangent at the nearest station, up to 9.4 along the
      // road from the car, so on a bend the car may stand a hair beyond the
      // true curve (0.17 at the spine's tightest bend).
      EXPECT_LT(worst, 0.5);
      EXPECT_GT(wrong_way_steps, 100u);  // it really did go round in circles
    }
  }
}

}  // namespace route_tracking_test
