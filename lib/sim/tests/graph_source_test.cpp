#include "sim/graph_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sim/authored_graph.h"
#include "sim/road_network.h"
#include "sim/road_spine.h"

namespace road = skorv_racer_sim::road;

namespace graph_source_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The first block with a secret edge (block 3 when it has one).
std::uint64_t first_secret_block() {
  for (std::uint64_t k = 3;; k += 3) {
    if (road::secret_edge(k)) return k;
  }
}

std::shared_ptr<const road::NetworkGraph> network(double density) {
  return std::make_shared<const road::NetworkGraph>(density);
}

// A rectangle ring 800 by 400 with one ramp on its top side, served along the
// drawing's direction, 200 units after the ring's first corner.
constexpr const char* kRampRing =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 600">
<line id="scale:900" x1="0" y1="590" x2="900" y2="590" stroke-width="4"/>
<path class="ring" stroke-width="22" d="M 100 100 L 900 100 L 900 500 L 100 500 Z"/>
<path class="ramp" d="M 295 100 L 305 100"/>
</svg>)";

std::shared_ptr<const road::AuthoredGraph> compile(std::string_view svg) {
  auto g = road::AuthoredGraph::from_svg(svg);
  EXPECT_TRUE(g.ok());
  return std::make_shared<const road::AuthoredGraph>(std::move(g).value());
}

void expect_station(const road::RouteStation& st, const road::RoadPose& p, double half_width,
                    const std::string& what) {
  EXPECT_EQ(st.x, p.x) << what;
  EXPECT_EQ(st.y, p.y) << what;
  EXPECT_EQ(st.heading, p.heading) << what;
  EXPECT_EQ(st.half_width, half_width) << what;
}

// Generated windows ---------------------------------------------------------

TEST(GraphWindow, GeneratedWindowsReach300BackButNeverBeforeTheStart) {
  const std::uint64_t k = first_secret_block();
  struct Case {
    road::RouteCursor cursor;
    double start;
  };
  const Case cases[] = {
      {{0.0, 0, 0}, 0.0},      // the very start: station 0 is spine distance 0
      {{100.0, 0, 0}, 0.0},    // less than 300 driven
      {{10.0, 1, 0}, -290.0},  // reaching back into block 0
      {{400.0, 2, 0}, 100.0},  // fully on this edge
      {{20.0, k, 1}, -280.0},  // a secret edge reaches back onto the spine
      {{20.0, 1, 1}, -280.0},  // no secret edge on block 1: its MAIN edge answers
      {{450.0, 5, 0}, 150.0},
  };
  const road::GraphSource spine;
  const road::GraphSource net = road::GraphSource::of_network(network(0.0));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.cursor.edge << "/" << int{c.cursor.kind} << " at " << c.cursor.distance);
    const road::GraphWindow w = road::GraphWindow::around(c.cursor);
    EXPECT_EQ(w.stations.size(), road::WINDOW_STATIONS);
    EXPECT_EQ(w.start, c.start);
    EXPECT_EQ(w.shoulder, 3.5);
    EXPECT_EQ(w.cursor, c.cursor);
    // The spine form of the source query is this window; a network's is the
    // same, since its MAIN road is the spine.
    EXPECT_EQ(spine.window_around(c.cursor), w);
    EXPECT_EQ(net.window_around(c.cursor), w);

    const road::RouteEdge e = spine.edge(c.cursor.edge, c.cursor.kind);
    const double from_s = 450.0 * static_cast<double>(e.from);
    const double to_s = 450.0 * static_cast<double>(e.to);
    for (std::size_t i = 0; i < w.stations.size(); ++i) {
      const double h = c.start + 18.75 * static_cast<double>(i);
      const std::string what = "station " + std::to_string(i);
      if (h < 0.0) {
        expect_station(w.stations[i], road::spine_point(from_s + h), 11.0, what);
      } else if (h < e.length) {
        expect_station(w.stations[i], e.point_at(h), e.half_width, what);
      } else {
        expect_station(w.stations[i], road::spine_point(to_s + (h - e.length)), 11.0, what);
      }
    }
  }
}

TEST(GraphWindow, StationsOnTheSecretEdgeCarryItsHalfWidth) {
  const std::uint64_t k = first_secret_block();
  const road::GraphWindow w = road::GraphWindow::around({20.0, k, 1});
  // Station 16 is the cursor itself, on the side road.
  EXPECT_EQ(w.stations[16].half_width, 6.0);
  EXPECT_EQ(w.stations[0].half_width, 11.0);  // still on the spine before the fork
  const road::RoadPose p = road::secret_edge(k)->point_at(20.0);
  EXPECT_EQ(w.stations[16].x, p.x);
  EXPECT_EQ(w.stations[16].y, p.y);
}

// Authored windows ---------------------------------------------------------

TEST(GraphWindow, AuthoredWindowsCenterStation16OnTheCursor) {
  const auto city = road::AuthoredMapRef::graph();
  const road::GraphSource src = road::GraphSource::of_authored(city);
  const auto [junction, first] = city->south_ring_start();
  (void)junction;
  for (double d : {0.0, 5.0, 120.0}) {
    const road::RouteCursor c{d, first, 0};
    const road::GraphWindow w = src.window_around(c);
    EXPECT_EQ(w.stations.size(), road::WINDOW_STATIONS);
    EXPECT_EQ(w.start, d - 300.0);  // authored windows always reach 300 back
    EXPECT_EQ(w.shoulder, 3.5);
    EXPECT_EQ(w.cursor, c);
    const road::RoadPose p = city->edges[first].point_at(d);
    expect_station(w.stations[16], p, city->edges[first].half_width, "cursor station");
    for (std::size_t i = 0; i < w.stations.size(); ++i) {
      // Each station is the cursor moved by (i - 16) x 18.75 on its own.
      const road::RouteCursor at = src.advance(c, (static_cast<double>(i) - 16.0) * 18.75);
      const road::RouteEdge& e = city->edges[at.edge];
      expect_station(w.stations[i], e.point_at(at.distance), e.half_width,
                     "station " + std::to_string(i));
      EXPECT_TRUE(w.stations[i].half_width == 11.0 || w.stations[i].half_width == 8.5);
    }
  }
}

// Cursor moves -------------------------------------------------------------

TEST(CursorAdvance, GeneratedMovesCrossBlocksAndStopAtTheStart) {
  const std::uint64_t k = first_secret_block();
  const double secret_length = road::secret_edge(k)->length;
  struct Case {
    road::RouteCursor from;
    double delta;
    road::RouteCursor to;
  };
  const Case cases[] = {
      {{10.0, 1, 0}, -1000.0, {0.0, 0, 0}},  // backing past the start stops there
      {{0.0, 0, 0}, 1000.0, {100.0, 2, 0}},
      {{440.0, 0, 0}, 10.0, {0.0, 1, 0}},  // the end of an edge is the next one's start
      {{300.0, 4, 0}, -350.0, {400.0, 3, 0}},
      {{secret_length - 1.0, k, 1}, 2.0, {1.0, k + 2, 0}},  // a side road rejoins at k + 2
      {{5.0, k, 1}, -10.0, {445.0, k - 1, 0}},              // and backs onto the block before
      {{5.0, k, 1}, 3.0, {8.0, k, 1}},
      {{5.0, 1, 1}, 3.0, {8.0, 1, 0}},  // no side road on block 1: its MAIN edge
  };
  const road::GraphSource net = road::GraphSource::of_network(network(0.0));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.edge << "/" << int{c.from.kind} << " at "
                                    << c.from.distance << " by " << c.delta);
    EXPECT_EQ(road::cursor_advance(c.from, c.delta), c.to);
    EXPECT_EQ(road::GraphSource().advance(c.from, c.delta), c.to);
    EXPECT_EQ(net.advance(c.from, c.delta), c.to);
  }
}

TEST(CursorAdvance, NonFiniteDistancesNeverLoopAndNeverPoisonTheCursor) {
  const road::GraphSource net = road::GraphSource::of_network(network(0.0));
  const road::RouteCursor c{10.0, 7, 0};
  for (double delta : {kNaN, kInf, -kInf}) {
    SCOPED_TRACE(delta);
    EXPECT_EQ(road::cursor_advance(c, delta), c);
    EXPECT_EQ(net.advance(c, delta), c);
  }
  // A cursor whose own distance is not a number starts from 0.
  EXPECT_EQ(road::cursor_advance({kNaN, 7, 0}, 5.0), (road::RouteCursor{5.0, 7, 0}));
  // Absurd but finite moves give up after a bounded walk and stay on an edge.
  for (double delta : {1e300, -1e300, 1e18}) {
    SCOPED_TRACE(delta);
    const road::RouteCursor to = road::cursor_advance(c, delta);
    EXPECT_GE(to.distance, 0.0);
    EXPECT_LE(to.distance, 450.0);
    EXPECT_EQ(to.kind, 0);
  }
  EXPECT_EQ(road::cursor_advance(c, -1e300), (road::RouteCursor{0.0, 0, 0}));
}

TEST(CursorAdvance, AuthoredMovesFollowTheStraightestWayOn) {
  const auto city = road::AuthoredMapRef::graph();
  const road::GraphSource src = road::GraphSource::of_authored(city);
  const auto [junction, e] = city->south_ring_start();
  (void)junction;
  const double length = city->edges[e].length;
  const std::uint64_t next = city->continuation(e);
  const std::uint64_t before = city->continuation(e ^ 1) ^ 1;
  EXPECT_EQ(src.advance({0.0, e, 0}, length), (road::RouteCursor{0.0, next, 0}));
  EXPECT_EQ(src.advance({0.0, e, 0}, length + 3.0), (road::RouteCursor{3.0, next, 0}));
  EXPECT_EQ(src.advance({2.0, e, 0}, -1.5), (road::RouteCursor{0.5, e, 0}));
  const road::RouteCursor back = src.advance({2.0, e, 0}, -5.0);
  EXPECT_EQ(back.edge, before);
  EXPECT_EQ(back.distance, city->edges[before].length - 3.0);
  // An id past the last edge is the last edge.
  const std::uint64_t last = city->edges.size() - 1;
  EXPECT_EQ(src.advance({1.0, 1'000'000, 0}, 0.0), (road::RouteCursor{1.0, last, 0}));
  // Non-finite moves leave the cursor, endless ones give up on an edge.
  EXPECT_EQ(src.advance({4.0, e, 0}, kNaN), (road::RouteCursor{4.0, e, 0}));
  EXPECT_EQ(src.advance({4.0, e, 0}, kInf), (road::RouteCursor{4.0, e, 0}));
  const road::RouteCursor far = src.advance({4.0, e, 0}, 1e300);
  EXPECT_GE(far.distance, 0.0);
  EXPECT_LE(far.distance, city->edges[far.edge].length);
}

// Edges and ramps ----------------------------------------------------------

TEST(GraphSource, EdgesFallBackToTheBlocksMainEdge) {
  const std::uint64_t k = first_secret_block();
  const road::GraphSource net = road::GraphSource::of_network(network(0.0));
  for (const road::GraphSource& src : {road::GraphSource(), net}) {
    EXPECT_EQ(src.edge(1, 1), road::main_edge(1));  // block 1 never has a side road
    EXPECT_EQ(src.edge(k, 1), *road::secret_edge(k));
    EXPECT_EQ(src.edge(k, 0), road::main_edge(k));
  }
  EXPECT_EQ(net.edge(k, 2), road::main_edge(k));  // no kind 2 anywhere
  const auto city = road::AuthoredMapRef::graph();
  const road::GraphSource src = road::GraphSource::of_authored(city);
  EXPECT_EQ(src.edge(3, 1), city->edges[3]);  // the kind is ignored
  EXPECT_EQ(src.edge(UINT64_MAX, 0), city->edges.back());
}

TEST(GraphSource, RampsComeOnlyFromGraphsThatHaveThem) {
  // Find a MAIN edge that grows a ramp at density 1.
  std::optional<std::uint64_t> ramp_block;
  for (std::uint64_t k = 0; k < 128 && !ramp_block; ++k) {
    if (!road::edge_ramps(road::main_edge(k), 1.0).empty()) ramp_block = k;
  }
  ASSERT_TRUE(ramp_block.has_value());
  const std::uint64_t k = *ramp_block;
  EXPECT_TRUE(road::GraphSource().ramps(k, 0).empty());  // the plain spine has no ramps
  const road::GraphSource flat = road::GraphSource::of_network(network(0.0));
  EXPECT_TRUE(flat.ramps(k, 0).empty());
  const road::GraphSource ramped = road::GraphSource::of_network(network(1.0));
  EXPECT_EQ(ramped.ramps(k, 0), road::edge_ramps(road::main_edge(k), 1.0));
  EXPECT_TRUE(ramped.ramps(k, 1).empty() || ramped.ramps(k, 1).front().kind == 1);

  const auto ring = compile(kRampRing);
  ASSERT_EQ(ring->ramps.size(), 1u);
  const road::RampSpec& ramp = ring->ramps.front();
  const road::GraphSource src = road::GraphSource::of_authored(ring);
  EXPECT_EQ(src.ramps(ramp.edge, 0), ring->ramps);
  EXPECT_EQ(src.ramps(ramp.edge, 1), ring->ramps);  // whatever the kind
  EXPECT_TRUE(src.ramps(ramp.edge ^ 1, 0).empty());
}

// Drawing stations ---------------------------------------------------------

TEST(GraphSource, DrawStationsSnapToTheirGridOnGeneratedRoads) {
  const std::uint64_t k = first_secret_block();
  const road::GraphSource net = road::GraphSource::of_network(network(0.0));
  const auto city = road::AuthoredMapRef::graph();
  EXPECT_TRUE(road::GraphSource::of_authored(city).draw_stations_around({0.0, 0, 0}).empty());
  for (const road::GraphSource& src : {road::GraphSource(), net}) {
    // MAIN: the stations are spine points on a grid anchored at distance 0.
    for (const road::RouteCursor& c : {road::RouteCursor{0.0, 0, 0}, road::RouteCursor{200.0, 3, 0},
                                       road::RouteCursor{449.0, 9, 0}}) {
      const auto st = src.draw_stations_around(c);
      ASSERT_EQ(st.size(), road::DRAW_STATIONS);
      const double from_s = 450.0 * static_cast<double>(c.edge);
      const double t = std::fmin(from_s + c.distance, 300.0);
      const double start =
          std::fmax(std::floor((from_s + c.distance - t) / 18.75) * 18.75 - 75.0, 0.0);
      for (std::size_t i = 0; i < st.size(); ++i) {
        expect_station(st[i], road::spine_point(start + 18.75 * static_cast<double>(i)), 11.0,
                       "station " + std::to_string(i));
      }
    }
    // Two cursors within one grid step draw identical stations.
    EXPECT_EQ(src.draw_stations_around({400.0, 3, 0}), src.draw_stations_around({410.0, 3, 0}));
    EXPECT_NE(src.draw_stations_around({400.0, 3, 0}), src.draw_stations_around({420.0, 3, 0}));
    // On the side road the grid is anchored at its start.
    const auto side = src.draw_stations_around({100.0, k, 1});
    ASSERT_EQ(side.size(), road::DRAW_STATIONS);
    const road::RouteEdge secret = *road::secret_edge(k);
    const double from_s = 450.0 * static_cast<double>(k);
    // start = max(floor((100 - 300) / 18.75) x 18.75 - 75, -from_s) = -281.25,
    // so station 15 stands on the fork.
    const double start = -281.25;
    expect_station(side[0], road::spine_point(from_s + start), 11.0, "before the fork");
    expect_station(side[15], secret.point_at(0.0), 6.0, "the fork");
    expect_station(side[16], secret.point_at(18.75), 6.0, "on the side road");
    const double after = start + 18.75 * 124.0 - secret.length;
    expect_station(side[124], road::spine_point(450.0 * static_cast<double>(k + 2) + after), 11.0,
                   "past the side road");
  }
}

// Anchors ------------------------------------------------------------------

TEST(GraphWindow, SpawnAnchorsPairEveryFourthStation) {
  const auto city = road::AuthoredMapRef::graph();
  const road::GraphSource src = road::GraphSource::of_authored(city);
  for (const road::GraphWindow& w :
       {road::GraphWindow::around({200.0, 2, 0}), src.window_around({30.0, 4, 0})}) {
    const road::GraphAnchors anchors = w.cop_spawn_anchors();
    EXPECT_EQ(anchors.size(), 60u);
    std::size_t n = 0;
    for (const road::SpawnAnchor& a : anchors) {
      const std::size_t i = (n / 2) * 4;
      const road::RouteStation& st = w.stations[i];
      const double g = st.half_width + 3.5 * 0.5;
      const double lateral = n % 2 == 0 ? g : -g;
      EXPECT_EQ(a.lateral, lateral) << n;
      EXPECT_EQ(a.x, st.x - lateral * std::sin(st.heading)) << n;
      EXPECT_EQ(a.z, st.y + lateral * std::cos(st.heading)) << n;
      EXPECT_EQ(a.heading, st.heading) << n;
      EXPECT_EQ(a.s, w.start + 18.75 * static_cast<double>(i)) << n;
      ++n;
    }
    EXPECT_EQ(n, 60u);
  }
}

TEST(GraphWindow, NearestStationTakesTheFirstOnTies) {
  road::GraphWindow w;
  w.stations = {{0.0, 0.0, 0.0, 11.0}, {10.0, 0.0, 0.0, 11.0}, {20.0, 0.0, 0.0, 11.0}};
  EXPECT_EQ(w.nearest_station(5.0, 0.0), 0u);
  EXPECT_EQ(w.nearest_station(5.1, 3.0), 1u);
  EXPECT_EQ(w.nearest_station(99.0, 0.0), 2u);
  EXPECT_EQ(w.nearest_station(kNaN, 0.0), 0u);
}

// Equality -----------------------------------------------------------------

TEST(GraphSource, SourcesCompareByTheirRoads) {
  const road::GraphSource a = road::GraphSource::of_network(network(0.25));
  const road::GraphSource b = road::GraphSource::of_network(network(0.25));
  const road::GraphSource c = road::GraphSource::of_network(network(0.5));
  EXPECT_EQ(a, b);  // separate graphs, same density
  EXPECT_NE(a, c);
  EXPECT_NE(a, road::GraphSource());
  EXPECT_EQ(road::GraphSource(), road::GraphSource::plain_spine());

  const road::GraphSource city = road::GraphSource::of_authored(road::AuthoredMapRef::graph());
  const road::GraphSource city_again =
      road::GraphSource::of_authored(compile(road::skorv_city_drawing()));
  const road::GraphSource ring = road::GraphSource::of_authored(compile(kRampRing));
  EXPECT_EQ(city, city_again);  // compiled twice from one drawing
  EXPECT_NE(city, ring);
  EXPECT_NE(city, a);
  // Copies share the graph.
  const road::GraphSource copy = city;
  EXPECT_EQ(copy.authored_graph().get(), city.authored_graph().get());
  EXPECT_EQ(copy.kind(), road::GraphSource::Kind::Authored);
  EXPECT_EQ(a.authored_graph(), nullptr);
}

}  // namespace graph_source_test
