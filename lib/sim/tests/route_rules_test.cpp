// The route-tracking rules one at a time, each in a fixture where it alone
// decides: the one-unit margin that takes a car onto a side road, the wall
// that lets it drive either carriageway where the roads part, a drawn map's
// cursor changing edge at a junction, the wrong-way re-anchor, the window
// refresh on an edge change and the wall that holds the cops; and, through
// the whole step, a reversing car held by the walls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>

#include "sim/authored_graph.h"
#include "sim/racer.h"
#include "sim/racer_phases.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"

namespace route_rules_test {

namespace road = skorv_racer_sim::road;
namespace cop = skorv_racer_sim::cop;
namespace racer = skorv_racer_sim::racer;
namespace phases = skorv_racer_sim::racer::phases;
using racer::RacerSim;

constexpr double kPi = std::numbers::pi;
constexpr double kDt = 1.0 / 60.0;

std::uint64_t first_secret_block() {
  for (std::uint64_t k = 3;; k += 3) {
    if (road::secret_edge(k)) return k;
  }
}

road::RoadPose pose_on(const RacerSim& r, road::RouteCursor c) {
  return r.network->source.edge(c.edge, c.kind).point_at(c.distance);
}

double lateral_of(double x, double z, const road::RoadPose& p) {
  return (x - p.x) * -std::sin(p.heading) + (z - p.y) * std::cos(p.heading);
}

// The racer with its cursor and window at c, its car at (x, z) facing
// `heading` (a road heading), no cops to come.
void put(RacerSim& r, road::RouteCursor c, double x, double z, double road_heading) {
  racer::NetworkState& n = *r.network;
  n.cursor = c;
  n.window = n.source.window_around(c);
  n.route_distance = 0.0;
  n.window_refreshed_at = 0.0;
  r.car.x = x;
  r.car.z = z;
  r.car.heading = kPi / 2.0 - road_heading;
  r.car.speed = 20.0;
  r.heat.spawn_timer = 1e9;
}

TEST(ForkRule, ACarChangesBranchOnlyWhenMoreThanOneUnitNearerTheOther) {
  const std::uint64_t k = first_secret_block();
  const road::RouteEdge side = *road::secret_edge(k);
  const road::RouteEdge main = road::main_edge(k);
  const struct {
    const char* what;
    double d;
    double extra;  // how much nearer the side road than the margin asks
    bool switches;
  } cases[] = {
      {"well past the margin", 100.0, 0.6, true},
      {"nearer, but within the margin", 100.0, -0.6, false},
      {"past the margin, but 150 into the block", 150.0, 3.0, false},
  };
  for (const auto& c : cases) {
    RacerSim r = RacerSim::new_network_spec(7, 0.0);
    const road::RoadPose m = main.point_at(c.d);
    const road::RoadPose s = side.point_at(c.d);
    const double gap = std::hypot(s.x - m.x, s.y - m.y);
    ASSERT_GT(gap, 4.0) << c.what;
    // On the line between the two centre lines: a from MAIN, b = gap - a from
    // the side road, and b + 1 < a when a > (gap + 1) / 2.
    const double a = (gap + 1.0) / 2.0 + c.extra / 2.0;
    const double u = a / gap;
    put(r, {c.d, k, 0}, m.x + (s.x - m.x) * u, m.y + (s.y - m.y) * u, m.heading);
    phases::track_route(r, 0.0, 0.0, kDt);
    EXPECT_EQ(r.network->cursor.kind, c.switches ? 1 : 0) << c.what;
    EXPECT_EQ(r.network->cursor.edge, k) << c.what;
  }
}

// Past the point where the side road has left MAIN's band, a car on the side
// road's centre line is free, whether its cursor is still on MAIN (the fork
// rule takes it onto the side road in the same step) or already there; one
// as far out on the other side of MAIN is held at MAIN's wall.
TEST(ForkRule, WhereTheRoadsPartTheCarKeepsTheSideItChose) {
  const std::uint64_t k = first_secret_block();
  const road::RouteEdge side = *road::secret_edge(k);
  const road::RouteEdge main = road::main_edge(k);
  const double d = 145.0;
  const road::RoadPose m = main.point_at(d);
  const road::RoadPose s = side.point_at(d);
  const double sign = lateral_of(s.x, s.y, m) > 0.0 ? 1.0 : -1.0;
  ASSERT_GT(std::fabs(lateral_of(s.x, s.y, m)), 11.0 + 3.5 + 1.0)
      << "the side road has left MAIN's band";
  RacerSim r = RacerSim::new_network_spec(7, 0.0);
  put(r, {d, k, 1}, s.x, s.y, s.heading);
  phases::track_route(r, 0.0, 0.0, kDt);
  EXPECT_EQ(r.network->cursor.kind, 1);
  EXPECT_NEAR(r.car.x, s.x, 1e-9);
  EXPECT_NEAR(r.car.z, s.y, 1e-9);
  EXPECT_EQ(r.car.speed, 20.0);

  RacerSim chose = RacerSim::new_network_spec(7, 0.0);
  put(chose, {d, k, 0}, s.x, s.y, s.heading);
  phases::track_route(chose, 0.0, 0.0, kDt);
  EXPECT_EQ(chose.network->cursor.kind, 1) << "the fork rule took it onto the side road";

  RacerSim away = RacerSim::new_network_spec(7, 0.0);
  put(away, {d, k, 0}, m.x + sign * 20.0 * std::sin(m.heading),
      m.y - sign * 20.0 * std::cos(m.heading), m.heading);
  phases::track_route(away, 0.0, 0.0, kDt);
  EXPECT_EQ(away.network->cursor.kind, 0);
  EXPECT_NEAR(std::fabs(lateral_of(away.car.x, away.car.z, m)), 14.5, 0.05);
  EXPECT_NEAR(away.car.speed, 20.0 - 20.0 * 1.2 * kDt, 1e-9);
}

// A loop of two roads: road 0 runs along y = 0 from (0, 0) to (300, 0) (edges
// 0 and 1), road 1 back round through (300, 100) and (0, 100) (edges 2 and 3).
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

TEST(DrawnRoute, TheCursorChangesEdgeOnlyWhenTheCarIsClearlyOnAnother) {
  const auto g = loop();
  ASSERT_EQ(g->edges.size(), 4u);
  const struct {
    const char* what;
    double cursor_at;  // along edge 0
    double x, z;       // the car, heading up road 1
    std::optional<road::RouteCursor> moved_to;
  } cases[] = {
      {"round the corner, 10 up road 1", 295.0, 300.0, 10.0, road::RouteCursor{10.0, 2, 0}},
      {"at the corner, within a unit of the cursor", 299.5, 300.2, 0.5, std::nullopt},
  };
  for (const auto& c : cases) {
    RacerSim r = RacerSim::new_authored(5, g);
    put(r, {c.cursor_at, 0, 0}, c.x, c.z, kPi / 2.0);
    const road::EdgePosition near = g->nearest_edge_position(c.x, c.z);
    ASSERT_EQ(near.edge, 2u) << c.what << ": the car is nearest road 1";
    phases::track_route(r, 0.0, 0.0, kDt);
    const road::RouteCursor want = c.moved_to.value_or(road::RouteCursor{c.cursor_at, 0, 0});
    EXPECT_EQ(r.network->cursor.edge, want.edge) << c.what;
    EXPECT_NEAR(r.network->cursor.distance, want.distance, 1e-6) << c.what;
    // A change of edge rebuilds the window there at once, whatever the
    // distance driven since the last one.
    EXPECT_EQ(r.network->window.cursor, r.network->cursor) << c.what;
    EXPECT_EQ(r.network->window.cursor.edge, want.edge) << c.what;
  }
}

// A car turned round is taken onto the reverse twin of its road and so is
// never the wrong way for long; at a corner, though, a car that points back
// against its road while it stands nearer the next one (within a unit of its
// own point) keeps its edge, and the wrong-way rule re-anchors its cursor on
// the window station nearest to it and breaks its chain.
TEST(DrawnRoute, AWrongWayCarIsReAnchoredOnItsNearestStation) {
  const auto g = loop();
  RacerSim r = RacerSim::new_authored(5, g);
  put(r, {299.5, 0, 0}, 300.2, 0.5, std::atan2(-1.0, -0.1));
  // The window was last built 9.5 back, so its stations stand at 290 and
  // 308.75 (round the corner) rather than on the cursor.
  r.network->window = r.network->source.window_around({290.0, 0, 0});
  r.board.chain = 2;
  r.board.chain_timer = 1.5;
  const road::GraphWindow w = r.network->window;
  const std::size_t i = w.nearest_station(300.2, 0.5);
  const road::RouteCursor want =
      r.network->source.advance(w.cursor, w.station_distance(i) - w.cursor.distance);
  ASSERT_NE(want, r.network->cursor) << "the nearest station is not the cursor's own point";
  phases::track_route(r, 0.0, 0.0, kDt);
  EXPECT_EQ(r.network->cursor, want);
  EXPECT_EQ(r.board.chain, 0u);
  EXPECT_EQ(r.board.chain_timer, 0.0);

  // Pointing along its road, the same car keeps its cursor and its chain.
  RacerSim along = RacerSim::new_authored(5, g);
  put(along, {299.5, 0, 0}, 300.2, 0.5, std::atan2(-1.0, 0.1));
  along.network->window = along.network->source.window_around({290.0, 0, 0});
  along.board.chain = 2;
  along.board.chain_timer = 1.5;
  phases::track_route(along, 0.0, 0.0, kDt);
  EXPECT_EQ(along.network->cursor, (road::RouteCursor{299.5, 0, 0}));
  EXPECT_EQ(along.board.chain, 2u);
}

TEST(DrawnRoute, CopsOffTheRoadAreHeldAtItsEdge) {
  const auto g = loop();
  RacerSim r = RacerSim::new_authored(5, g);
  put(r, {150.0, 0, 0}, 150.0, 0.0, 0.0);
  cop::CopState c = cop::place_waiting({0, 0, 0, 0, 0}, 0, 0.0);
  c.waiting = false;
  c.car.x = 100.0;
  c.car.z = -30.0;  // 30 off road 0's centre line, outside its 11 + 3.5
  c.car.speed = 30.0;
  cop::CopState inside = c;
  inside.car.z = -14.0;
  r.heat.cops = {c, inside};
  r.cop_tracks.resize(2);
  phases::track_route(r, 0.0, 0.0, kDt);
  EXPECT_NEAR(r.heat.cops[0].car.z, -14.5, 1e-9);
  EXPECT_NEAR(r.heat.cops[0].car.x, 100.0, 1e-9);
  EXPECT_NEAR(r.heat.cops[0].car.speed, 30.0 - 30.0 * 1.2 * kDt, 1e-9);
  EXPECT_EQ(r.heat.cops[1].car.z, -14.0);
  EXPECT_EQ(r.heat.cops[1].car.speed, 30.0);
}

double outside_main_band(const RacerSim& r) {
  double best = INFINITY;
  const std::uint64_t k = r.network->cursor.edge;
  for (std::uint64_t b = k > 2 ? k - 2 : 0; b <= k + 2; ++b) {
    const road::RouteEdge e = road::main_edge(b);
    for (double s = 0.0; s <= e.length; s += 1.0) {
      const road::RoadPose p = e.point_at(s);
      best = std::fmin(best, std::hypot(r.car.x - p.x, r.car.z - p.y) - 11.0 - 3.5);
    }
  }
  return best;
}

// Backing up earns nothing and moves no cursor, but a car that moved is still
// held by the walls: reversing with the wheel held round for ten seconds
// never takes it off the road.
TEST(ReversingCar, KeepsItsWallsWithTheWheelHeldRound) {
  for (const bool left : {true, false}) {
    RacerSim r = RacerSim::new_network_spec(61474, 0.0);
    const road::RouteCursor at{200.0, 13, 0};
    const road::RoadPose p = pose_on(r, at);
    put(r, at, p.x, p.y, p.heading);
    r.car.speed = 0.0;
    double worst = -INFINITY;
    double backed = 0.0;
    for (int i = 0; i < 600; ++i) {
      r.heat.cops.clear();
      r.cop_tracks.clear();
      const double x = r.car.x, z = r.car.z;
      r.advance({}, 0.0, racer::RacerInput{.brake = true, .left = left, .right = !left}, kDt);
      backed += std::hypot(r.car.x - x, r.car.z - z);
      worst = std::fmax(worst, outside_main_band(r));
    }
    EXPECT_GT(backed, 100.0) << "it really backed up";
    EXPECT_LT(worst, 0.5) << (left ? "left" : "right");
  }
}

// A drawing of these road paths, one drawing unit to a world unit, compiled.
std::shared_ptr<const road::AuthoredGraph> drawn(const std::string& paths) {
  const std::string text =
      std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-1000 -1000 2000 2000">)") +
      "\n<line id=\"scale:100\" x1=\"0\" y1=\"990\" x2=\"100\" y2=\"990\" stroke-width=\"2\"/>\n" +
      paths + "\n</svg>\n";
  auto g = road::AuthoredGraph::from_svg(text);
  EXPECT_TRUE(g.ok()) << g.error();
  return std::make_shared<const road::AuthoredGraph>(std::move(g).value());
}

// A drawn road turning by `turn` at (0, 0): in from (-600, 0), out at the
// turned heading, closed back to the start, 22 wide.
std::shared_ptr<const road::AuthoredGraph> bend(double turn) {
  char d[160];
  std::snprintf(d, sizeof d, "M -600,0 L 0,0 L %.6f,%.6f L -600,0", 600.0 * std::cos(turn),
                600.0 * std::sin(turn));
  return drawn(R"(<path class="ring" stroke-width="22" d=")" + std::string(d) + "\"/>");
}

// How a drawing can reach a bend's corner at (0, 0): as one path through it,
// or as two paths that both leave it, both arrive at it, or one of each.
// Past the corner a car lies beyond one piece's end or before another's
// start, so only every way together needs both halves of the past-an-end
// rule.
enum class CornerDrawn { OnePath, BothLeaving, BothArriving, OneOfEach };

// The bend of `turn` at (0, 0), in from (-600, 0), out towards the turned
// heading, closed back to the start by a third road, 22 wide, drawn `how`.
std::shared_ptr<const road::AuthoredGraph> bend_drawn(double turn, CornerDrawn how) {
  if (how == CornerDrawn::OnePath) return bend(turn);
  const double bx = 600.0 * std::cos(turn), bz = 600.0 * std::sin(turn);
  const bool first_arrives = how != CornerDrawn::BothLeaving;  // from (-600, 0)
  const bool second_arrives = how == CornerDrawn::BothArriving;
  char a[80], b[80], close[80];
  if (first_arrives) {
    std::snprintf(a, sizeof a, "M -600,0 L 0,0");
  } else {
    std::snprintf(a, sizeof a, "M 0,0 L -600,0");
  }
  if (second_arrives) {
    std::snprintf(b, sizeof b, "M %.6f,%.6f L 0,0", bx, bz);
  } else {
    std::snprintf(b, sizeof b, "M 0,0 L %.6f,%.6f", bx, bz);
  }
  std::snprintf(close, sizeof close, "M %.6f,%.6f L -600,0", bx, bz);
  std::string paths;
  for (const char* d : {a, b, close}) {
    paths += R"(<path class="ring" stroke-width="22" d=")" + std::string(d) + "\"/>\n";
  }
  return drawn(paths);
}

// Past the corner of a drawn bend, on its outside, every piece meeting there
// ends (or starts) at the corner: the car and a cop there are held by their
// distance from it, back onto the circle of the half width plus the
// shoulder, along the line to the corner, and slowed as at any edge; inside
// that circle nothing moves them. On the old rule the nearest piece's
// sideways offset (about 0 there) let them run on.
TEST(DrawnRoute, OutsideABendTheCornerHoldsTheCarAndTheCops) {
  const double limit = 11.0 + road::WINDOW_SHOULDER;
  for (CornerDrawn how : {CornerDrawn::OnePath, CornerDrawn::BothLeaving, CornerDrawn::BothArriving,
                          CornerDrawn::OneOfEach}) {
    for (double degrees : {30.0, 60.0, 90.0, 120.0, 170.0}) {
      for (double hand : {1.0, -1.0}) {
        const double turn = hand * degrees * kPi / 180.0;
        const auto g = bend_drawn(turn, how);
        // The middle of the outside: opposite the sum of the two arms'
        // directions from the corner (back to (-600, 0), and on at `turn`).
        const double a = std::atan2(-std::sin(turn), 1.0 - std::cos(turn));
        for (double far : {30.0, 14.0}) {
          SCOPED_TRACE(testing::Message() << "drawn " << static_cast<int>(how) << ", " << degrees
                                          << " hand " << hand << " at " << far);
          const double x = far * std::cos(a), z = far * std::sin(a);
          const road::EdgeFoot foot = g->nearest_edge_foot(x, z);
          ASSERT_TRUE(foot.past_end);
          RacerSim r = RacerSim::new_authored(5, g);
          put(r, {foot.at.distance, foot.at.edge, 0}, x, z, 0.0);
          r.car.speed = 20.0;
          cop::CopState c = cop::place_waiting({0, 0, 0, 0, 0}, 0, 0.0);
          c.waiting = false;
          c.car.x = x;
          c.car.z = z;
          c.car.speed = 30.0;
          r.heat.cops = {c};
          r.cop_tracks.resize(1);
          phases::track_route(r, 0.0, 0.0, kDt);
          const double held = std::min(far, limit);
          for (const auto& [what, car, speed] :
               {std::tuple{"car", r.car, 20.0}, std::tuple{"cop", r.heat.cops[0].car, 30.0}}) {
            EXPECT_NEAR(std::hypot(car.x, car.z), held, 1e-9) << what;
            EXPECT_NEAR(std::atan2(car.z, car.x), a, 1e-9) << what;
            EXPECT_EQ(car.speed, far > limit ? speed - speed * 1.2 * kDt : speed) << what;
          }
        }
      }
    }
  }
}

// A road 22 wide running along x through (0, 0), where a road 17 wide leaves
// it towards z = hand * 600; the two are closed into a loop by the far sides.
std::shared_ptr<const road::AuthoredGraph> narrow_road_leaving(double hand) {
  char d[400];
  std::snprintf(d, sizeof d,
                R"(<path class="ring" stroke-width="22" d="M -600,0 L 0,0"/>
<path class="ring" stroke-width="22" d="M 0,0 L 600,0 L 600,%.1f L 0,%.1f"/>
<path class="street" stroke-width="17" d="M 0,0 L 0,%.1f"/>
<path class="ring" stroke-width="22" d="M 0,%.1f L -600,%.1f L -600,0"/>)",
                hand * 600.0, hand * 600.0, hand * 600.0, hand * 600.0, hand * 600.0);
  return drawn(d);
}

// How far the point lies outside every drawn road's band (negative inside).
double outside_drawn_bands(const road::AuthoredGraph& g, double x, double z) {
  double best = INFINITY;
  for (std::uint64_t e = 0; e < g.edges.size(); e += 2) {
    for (const road::EdgePiece& p : g.edges[e].pieces) {
      const double c = std::cos(p.heading), s = std::sin(p.heading);
      const double u = std::fmin(std::fmax((x - p.x) * c + (z - p.y) * s, 0.0), p.length);
      best = std::fmin(best, std::hypot(x - p.x - u * c, z - p.y - u * s) -
                                 (g.edges[e].half_width + road::WINDOW_SHOULDER));
    }
  }
  return best;
}

// A car riding the edge slides on, a little outwards every step, and the edge
// moves it back no farther than that step took it: round the outside of a
// bend's corner, where the hold turns from one piece's side to the corner's
// circle and on to the next piece's side, and along a wide road's side past
// a narrower road leaving it, whose centre line there is nearer the car than
// the wide road's (the narrow road's band once held the car and snapped it
// 2.5 across). Either hand; the car is never left outside the ground the
// wall allows (the bands, and the fill of a concave corner between them,
// which lies less than a rail's distance outside them).
TEST(DrawnRoute, ACarSlidingAlongTheEdgeMovesOnlyAsFarAsItsStep) {
  const double limit = 11.0 + road::WINDOW_SHOULDER;
  for (double hand : {1.0, -1.0}) {
    const double turn = hand * kPi / 2.0;
    struct Case {
      const char* what;
      std::shared_ptr<const road::AuthoredGraph> g;
      double z;        // the slide starts at (-40, z), on the edge, heading along x
      double outward;  // the outward side, turned from the slide's heading
      bool round;      // whether it turns round the corner at (0, 0)
    };
    // A bend turning towards hand has its outside on the other hand.
    const Case cases[] = {
        {"round a corner", bend(turn), -hand * limit, -hand * kPi / 2.0, true},
        {"past a narrow road", narrow_road_leaving(hand), hand * limit, hand * kPi / 2.0, false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " hand " << hand);
      RacerSim r = RacerSim::new_authored(5, c.g);
      put(r, {600.0 - 40.0, 0, 0}, -40.0, c.z, 0.0);
      double worst_hold = 0.0, worst_out = -INFINITY;
      for (int i = 0; i < 400; ++i) {
        // Along x, then round the corner's circle, then along the road out.
        double heading = 0.0;
        if (c.round && r.car.x > 0.0) {
          const double a = std::atan2(r.car.z, r.car.x);
          heading = hand * (a + hand * kPi / 2.0 - turn) >= 0.0 ? turn : a + hand * kPi / 2.0;
        }
        const double step_x = 0.3 * std::cos(heading) + 0.01 * std::cos(heading + c.outward);
        const double step_z = 0.3 * std::sin(heading) + 0.01 * std::sin(heading + c.outward);
        const double mx = r.car.x + step_x, mz = r.car.z + step_z;
        r.car.x = mx;
        r.car.z = mz;
        r.car.speed = 20.0;
        phases::track_route(r, 0.0, 0.0, kDt);
        worst_hold = std::fmax(worst_hold, std::hypot(r.car.x - mx, r.car.z - mz));
        worst_out = std::fmax(worst_out, outside_drawn_bands(*c.g, r.car.x, r.car.z));
      }
      EXPECT_LE(worst_hold, std::hypot(0.3, 0.01) + 1e-9);
      EXPECT_LT(worst_out, road::RAIL_BEYOND_HOLD);
      if (c.round) {
        EXPECT_GT(hand * r.car.z, 40.0) << "it slid round the corner";
      }
    }
  }
}

// A drawn loop with a hairpin at (0, 0), 22 wide: the arm in along y = 0
// from (-600, 0), a tip of `spacing` across to (0, hand * spacing) (none for
// 0: one sharp bend) and the arm back, opened from the first by `opening`
// degrees, so that the two arms' bands overlap by the tip and part some way
// out; the loop closes round far away.
std::shared_ptr<const road::AuthoredGraph> hairpin(double spacing, double opening, double hand) {
  const double back_y = hand * (spacing + 600.0 * std::tan(opening * kPi / 180.0));
  char d[400];
  std::snprintf(d, sizeof d,
                "M -600,0 L 0,0 L 0,%.6f L -600,%.6f L -900,%.6f L -900,%.6f L -600,%.6f L -600,0",
                hand * spacing, back_y, back_y, -hand * 300.0, -hand * 300.0);
  return drawn(R"(<path class="ring" stroke-width="22" d=")" + std::string(d) + "\"/>");
}

// Where a hairpin's arms part, the gap between them is a thin wedge outside
// both bands. A car (or a cop) driven from the inside of the first arm into
// that gap, at several angles and speeds and from many points along the arm
// round the wedge's tip, moves in no tick more than one and a half times
// what its speed carries it (and 0.05): held by the far arm's side once it
// lies nearer that one, it was thrown across the wedge, up to twice its
// step. Hairpins of several spacings and openings, either hand; the car
// runs the whole racer step, the cop its car step and the route's walls.
TEST(DrawnRoute, DrivingIntoTheGapBetweenAHairpinsArmsMovesOnlyAsFarAsTheStep) {
  struct Hairpin {
    double spacing, opening;
  };
  constexpr Hairpin kHairpins[] = {{0.0, 10.0}, {12.0, 3.0}, {26.0, 3.0}, {26.0, 10.0}};
  const double limit = 11.0 + road::WINDOW_SHOULDER;
  const racer::GroundVehicleTuning tuning{};
  for (const Hairpin& h : kHairpins) {
    for (double hand : {1.0, -1.0}) {
      const auto g = hairpin(h.spacing, h.opening, hand);
      const double a = h.opening * kPi / 180.0;
      // Where the two arms' inner sides cross, along the first arm.
      const double tip = -(2.0 * limit - h.spacing) / std::tan(a);
      for (bool cop_drives : {false, true}) {
        for (double aim : {60.0, 90.0, 120.0}) {
          for (double speed : {20.0, 40.0}) {
            SCOPED_TRACE(testing::Message()
                         << "spacing " << h.spacing << " opening " << h.opening << " hand " << hand
                         << (cop_drives ? " cop" : " car") << " aim " << aim << " speed " << speed);
            double worst_over = -INFINITY, worst_out = -INFINITY;
            for (double along = -30.0; along <= 2.0; along += 0.25) {
              const double x = tip + along, z = hand * (limit - 0.5);
              // Away from the tip, turned by `aim` towards the other arm.
              const double heading = kPi - hand * aim * kPi / 180.0;
              RacerSim r = RacerSim::new_authored(5, g);
              racer::CarState* car = &r.car;
              if (cop_drives) {
                // The racer stands still far down the first arm.
                put(r, {300.0, 0, 0}, -300.0, 0.0, 0.0);
                r.car.speed = 0.0;
                cop::CopState c = cop::place_waiting({0, 0, 0, 0, 0}, 0, 0.0);
                c.waiting = false;
                r.heat.cops = {c};
                r.cop_tracks.resize(1);
                car = &r.heat.cops[0].car;
                car->x = x;
                car->z = z;
                car->heading = kPi / 2.0 - heading;
              } else {
                put(r, {600.0 + x, 0, 0}, x, z, heading);
              }
              car->speed = speed;
              for (int i = 0; i < 10; ++i) {
                const racer::CarState was = *car;
                if (cop_drives) {
                  car->step_with(tuning, racer::RacerInput{.throttle = true}.pack(), 0.0, kDt);
                  phases::track_route(r, 0.0, 0.0, kDt);
                } else {
                  r.advance(tuning, 0.0, racer::RacerInput{.throttle = true}, kDt);
                }
                const double moved = std::hypot(car->x - was.x, car->z - was.z);
                const double carried = std::max(std::hypot(was.speed, was.lateral),
                                                std::hypot(car->speed, car->lateral)) *
                                       kDt;
                worst_over = std::fmax(worst_over, moved - (1.5 * carried + 0.05));
                worst_out = std::fmax(worst_out, outside_drawn_bands(*g, car->x, car->z));
              }
            }
            EXPECT_LE(worst_over, 0.0) << "past the slide bound";
            // The wedge's end is ground a car may cover, round the point
            // where the arms' rails meet; no farther out.
            EXPECT_LT(worst_out, road::RAIL_BEYOND_HOLD) << "left beyond the wedge's rails";
          }
        }
      }
    }
  }
}

}  // namespace route_rules_test

namespace route_rules_test {

// A drawn T: a road 22 wide along x through (0, 0), another as wide leaving
// it up y, closed round far away.
std::shared_ptr<const road::AuthoredGraph> tee() {
  return drawn(R"(<path class="ring" stroke-width="22" d="M -600,0 L 0,0"/>)"
               R"(<path class="ring" stroke-width="22" d="M 0,0 L 600,0 L 600,600 L 0,600"/>)"
               R"(<path class="ring" stroke-width="22" d="M 0,0 L 0,600"/>)"
               R"(<path class="ring" stroke-width="22" d="M -600,0 L -600,600 L 0,600"/>)");
}

// The set-out rule's edge, in figures. At the T's corner (14.5, 14.5) a car
// sets out in the road along x, just past the corner, and steps up and a
// little back: it ends beside the road up y, 0.05 nearer the corner than its
// start, less than its step away. Held by the road it set out in it would
// stand only 0.15 from its start, but the road up y holds it within its
// step, and there it stays, sliding up that road's side.
TEST(DrawnRoute, TheRoadTheCarSetOutInHoldsItOnlyWhereTheNearestWouldThrowItFarther) {
  const auto g = tee();
  RacerSim r = RacerSim::new_authored(5, g);
  const double edge = 11.0 + road::WINDOW_SHOULDER;
  put(r, {300.0, 0, 0}, 0.0, 0.0, 0.0);
  const double from_x = edge + 0.05, from_z = edge - 0.02;
  r.car.x = edge + 0.2;
  r.car.z = edge + 1.2;
  phases::track_route(r, r.car.x - from_x, r.car.z - from_z, kDt);
  EXPECT_NEAR(r.car.x, edge, 1e-9);
  EXPECT_NEAR(r.car.z, edge + 1.2, 1e-9);
}

// The point of a V 10 degrees wide (a ring bending back on itself): a car
// driven straight out along its middle leaves both bands 155 out and is free
// on the ground joined between them until its middle is a rail's distance
// from where the two rails meet, (14.5 + RAIL_BEYOND_HOLD) / sin 5 degrees
// out; there it stops, still on the middle line.
TEST(DrawnRoute, TheEndOfAForksVHoldsTheCarRoundWhereItsRailsMeet) {
  const double half = 5.0 * kPi / 180.0;
  char d[200];
  std::snprintf(d, sizeof d,
                R"(<path class="ring" stroke-width="22" d="M 0,0 L %.9f,%.9f L %.9f,%.9f Z"/>)",
                600.0 * std::cos(half), 600.0 * std::sin(half), 600.0 * std::cos(half),
                -600.0 * std::sin(half));
  const auto g = drawn(d);
  RacerSim r = RacerSim::new_authored(5, g);
  put(r, {100.0, 0, 0}, 100.0, 0.0, 0.0);
  const double meet = (11.0 + road::WINDOW_SHOULDER + road::RAIL_BEYOND_HOLD) / std::sin(half);
  double free_from = INFINITY;
  for (int tick = 0; tick < 200; ++tick) {
    const double aimed = r.car.x + 0.5;
    r.car.x = aimed;
    phases::track_route(r, 0.5, 0.0, kDt);
    if (r.car.x == aimed && aimed > 150.0) free_from = std::fmin(free_from, aimed);
  }
  EXPECT_LT(free_from, 160.0);
  EXPECT_NEAR(r.car.x, meet - road::RAIL_BEYOND_HOLD, 1e-6);
  EXPECT_NEAR(r.car.z, 0.0, 1e-3);
}

}  // namespace route_rules_test
