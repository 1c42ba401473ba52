// The road's edge as the car meets it: the simulation holds a car's middle
// at the edge, and the drawn rail stands where the side of the widest car
// held there touches its inner face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>

#include "route/route_quads.h"
#include "scene/tests/drawn_corners.h"
#include "scene/tests/racer_run.h"
#include "sim/authored_graph.h"
#include "sim/racer.h"

namespace road_edge_test {

namespace road = skorv_racer_sim::road;
namespace racer = skorv_racer_sim::racer;
using playtest::RoadQuad;

// How far a point stands inside a rail quad's inner face (positive on the
// road's side), and how far from the quad along the rail: 0 when the point
// lies beside it.
struct Beside {
  double inside = 0.0;
  double off_end = 0.0;
};

Beside beside_quad(const RoadQuad& q, double x, double z) {
  // Corners 0 and 1 across the rail at its near end, 3 and 2 at its far end,
  // 1 and 2 on one side. The inner face is the long side nearer the middle
  // of the road; it is the side the point stands on when it is on the road.
  const auto& c = q.corners;
  const double ax = (c[0][0] + c[1][0]) / 2.0, az = (c[0][2] + c[1][2]) / 2.0;
  const double bx = (c[3][0] + c[2][0]) / 2.0, bz = (c[3][2] + c[2][2]) / 2.0;
  const double len = std::hypot(bx - ax, bz - az);
  if (!(len > 1e-6)) return {std::numeric_limits<double>::infinity(), 1e9};
  const double ux = (bx - ax) / len, uz = (bz - az) / len;
  const double along = (x - ax) * ux + (z - az) * uz;
  const double off_end = std::max({0.0, -along, along - len});
  // Across: signed from the rail's centre line, toward the point's side.
  const double across = (x - ax) * -uz + (z - az) * ux;
  const double half = std::hypot(c[1][0] - c[0][0], c[1][2] - c[0][2]) / 2.0;
  return {std::fabs(across) - half, off_end};
}

// The car's middle from the nearest drawn rail's inner face, among the rails
// beside it (none sunk for a ramp or a crossing): nothing when no rail is
// drawn beside the car.
std::optional<double> from_inner_face(const racer::RacerSim& r, const road::MapSpec& map) {
  const playtest::RouteQuads quads = playtest::racer_scene_route_quads(r, &map, 0.0);
  std::optional<double> best;
  for (const RoadQuad& q : quads.rails) {
    if (q.corners[0][1] < 0.0f) continue;  // sunk out of sight
    const Beside b = beside_quad(q, r.car.x, r.car.z);
    if (b.off_end > 0.5) continue;
    if (!best || b.inside < *best) best = b.inside;
  }
  return best;
}

// The nearest distance from a point to the drawn road's centre line.
double off_centre(const road::AuthoredGraph& g, double x, double z) {
  const road::EdgeFoot f = g.nearest_edge_foot(x, z);
  return std::hypot(x - f.x, z - f.y);
}

// The wheel that drives the car toward one side at about 0.5 rad, then holds
// it against the edge.
racer::RacerInput into_edge(const racer::RacerSim& r, double side) {
  const auto [heading, lateral] = scene_test::road_here(r);
  (void)lateral;
  const double wanted = std::numbers::pi / 2.0 - (heading + 0.5 * side);
  const double err = std::remainder(wanted - r.car.heading, 2.0 * std::numbers::pi);
  racer::RacerInput in{.throttle = true};
  in.left = err > 0.02;
  in.right = err < -0.02;
  return in;
}

// The road's edge is the simulation's, the rail the scene's: on every preset
// map (and SKORV CITY, the last) a car steered into either edge and held
// there for fifteen seconds keeps its middle at least the widest car's half
// width inside the nearest drawn rail's inner face, and comes to it. The
// edge holds the middle at the tangent of the nearest station and the rail
// is drawn along chords between stations, stood out on a bend by as far as
// the chord would drift inside that tangent, so the side reaches into the
// rail by at most `bend` (a few hundredths). A map without rails draws none
// and holds the car nowhere.
TEST(RoadEdge, ACarSteeredIntoTheEdgeStopsWithItsSideAtTheRail) {
  const double wide = playtest::WALL_CAR_HALF_WIDTH;
  const struct {
    std::size_t map;
    bool rails;
    double bend;
  } cases[] = {{0, false, 0.0}, {1, true, 0.03}, {2, true, 0.03}, {3, true, 0.02}};
  ASSERT_EQ(std::size(cases), road::map_presets().size());
  ASSERT_EQ(road::map_presets()[3].first, "SKORV CITY");
  for (const auto& c : cases) {
    const road::MapSpec map = scene_test::preset_map(c.map);
    EXPECT_EQ(playtest::route_rail_height(&map).has_value(), c.rails);
    for (double side : {1.0, -1.0}) {
      SCOPED_TRACE(testing::Message() << road::map_presets()[c.map].first << " side " << side);
      racer::RacerSim r = racer::RacerSim::new_map(61474, map);
      double nearest = std::numeric_limits<double>::infinity();
      double widest = 0.0;
      std::size_t beside = 0;
      for (int tick = 0; tick < 900; ++tick) {
        r.heat.cops.clear();
        r.cop_tracks.clear();
        r.heat.spawn_timer = 1e9;
        r.advance({}, 0.0, into_edge(r, side), scene_test::kTick);
        widest = std::max(widest, std::fabs(scene_test::road_here(r).second));
        if (const std::optional<double> d = from_inner_face(r, map)) {
          nearest = std::min(nearest, *d);
          beside += *d < wide + 0.5;
        }
      }
      if (!c.rails) {
        EXPECT_EQ(nearest, std::numeric_limits<double>::infinity());
        EXPECT_GT(widest, 30.0);  // nothing held it
        continue;
      }
      EXPECT_GE(nearest, wide - c.bend);
      EXPECT_LT(nearest, wide + 0.02);
      EXPECT_GT(beside, 500u);  // it rode the rail most of the way
    }
  }
}

// Weaving with the throttle held on SKORV CITY, the way a player found the
// car held on bare ground: each tick the road's edge holds the car (its
// middle at the half width plus the shoulder), a rail stands beside it with
// its inner face at the widest car's side, crossings included.
TEST(RoadEdge, WhereverSkorvCityHoldsTheCarARailStandsBesideIt) {
  const road::MapSpec map = scene_test::preset_map(3);
  racer::RacerSim r = racer::RacerSim::new_map(61474, map);
  const double wide = playtest::WALL_CAR_HALF_WIDTH;
  std::size_t held = 0;
  for (int tick = 0; tick < 60 * 120; ++tick) {
    r.heat.cops.clear();
    r.cop_tracks.clear();
    r.heat.spawn_timer = 1e9;
    racer::RacerInput in{.throttle = true};
    in.right = (tick / 90) % 4 == 0;
    in.left = (tick / 90) % 4 == 2;
    r.advance({}, 0.0, in, scene_test::kTick);
    // Held beside a piece or round a corner's point alike.
    const road::AuthoredGraph& g = *r.network->source.authored_graph();
    if (!(off_centre(g, r.car.x, r.car.z) >= 11.0 + road::WINDOW_SHOULDER - 1e-6)) continue;
    ++held;
    const std::optional<double> d = from_inner_face(r, map);
    ASSERT_TRUE(d.has_value()) << "tick " << tick << " at " << r.car.x << ", " << r.car.z;
    EXPECT_NEAR(*d, wide, 0.05) << "tick " << tick << " at " << r.car.x << ", " << r.car.z;
  }
  EXPECT_GT(held, 60u * 60u);  // held at the edge for most of the two minutes
}

// At a drawn bend of either hand, a car driven at full speed straight on
// past the corner on the bend's outside is held where the rail round the
// corner stands: never inside the rail, its side at the rail's face while the
// corner holds it, and never off the road. (The cops are held by the same
// rule; the simulation's tests hold one there.)
TEST(RoadEdge, AtADrawnBendTheOutsideHoldsTheCarAtItsRail) {
  const double wide = playtest::WALL_CAR_HALF_WIDTH;
  const double limit = 11.0 + road::WINDOW_SHOULDER;
  const road::MapSpec map = scene_test::preset_map(3);
  const struct {
    const char* what;
    double degrees;
  } bends[] = {{"30", 30.0}, {"60", 60.0}, {"90", 90.0}, {"120", 120.0}, {"hairpin", 170.0}};
  for (const auto& b : bends) {
    for (double hand : {1.0, -1.0}) {
      SCOPED_TRACE(testing::Message() << b.what << " hand " << hand);
      const double turn = hand * b.degrees * std::numbers::pi / 180.0;
      const auto g = drawn_corners::bend(turn);
      ASSERT_TRUE(g);
      const road::EdgePiece& out = g->edges[0].pieces[1];
      racer::RacerSim r = drawn_corners::before_the_corner(g);
      std::size_t held = 0;
      double nearest = std::numeric_limits<double>::infinity();
      for (int tick = 0; tick < 240; ++tick) {
        r.advance({}, 0.0, racer::RacerInput{.throttle = true}, scene_test::kTick);
        const skorv3d_gameplay::car::CarState& now = r.car;
        // Never off the road.
        ASSERT_LE(off_centre(*g, now.x, now.z), limit + 1e-6) << "tick " << tick;
        const bool outside = drawn_corners::outside_the_corner(*g, now.x, now.z);
        const std::optional<double> face = from_inner_face(r, map);
        if (face) nearest = std::min(nearest, *face);
        if (outside && std::hypot(now.x - out.x, now.z - out.y) > limit - 1e-6) {
          ++held;
          ASSERT_TRUE(face.has_value()) << "tick " << tick;
          EXPECT_NEAR(*face, wide, 0.15) << "tick " << tick;
        }
      }
      EXPECT_GT(held, 0u) << "the corner held it";
      EXPECT_GE(nearest, wide - 0.02);
    }
  }
}

}  // namespace road_edge_test
