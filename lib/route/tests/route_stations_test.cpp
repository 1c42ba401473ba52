/*
 * Tests the playtest station and ramp helpers on road edges from three sources: edges built by
 * hand, the secret side roads, and compiled SVG drawings. Secret-edge stations are checked for
 * their count, their end poses and their spacing. The scene ramp lookup is checked for cases with
 * no ramps and for a reach cutoff. Authored street stations are checked for standing on each
 * piece's start, in piece order.
 */
#include "route/route_stations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "route/tests/route_fixtures.h"
#include "sim/authored_graph.h"
#include "sim/plane_distance.h"
#include "sim/racer.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"
#include "sim/tests/hand_drawn.h"

namespace route_stations_test {

namespace road = skorv_racer_sim::road;
using road::RouteStation;
using route_fixtures::first_secret_block;
using route_fixtures::network_racer;
using route_fixtures::two_road_junction;
using skorv_racer_sim::plane_distance;
using skorv_racer_sim::racer::RacerSim;

// The rails' centre line stands this far beyond a road's half width.
constexpr double kRail = playtest::RAIL_SHOULDER;
constexpr double kPi = std::numbers::pi;

// Secret edges and join frames -------------------------------------------------

TEST(SecretEdgeStations, SpanTheEdgeAboutAStepApart) {
  // The expected count is ceil(length / 18.75) + 1, with at least one step. So 18.75 gives 2,
  // 18.76 gives 3, 100 gives ceil(5.33) + 1 = 7, and a zero-length edge still gives its two end
  // stations.
  const struct {
    double length;
    size_t stations;
  } cases[] = {{10.0, 2}, {18.75, 2}, {18.76, 3}, {37.5, 3}, {100.0, 7}, {0.0, 2}};
  for (const auto& c : cases) {
    road::RouteEdge edge;
    edge.pieces = {{0.0, c.length, 0.0, 0.3, 5.0, -2.0}};
    edge.length = c.length;
    edge.half_width = 6.0;
    edge.kind = 1;
    const auto stations = playtest::secret_edge_stations(edge);
    ASSERT_EQ(stations.size(), c.stations) << c.length;
    const road::RoadPose start = edge.point_at(0.0);
    const road::RoadPose end = edge.point_at(c.length);
    // Both end stations take the exact pose from point_at, with the edge's half width 6.0 as the
    // fourth field.
    EXPECT_EQ(stations.front(), (RouteStation{start.x, start.y, start.heading, 6.0}));
    EXPECT_EQ(stations.back(), (RouteStation{end.x, end.y, end.heading, 6.0}));
  }
}

TEST(SecretEdgeStations, RealSideRoadEndsOnTheSpine) {
  const std::uint64_t k = first_secret_block();
  const road::RouteEdge edge = *road::secret_edge(k);
  const auto stations = playtest::secret_edge_stations(edge);
  // The real side road follows the same count rule. Its last station must land on the spine at 450
  // × (k + 2), within 1e-6.
  const size_t n = static_cast<size_t>(std::ceil(edge.length / 18.75));
  ASSERT_EQ(stations.size(), n + 1);
  const road::RoadPose j2 = road::spine_point(450.0 * static_cast<double>(k + 2));
  EXPECT_NEAR(stations.back().x, j2.x, 1e-6);
  EXPECT_NEAR(stations.back().y, j2.y, 1e-6);
  // Neighbouring stations may stand at most one step apart, with 1e-9 of room for rounding.
  for (size_t i = 0; i + 1 < stations.size(); ++i) {
    EXPECT_LE(plane_distance(stations[i].x, stations[i].y, stations[i + 1].x, stations[i + 1].y),
              18.75 + 1e-9);
  }
}

// Ramps in reach ---------------------------------------------------------------

TEST(RacerSceneRamps, SkipThePlainSpineAndTheTopOfTheBlockRange) {
  // A plain spine racer has no ramps. For a network racer, a first block of UINT64_MAX, or four
  // below it, must also give none.
  RacerSim spine(3);
  EXPECT_TRUE(playtest::racer_scene_ramps(spine, 0, 0.0, 0.0).empty());
  const RacerSim net = network_racer({0.0, 1, 0}, 1.0);
  for (std::uint64_t first : {UINT64_MAX, UINT64_MAX - 4}) {
    EXPECT_TRUE(playtest::racer_scene_ramps(net, first, 0.0, 0.0).empty()) << first;
  }
}

TEST(RacerSceneRamps, AuthoredWithinReach) {
  constexpr const char* kRampRing =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 600">
<line id="scale:900" x1="0" y1="590" x2="900" y2="590" stroke-width="4"/>
<path class="ring" stroke-width="22" d="M 100 100 L 900 100 L 900 500 L 100 500 Z"/>
<path class="ramp" d="M 295 100 L 305 100"/>
</svg>)";
  auto compiled = road::AuthoredGraph::from_svg(kRampRing);
  ASSERT_TRUE(compiled.ok());
  auto graph = std::make_shared<const road::AuthoredGraph>(std::move(compiled).value());
  const RacerSim r = RacerSim::new_authored(1, graph);
  ASSERT_EQ(graph->ramps.size(), 1u);
  const road::RoadPose start = graph->edges[graph->ramps[0].edge].point_at(graph->ramps[0].start);
  // The one ramp on the ring's top side is found from 500 units below its start but not from
  // 500.5, which pins the reach cutoff between those two distances.
  EXPECT_EQ(playtest::racer_scene_ramps(r, 0, start.x, start.y + 500.0).size(), 1u);
  EXPECT_TRUE(playtest::racer_scene_ramps(r, 0, start.x, start.y + 500.5).empty());
}

// The stations stand on every piece's start, so that the drawn road traces
// the very segments the road's edge holds a car by: on hand-drawn lines, and
// on a road so wide that its station gap passes half a sampling step, where
// the last station along a piece 40 long lies within the gap of the next
// piece's start.
TEST(AuthoredStreetStations, StandOnEveryPiecesStart) {
  std::vector<std::string> drawings;
  for (const sim_test::HandDrawing& d : sim_test::hand_drawn_families()) {
    // Only the hand-drawn families whose name contains " at 0" are used.
    if (d.name.find(" at 0") != std::string::npos) drawings.push_back(d.svg);
  }
  drawings.push_back(sim_test::hand_svg(sim_test::hand_path(
      {{0, 0}, {40, 0}, {80, 20}, {120, 0}, {400, 0}, {400, 400}, {0, 400}}, 80.0, true)));
  for (const std::string& text : drawings) {
    auto built = road::AuthoredGraph::from_svg(text);
    ASSERT_TRUE(built.ok()) << built.error();
    const road::AuthoredGraph& g = *built;
    // Even ids are the forward edges, because the build pushes each forward edge just before its
    // reverse.
    for (std::uint64_t e = 0; e < g.edges.size(); e += 2) {
      const road::RouteEdge& edge = g.edges[e];
      const playtest::PieceRun run{e, 0, edge.pieces.size() - 1};
      const auto lists = playtest::authored_street_stations(g, std::span(&run, 1));
      ASSERT_EQ(lists.size(), 1u);
      std::size_t at = 0;
      for (const road::EdgePiece& p : edge.pieces) {
        // The index never moves back, so piece starts must appear in the station list in piece
        // order. Each start is matched by exact coordinate equality.
        while (at < lists[0].size() && !(lists[0][at].x == p.x && lists[0][at].y == p.y)) {
          ++at;
        }
        ASSERT_LT(at, lists[0].size()) << "piece at " << p.x << ", " << p.y;
      }
    }
  }
}

}  // namespace route_stations_test
