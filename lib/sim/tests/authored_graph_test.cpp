/*
 * Tests that turn road drawings into a directed road graph and query it. Drawings are made two
 * ways: `svg()` and its stroke helpers build SVG text for `AuthoredGraph::from_svg`, while
 * `path()` and `drawing()` build `RoadDrawing` values directly for `AuthoredGraph::build`. The
 * tests cover splitting polylines into straight pieces, merging nearby road ends into junctions,
 * dropping short stubs, and exact refusal errors and texts, including size and density limits.
 * They also cover ramp placement and the queries `south_ring_start`, `continuation` and
 * `nearest_edge_position`. The built-in city is pinned by its figures and compared with a search
 * copy that has its `forward_index` cleared.
 */
#include "sim/authored_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/road_hash.h"

namespace authored_graph_test {

namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;
using road::AuthoredGraph;
using road::EdgePiece;
using road::EdgePosition;
using road::RouteEdge;
using road_svg::MapImportError;
using road_svg::Point;
using road_svg::RoadDrawing;
using road_svg::RoadPath;

// Expected headings in pieces are written as fractions of this constant and compared exactly.
constexpr double kPi = std::numbers::pi;

// ---------------------------------------------------------------------------
// Drawings

// One drawing unit per world unit.
std::string svg(const std::vector<std::string>& paths) {
  std::string out = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1000 1000">)";
  // The scale line is drawn 100 long (x1 0 to x2 100) and its id names 100 world units, so
  // coordinates pass through unscaled. A drawing without such a line is refused as MissingScale,
  // as the last refusal case shows.
  out +=
      "\n<line id=\"scale:100\" x1=\"0\" y1=\"990\" x2=\"100\" y2=\"990\" stroke-width=\"2\"/>\n";
  for (const std::string& p : paths) out += p + "\n";
  return out + "</svg>\n";
}
std::string ring(std::string_view d) {
  // A ring stroke 22 wide compiles to half width 11 and kind 0.
  return R"(<path class="ring" stroke-width="22" fill="none" d=")" + std::string(d) + R"("/>)";
}
std::string street(std::string_view d) {
  // A street stroke 17 wide compiles to half width 8.5 and kind 1, as the merge test checks on
  // edge 2.
  return R"(<path class="street" stroke-width="17" d=")" + std::string(d) + R"("/>)";
}
std::string ramp(std::string_view d) {
  // The ramp stroke's own width plays no part in the expected `RampSpec`; its length and middle
  // do.
  return R"(<path class="ramp" stroke-width="3" d=")" + std::string(d) + R"("/>)";
}

// EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void. On
// failure an empty graph comes back, so the caller's own checks fail next instead of the test
// stopping here.
AuthoredGraph compile(const std::string& text) {
  auto g = AuthoredGraph::from_svg(text);
  EXPECT_TRUE(g.ok()) << g.error();
  return g.ok() ? std::move(g).value() : AuthoredGraph{};
}

// Defaults give a ring road 22 wide. Passing `street` true and a width of 17.0 gives the street
// the SVG helpers would make.
RoadPath path(std::vector<Point> points, bool street = false, double width = 22.0) {
  return RoadPath{std::move(points), width, street};
}

// No ramps, and a scale of 1.0, matching what the SVG helpers produce.
RoadDrawing drawing(std::vector<RoadPath> roads) {
  return RoadDrawing{std::move(roads), {}, 1.0};
}

// A 300 x 100 loop of two roads: road 0 runs straight along y = 0 from (0, 0)
// to (300, 0); road 1 closes the loop through (300, 100) and (0, 100).
const std::string kLoop = ring("M 0,0 L 300,0") + ring("M 300,0 L 300,100 L 0,100 L 0,0");

// ---------------------------------------------------------------------------
// Polyline pieces

TEST(PolylinePieces, StraightPiecesBetweenDistinctPoints) {
  // Each case lists the exact pieces and total length `polyline_pieces` must return, compared with
  // exact double equality.
  struct Case {
    const char* label;
    std::vector<Point> points;
    std::vector<EdgePiece> want;
    double total;
  };
  // In "one piece", (0,0) to (3,4) gives length 5 and heading atan2(4, 3). In "pair closer than
  // 1e-9", the surviving piece starts at the later point (1e-10, 0), so its length and the total
  // are both 5 - 1e-10.
  const std::vector<Case> cases = {
      {"no points", {}, {}, 0.0},
      {"one point", {{3, 4}}, {}, 0.0},
      {"one piece", {{0, 0}, {3, 4}}, {{0, 5, 0, std::atan2(4.0, 3.0), 0, 0}}, 5.0},
      {"repeated point gives no piece",
       {{0, 0}, {0, 0}, {0, 10}, {0, 10}, {-10, 10}},
       {{0, 10, 0, kPi / 2, 0, 0}, {10, 10, 0, kPi, 0, 10}},
       20.0},
      {"pair closer than 1e-9 is skipped",
       {{0, 0}, {1e-10, 0}, {5, 0}},
       {{0, 5 - 1e-10, 0, 0, 1e-10, 0}},
       5 - 1e-10},
  };
  for (const Case& c : cases) {
    auto [pieces, total] = road::polyline_pieces(c.points);
    EXPECT_EQ(pieces, c.want) << c.label;
    EXPECT_EQ(total, c.total) << c.label;
  }
}

// ---------------------------------------------------------------------------
// Junction merging

TEST(AuthoredGraphBuild, SingleClosedRingIsOneJunctionAndTwoEdges) {
  // The closing z brings the path back to its start, so both ends of the one road merge into a
  // single junction of degree 2.
  const AuthoredGraph g = compile(svg({ring("M 0,0 L 200,0 L 200,200 L 0,200 z")}));
  ASSERT_EQ(g.junctions.size(), 1u);
  EXPECT_EQ(g.junctions[0], (road::AuthoredJunction{0.0, 0.0, 2}));
  ASSERT_EQ(g.edges.size(), 2u);
  EXPECT_EQ(g.outgoing, (std::vector<std::vector<std::uint64_t>>{{0, 1}}));
  // `total_length` is 800, the road's length counted once, although the two edges together run
  // 1600.
  EXPECT_EQ(g.total_length, 800.0);
  for (const RouteEdge& e : g.edges) {
    EXPECT_EQ(e.from, 0u);
    EXPECT_EQ(e.to, 0u);
    EXPECT_EQ(e.half_width, 11.0);
    EXPECT_EQ(e.length, 800.0);
    EXPECT_EQ(e.kind, 0);
    EXPECT_EQ(e.pieces.size(), 4u);
  }
  // The reverse edge runs the same corners the other way round.
  EXPECT_EQ(g.edges[0].pieces[0], (EdgePiece{0, 200, 0, 0.0, 0, 0}));
  // The reverse edge leaves the origin heading pi/2, toward (0, 200). Its last piece starts 600
  // along, at (200, 0), heading pi back to the origin.
  EXPECT_EQ(g.edges[1].pieces[0], (EdgePiece{0, 200, 0, kPi / 2, 0, 0}));
  EXPECT_EQ(g.edges[1].pieces[3], (EdgePiece{600, 200, 0, kPi, 200, 0}));
  EXPECT_TRUE(g.ramps.empty());
}

TEST(AuthoredGraphBuild, EndsTwelveApartMergeAndJustBeyondDoNot) {
  // Road 1 starts gap units below road 0's last point.
  auto two_roads = [](double gap) {
    return drawing({path({{0, 0}, {200, 0}, {200, 200}}),
                    path({{200, 200 + gap}, {0, 200}, {0, 0}}, true, 17.0)});
  };
  // With gap 12 the ends (200,200) and (200,212) are exactly 12 apart and merge. Their junction
  // lies at their mean, (200, 206).
  auto merged = AuthoredGraph::build(two_roads(12.0));
  ASSERT_TRUE(merged.ok()) << merged.error();
  ASSERT_EQ(merged->junctions.size(), 2u);
  EXPECT_EQ(merged->junctions[0], (road::AuthoredJunction{0.0, 0.0, 2}));
  // At the plain mean of the two ends.
  EXPECT_EQ(merged->junctions[1], (road::AuthoredJunction{200.0, 206.0, 2}));
  EXPECT_EQ(merged->edges.size(), 4u);
  // The drawn end points are moved onto their junction.
  EXPECT_EQ(merged->edges[0].pieces.back().x, 200.0);
  // Edges come in pairs per road in drawing order, forward then reverse, so edge 2 is road 1 drawn
  // forward. It is the street, hence half width 8.5 and kind 1.
  EXPECT_EQ(merged->edges[2].pieces.front().y, 206.0);
  EXPECT_EQ(merged->edges[2].half_width, 8.5);
  EXPECT_EQ(merged->edges[2].kind, 1);

  // At 12.01 nothing meets road 0's end, and the refusal names that end, (200, 200).
  auto apart = AuthoredGraph::build(two_roads(12.01));
  ASSERT_FALSE(apart.ok());
  EXPECT_EQ(apart.error(), (MapImportError{MapImportError::DeadEndRoad{200.0, 200.0}}));
}

TEST(AuthoredGraphBuild, MergingIsTransitive) {
  // Three ends each 10 from the next but 20 from the first form one junction.
  auto g = AuthoredGraph::build(drawing({path({{0, 0}, {300, 0}, {300, 300}, {-10, 300}, {0, 10}}),
                                         path({{0, 20}, {-100, 100}, {0, 0}})}));
  ASSERT_TRUE(g.ok()) << g.error();
  ASSERT_EQ(g->junctions.size(), 1u);
  EXPECT_EQ(g->junctions[0].degree, 4u);
  EXPECT_DOUBLE_EQ(g->junctions[0].y, 30.0 / 4.0);
}

// All pairs, as the merge rule is written.
std::vector<std::size_t> merge_all_pairs(const std::vector<Point>& ends) {
  // A plain union-find without path compression. Joining always points the larger root at the
  // smaller, so each group's root is its lowest end index, the numbering `merge_road_ends` must
  // return.
  std::vector<std::size_t> parent(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) parent[i] = i;
  auto find = [&](std::size_t i) {
    while (parent[i] != i) i = parent[i];
    return i;
  };
  for (std::size_t i = 0; i < ends.size(); ++i) {
    for (std::size_t j = i + 1; j < ends.size(); ++j) {
      const double dx = ends[j].x - ends[i].x;
      const double dy = ends[j].y - ends[i].y;
      // The merge distance is inclusive: ends exactly 12 apart join.
      if (std::sqrt(dx * dx + dy * dy) <= 12.0) {
        const std::size_t a = find(i), b = find(j);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  std::vector<std::size_t> roots(ends.size());
  for (std::size_t i = 0; i < ends.size(); ++i) roots[i] = find(i);
  return roots;
}

TEST(MergeRoadEnds, SameGroupsAsComparingEveryPair) {
  road::SplitMix64 rng{42};
  // The top 53 bits of each draw divided by 2^53 give a double in [0, 1).
  auto unit = [&] { return static_cast<double>(rng.next() >> 11) / 9007199254740992.0; };
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<Point> ends;
    // Clusters straddling cell borders, exact 12.0 gaps on a lattice, negative
    // coordinates and scattered loners.
    const double spread = trial % 3 == 0 ? 30.0 : (trial % 3 == 1 ? 120.0 : 600.0);
    // Trials grow from 50 to 463 ends, and the spread cycles through 30, 120 and 600 so clusters
    // range from packed to sparse.
    const int n = 50 + trial * 7;
    for (int i = 0; i < n; ++i) {
      // Every fifth end lies on a 12-unit lattice from -48 to 36, so exact 12.0 gaps test the
      // inclusive bound. The next fifth mixes an 8-unit x lattice with y in [-12, 12).
      if (i % 5 == 0) {
        ends.push_back(
            {12.0 * std::floor(unit() * 8) - 48.0, 12.0 * std::floor(unit() * 8) - 48.0});
      } else if (i % 5 == 1) {
        ends.push_back({8.0 * std::floor(unit() * 10) - 40.0, unit() * 24.0 - 12.0});
      } else {
        ends.push_back({unit() * spread - spread / 2, unit() * spread - spread / 2});
      }
    }
    ASSERT_EQ(road::merge_road_ends(ends), merge_all_pairs(ends)) << "trial " << trial;
  }
}

TEST(MergeRoadEnds, DenseClusterMergesIntoOneGroup) {
  // Every end of a big drawing piled into a few cells: one group per pile,
  // found without comparing all pairs.
  std::vector<Point> ends;
  for (int i = 0; i < 40'000; ++i) {
    // Jitter runs from 0 to 4.8, so each pile fits inside a square 4.8 wide. Every pair in a pile
    // is under 12 apart, while the piles are about 500 apart.
    const double jitter = (i % 97) * 0.05;
    ends.push_back({i % 2 == 0 ? jitter : 500.0 + jitter, jitter});
  }
  const std::vector<std::size_t> roots = road::merge_road_ends(ends);
  // Ends alternate between the piles, so even ends must have root 0 and odd ends root 1, the
  // lowest index in each pile. The all-pairs reference would need about 8e8 comparisons here, so
  // it is not run.
  for (std::size_t i = 0; i < ends.size(); ++i) ASSERT_EQ(roots[i], i % 2) << i;
}

TEST(AuthoredGraphBuild, ShortConnectorWhoseEndsMergeIsDropped) {
  // The stub from (-3.75, 0) to (3.75, 0) is 7.5 long, and both its ends lie within 12 of the
  // ring's ends at the origin. All four ends merge into one junction, and the stub leaves no
  // edges.
  auto g = AuthoredGraph::build(drawing({path({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 0}}),
                                         path({{-3.75, 0}, {3.75, 0}}, true, 17.0)}));
  ASSERT_TRUE(g.ok()) << g.error();
  ASSERT_EQ(g->junctions.size(), 1u);
  EXPECT_EQ(g->edges.size(), 2u);
  // The stub's ends still count toward the junction's position.
  EXPECT_EQ(g->junctions[0].x, 0.0);
  EXPECT_EQ(g->junctions[0].degree, 2u);

  // A closed loop longer than the merge radius stays, even though both its
  // ends meet in one junction.
  auto loop = AuthoredGraph::build(drawing({path({{0, 0}, {4, 0}, {4, 3.01}, {0, 0}})}));
  ASSERT_TRUE(loop.ok()) << loop.error();
  EXPECT_EQ(loop->edges.size(), 2u);
}

TEST(AuthoredGraphBuild, UnusedJunctionsAreRemovedAndEdgesRenumbered) {
  // A stub away from the ring whose two ends merge: its junction (the first
  // in end order) vanishes and the ring's junction becomes junction 0.
  auto g = AuthoredGraph::build(drawing({path({{500, 500}, {505, 500}}, true),
                                         path({{0, 0}, {200, 0}, {200, 200}, {0, 200}, {0, 0}})}));
  // Junction numbers follow end order, so without renumbering the ring would use junction 1.
  ASSERT_TRUE(g.ok()) << g.error();
  ASSERT_EQ(g->junctions.size(), 1u);
  EXPECT_EQ(g->junctions[0].x, 0.0);
  EXPECT_EQ(g->edges[0].from, 0u);
  EXPECT_EQ(g->edges[1].to, 0u);
}

// ---------------------------------------------------------------------------
// Refusals

struct Refusal {
  // A refused drawing: the error value expected and the exact text `to_string` must give for it.
  const char* label;
  std::string text;
  MapImportError want;
  std::string display;
};

// A drawing whose two junctions coincide although no end of one is near an end
// of the other: road 0 runs from the lone end at the origin to the octagon
// of radius 13 around it, whose eight ends (joined in pairs by four short
// connectors, plus the two roads' own) average to the origin as well.
std::string coincident_junctions() {
  // Both streets start at the origin. Their far ends, (13,0) and (-13,0), are octagon corners 0
  // and 4.
  std::vector<std::string> paths = {street("M 0,0 L 13,0"), street("M 0,0 L -13,0")};
  const auto at = [](int k) {
    // Adjacent corners are 2 * 13 * sin(pi/8), about 9.95, apart: within the merge distance. All
    // eight corners chain into one junction whose mean is the origin, while the two origin ends,
    // 13 from every corner, form a second junction at the same point.
    const double a = kPi * static_cast<double>(k) / 4.0;
    return std::to_string(13.0 * std::cos(a)) + "," + std::to_string(13.0 * std::sin(a));
  };
  // Connectors join corners 0-1, 2-3, 4-5 and 6-7. `std::to_string` writes each coordinate with
  // six decimals.
  for (int k = 0; k < 8; k += 2) paths.push_back(street("M " + at(k) + " L " + at(k + 1)));
  return svg(paths);
}

TEST(AuthoredGraphBuild, RefusesUndrivableDrawingsWithTheirTexts) {
  // Each display text is the error's message with its fixed advice appended. Worked numbers for
  // the ramp cases: a stroke from 5 to 15 has its middle at 10 and its lip 12 further, at 22,
  // leaving 100 - 22 = 78 of the 100-long road. On the bend, 10 + 12 + 92 = 114 runs past the
  // corner at 60.
  const std::vector<Refusal> cases = {
      {"no roads", svg({}),
       MapImportError::MalformedPath{0, "the drawing has no ring/street road paths"},
       "malformed road path #0: the drawing has no ring/street road paths \u2014 fix the path "
       "element in the drawing"},
      {"only road contracted away (a loop exactly 12 long)", svg({ring("M 0,0 L 4,0 L 4,3 L 0,0")}),
       MapImportError::MalformedPath{0, "every road contracted away \u2014 draw longer roads"},
       "malformed road path #0: every road contracted away \u2014 draw longer roads \u2014 fix "
       "the path element in the drawing"},
      {"zero drawn length", coincident_junctions(),
       MapImportError::MalformedPath{0, "road has zero drawn length"},
       "malformed road path #0: road has zero drawn length \u2014 fix the path element in the "
       "drawing"},
      {"dead end", svg({ring("M 0,0 L 200,0 L 200,200 L 0,200 z"), street("M 0,0 L 150.3,-80.7")}),
       MapImportError::DeadEndRoad{150.3, -80.7},
       "dead-end road at world (150.3, -80.7): every road end must meet another road \u2014 "
       "extend the stroke until the endpoints touch (within the junction merge radius) or "
       "delete the stub"},
      {"unreachable island", svg({kLoop, ring("M 1000,0 L 1200,0 L 1200,200 z")}),
       MapImportError::UnreachableSection{2, 3},
       "unreachable section: only 2 of 3 junctions connect to the first road \u2014 join the "
       "separate island(s) to the main network or delete them"},
      {"ramp off road", svg({kLoop, ramp("M 150,40 L 160,40")}),
       MapImportError::RampOffRoad{0, 155.0, 40.0},
       "ramp #0 at world (155.0, 40.0) misses every road: draw the ramp stroke over the asphalt "
       "it launches from"},
      {"ramp cannot land",
       svg({ring("M 0,0 L 100,0"), ring("M 100,0 L 100,50 L 0,50 L 0,0"), ramp("M 5,0 L 15,0")}),
       MapImportError::RampNoLanding{0, 92.0, 78.0},
       "ramp #0 cannot land: the jump needs 92.0 world units of road past the lip but only 78.0 "
       "remain \u2014 move the ramp earlier on its road or pick a longer road"},
      {"ramp on a bend",
       svg({ring("M 0,0 L 60,0 L 60,200"), ring("M 60,200 L 0,200 L 0,0"), ramp("M 5,0 L 15,0")}),
       MapImportError::RampNotStraight{0},
       "ramp #0 sits on a bend: the deck and the landing run must ride a straight stretch "
       "\u2014 move the ramp onto one"},
      {"second ramp fails after the first is placed",
       svg({kLoop, ramp("M 10,0 L 20,0"), ramp("M 280,0 L 290,0")}),
       MapImportError::RampNoLanding{1, 92.0, 300.0 - (285.0 + 12.0)},
       "ramp #1 cannot land: the jump needs 92.0 world units of road past the lip but only 3.0 "
       "remain \u2014 move the ramp earlier on its road or pick a longer road"},
      {"reader refusals pass through unchanged",
       "<svg><path class=\"ring\" stroke-width=\"22\" d=\"M 0 0 L 9 9\"/></svg>",
       MapImportError::MissingScale{},
       "missing scale: add a <line id=\"scale:N\" x1= y1= x2= y2=> element whose drawn length "
       "spans N world units"},
  };
  // Both the error value and its text must match, so any change to either wording or fields shows
  // up here.
  for (const Refusal& c : cases) {
    auto g = AuthoredGraph::from_svg(c.text);
    ASSERT_FALSE(g.ok()) << c.label;
    EXPECT_EQ(g.error(), c.want) << c.label;
    EXPECT_EQ(g.error().to_string(), c.display) << c.label;
  }
}

TEST(AuthoredGraphBuild, TwoSeparateRingsCountTheFirstRingsJunctions) {
  // The first ring has four junctions, the second one.
  auto g = AuthoredGraph::from_svg(
      svg({ring("M 0,0 L 100,0"), ring("M 100,0 L 100,100"), ring("M 100,100 L 0,100"),
           ring("M 0,100 L 0,0"), ring("M 500,0 L 700,0 L 600,100 z")}));
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error(), (MapImportError{MapImportError::UnreachableSection{4, 5}}));
}

TEST(AuthoredGraphBuild, RefusesOversizedAndNonFiniteDrawings) {
  struct Case {
    const char* label;
    RoadDrawing drawing;
    std::string display;
  };
  const std::vector<Point> line = {{0, 0}, {100, 0}};
  // One road past the limit. The refusal names road #20000, the first road over it.
  RoadDrawing many_roads = drawing(std::vector<RoadPath>(road::MAX_DRAWING_ROADS + 1, path(line)));
  // The points total 2 + (MAX_DRAWING_POINTS - 3) + 2, one over the limit. The count first passes
  // it at road #2.
  RoadDrawing many_points =
      drawing({path(line), path(std::vector<Point>(road::MAX_DRAWING_POINTS - 3, Point{5, 5})),
               path(line)});
  RoadDrawing many_ramps = drawing({path(line)});
  // One more ramp than allowed, so the refusal names stroke #256.
  many_ramps.ramps.assign(road::MAX_DRAWING_RAMPS + 1, {0, 0, 1, 0});
  const double inf = INFINITY;
  // Roads too long in all: 41 * 99,999 = 4,099,959 passes the 4,000,000 total, though each road
  // stays under 100,000. One road too long: 60,000 plus about 59,900 back passes the 100,000 limit
  // for a single road.
  const std::vector<Case> cases = {
      {"too many roads", std::move(many_roads),
       "malformed road path #20000: the drawing has more than 20000 roads \u2014 fix the path "
       "element in the drawing"},
      {"too many points", std::move(many_points),
       "malformed road path #2: the drawing has more than 1000000 points \u2014 fix the path "
       "element in the drawing"},
      {"too many ramps", std::move(many_ramps),
       "malformed ramp stroke #256: the drawing has more than 256 ramp strokes \u2014 fix the "
       "ramp element in the drawing"},
      {"infinite coordinate", drawing({path(line), path({{0, 0}, {inf, 0}})}),
       "malformed road path #1: unreadable number 'inf' \u2014 fix the path element in the "
       "drawing"},
      {"NaN coordinate", drawing({path({{0, NAN}, {1, 0}})}),
       "malformed road path #0: unreadable number 'nan' \u2014 fix the path element in the "
       "drawing"},
      {"infinite width", drawing({path(line, false, inf)}),
       "malformed road path #0: unreadable number 'inf' \u2014 fix the path element in the "
       "drawing"},
      {"too wide, made in code", drawing({path(line), path(line, true, 1e300)}),
       "road #1 is too wide: 1.00e+300 world units wide, maximum 200.0 \u2014 lower the path's "
       "stroke-width in the drawing"},
      {"far out", drawing({path(line), path({{0, 0}, {0, -1'000'000.5}})}),
       "malformed road path #1: a point lies beyond 1000000 world units on an axis \u2014 fix "
       "the path element in the drawing"},
      {"roads too long in all", drawing(std::vector<RoadPath>(41, path({{0, 0}, {99'999, 0}}))),
       "roads too long in all: the drawing's roads run longer than 4000000 world units "
       "together \u2014 draw fewer or shorter roads"},
      {"one road too long", drawing({path(line), path({{0, 0}, {60'000, 0}, {100, 1}})}),
       "malformed road path #1: the road runs longer than 100000 world units \u2014 fix the "
       "path element in the drawing"},
      {"a road without points", drawing({path({})}),
       "malformed road path #0: fewer than two points \u2014 fix the path element in the "
       "drawing"},
  };
  for (const Case& c : cases) {
    auto g = AuthoredGraph::build(c.drawing);
    ASSERT_FALSE(g.ok()) << c.label;
    EXPECT_EQ(g.error().to_string(), c.display) << c.label;
  }

  RoadDrawing far_ramp = drawing({path({{0, 0}, {300, 0}}), path({{300, 0}, {300, 100}, {0, 0}})});
  // A ramp with a NaN among its numbers is refused as MalformedRamp, even though the roads
  // themselves compile.
  far_ramp.ramps.push_back({0, 0, NAN, 0});
  auto g = AuthoredGraph::build(far_ramp);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error(),
            (MapImportError{MapImportError::MalformedRamp{0, "unreadable number 'nan'"}}));

  // The reader stops an overflowing number before it reaches the compiler.
  auto overflow = AuthoredGraph::from_svg(svg({ring("M 0,0 L 1e999,0 L 0,100 z")}));
  ASSERT_FALSE(overflow.ok());
  EXPECT_TRUE(overflow.error().is<MapImportError::MalformedPath>()) << overflow.error();
}

// 20,000 roads (the limit) chained into one long loop: two rows of 9,999
// roads 100 long and a road closing each end.
std::vector<RoadPath> chained_loop() {
  std::vector<RoadPath> roads;
  // Row = (20000 - 2) / 2 = 9999 roads a row, plus the two end roads: 20000 in all.
  const std::size_t row = (road::MAX_DRAWING_ROADS - 2) / 2;
  for (std::size_t i = 0; i < row; ++i) {
    const double x = 100.0 * static_cast<double>(i);
    // Each row road bows 3 units off the line so it is no single straight. Consecutive roads share
    // exact end points, so each junction joins exactly two roads.
    roads.push_back(path({{x, 0}, {x + 50, 3}, {x + 100, 0}}));
  }
  // The right end sits at x 999,900, and its bulge at 999,950 stays inside the 1,000,000 axis
  // limit.
  const double end = 100.0 * static_cast<double>(row);
  roads.push_back(path({{end, 0}, {end + 50, 500}, {end, 1000}}));
  // The lower row is drawn right to left, so each road starts where the previous one ended.
  for (std::size_t i = row; i-- > 0;) {
    const double x = 100.0 * static_cast<double>(i);
    roads.push_back(path({{x + 100, 1000}, {x + 50, 997}, {x, 1000}}));
  }
  roads.push_back(path({{0, 1000}, {-50, 500}, {0, 0}}));
  return roads;
}

TEST(AuthoredGraphBuild, TheLargestAllowedDrawingCompiles) {
  std::vector<RoadPath> roads = chained_loop();
  ASSERT_EQ(roads.size(), road::MAX_DRAWING_ROADS);
  auto g = AuthoredGraph::build(drawing(std::move(roads)));
  ASSERT_TRUE(g.ok()) << g.error();
  // One junction per road, since each joins one road's end to the next road's start, and two edges
  // per road.
  EXPECT_EQ(g->junctions.size(), road::MAX_DRAWING_ROADS);
  EXPECT_EQ(g->edges.size(), 2 * road::MAX_DRAWING_ROADS);
  EXPECT_EQ(g->junctions[0].degree, 2u);
}

// Drawings no car could drive, which would hold the first race step for
// seconds while the roadside is cleared against every piece: refused with the
// first road that makes them so.
TEST(AuthoredGraphBuild, RefusesDrawingsDenserThanAnyDrivableRoad) {
  struct Case {
    const char* label;
    RoadDrawing drawing;
    std::string display;
  };
  // 200 roads chained into a ring of radius 600, each of them through the
  // same spot at the middle.
  std::vector<RoadPath> piled;
  // 200 evenly spaced points on a circle of radius 600 about the origin. The index wraps, so road
  // 199 ends where road 0 starts.
  const auto on_ring = [](std::size_t k) {
    const double a = 2.0 * kPi * static_cast<double>(k % 200) / 200.0;
    return Point{600.0 * std::cos(a), 600.0 * std::sin(a)};
  };
  for (std::size_t r = 0; r < 200; ++r) {
    // Every road passes through a point within 0.9 of the origin, so all 200 pile their length
    // into the squares there.
    piled.push_back(path({on_ring(r), {0, static_cast<double>(r % 10) * 0.1}, on_ring(r + 1)}));
  }
  std::vector<RoadPath> with_stray = piled;
  with_stray.push_back(path({on_ring(0), {5000, 5000}}));
  // One ring of 128,000 points heaped into a 9-unit square.
  std::vector<Point> heap;
  for (std::size_t i = 0; i < 128'000; ++i) {
    // 100 lattice spots 0.9 apart, covering 0 to 8.1 on each axis, each visited 1,280 times.
    // Repeating the first point closes the ring.
    heap.push_back({static_cast<double>(i % 10) * 0.9, static_cast<double>((i / 10) % 10) * 0.9});
  }
  heap.push_back(heap.front());
  // A star of 17 spokes meeting in the middle, their outer ends joined in a
  // ring; 16 spokes are fine.
  auto star = [](std::size_t spokes) {
    std::vector<RoadPath> roads;
    auto rim = [&](std::size_t k) {
      const double a = 2.0 * kPi * static_cast<double>(k % spokes) / static_cast<double>(spokes);
      return Point{400.0 * std::cos(a), 400.0 * std::sin(a)};
    };
    // Spokes are streets 8 wide from the centre to a rim of radius 400. The rim roads join
    // neighbouring rim points.
    for (std::size_t k = 0; k < spokes; ++k) roads.push_back(path({{0, 0}, rim(k)}, true, 8.0));
    for (std::size_t k = 0; k < spokes; ++k) roads.push_back(path({rim(k), rim(k + 1)}));
    return roads;
  };
  // With 17 spokes the centre has 17 ends. Road #16, the seventeenth spoke, is named, being the
  // one that passes the 16-end limit.
  const std::vector<Case> cases = {
      {"200 roads through one spot", drawing(piled),
       "malformed road path #28: the roads pack more than 4096 units of road into one "
       "64-unit square \u2014 fix the path element in the drawing"},
      // The ends are looked at before any square: a road that ends nowhere
      // is named first, however dense the rest.
      {"the same and a road that ends nowhere", drawing(with_stray),
       "dead-end road at world (5000.0, 5000.0): every road end must meet another road \u2014 "
       "extend the stroke until the endpoints touch (within the junction merge radius) or "
       "delete the stub"},
      {"a ring heaped into a 9-unit square", drawing({path(std::move(heap))}),
       "malformed road path #0: the roads pack more than 2048 road points into one 64-unit "
       "square \u2014 fix the path element in the drawing"},
      {"17 roads into one junction", drawing(star(17)),
       "malformed road path #16: more than 16 road ends meet at one junction \u2014 fix the "
       "path element in the drawing"},
  };
  for (const Case& c : cases) {
    auto g = AuthoredGraph::build(c.drawing);
    ASSERT_FALSE(g.ok()) << c.label;
    EXPECT_EQ(g.error().to_string(), c.display) << c.label;
  }
  // Sixteen spokes sit exactly at the limit and compile, with all sixteen ends at junction 0.
  auto sixteen = AuthoredGraph::build(drawing(star(16)));
  ASSERT_TRUE(sixteen.ok()) << sixteen.error();
  EXPECT_EQ(sixteen->junctions[0].degree, 16u);
}

// The crafted drawing as a file: a 192 KB ring of 16,000 curves whose 128,000
// points stay inside a 9-unit square. The reader takes it; the compiler
// refuses it.
TEST(AuthoredGraphBuild, AHeapedRingDrawingIsRefusedNotRaced) {
  std::string d = "M 0,0";
  // Each cubic keeps its control points inside the 9-unit square. 16,000 of them at 14 characters
  // each make a text over 190,000 bytes.
  for (int i = 0; i < 16'000; ++i) d += " C 9,0 9,9 0,9";
  d += " Z";
  const std::string text = svg({ring(d)});
  EXPECT_GT(text.size(), 190'000u);
  auto read = road_svg::parse_road_svg(text);
  ASSERT_TRUE(read.ok()) << read.error();
  // 128,002 = the M point + 16,000 cubics of 8 points each + the point Z adds. The reader flattens
  // each cubic into 8 points.
  EXPECT_EQ(read->roads[0].points.size(), 128'002u);
  auto g = AuthoredGraph::from_svg(text);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(g.error().to_string(),
            "malformed road path #0: the roads pack more than 4096 units of road into one 64-unit "
            "square \u2014 fix the path element in the drawing");
}

// The built-in city keeps well inside every density limit.
TEST(AuthoredGraphBuild, TheCityIsFarFromTheDensityLimits) {
  auto read = road_svg::parse_road_svg(road::skorv_city_drawing());
  ASSERT_TRUE(read.ok());
  // Points are counted per 64-unit cell keyed by floored coordinates.
  std::map<std::pair<long long, long long>, std::size_t> points;
  for (const RoadPath& r : read->roads) {
    for (const Point& p : r.points) {
      ++points[{static_cast<long long>(std::floor(p.x / 64)),
                static_cast<long long>(std::floor(p.y / 64))}];
    }
  }
  std::size_t most = 0;
  for (const auto& [cell, n] : points) most = std::max(most, n);
  // The busiest cell must hold under an eighth of the point limit, and the busiest junction under
  // half the degree limit, leaving room to grow the city.
  EXPECT_LT(most * 8, road::MAX_SQUARE_POINTS);
  auto g = AuthoredGraph::from_svg(road::skorv_city_drawing());
  ASSERT_TRUE(g.ok());
  std::uint64_t degree = 0;
  for (const auto& j : g->junctions) degree = std::max(degree, j.degree);
  EXPECT_LT(degree * 2, road::MAX_JUNCTION_DEGREE);
}

// ---------------------------------------------------------------------------
// Ramps

TEST(AuthoredGraphBuild, RampsLandOnTheNearestEdgeInTheirDirection) {
  struct Case {
    const char* label;
    std::string stroke;
    road::RampSpec want;
  };
  const std::vector<Case> cases = {
      {"along the road", "M 50,2 L 60,2", {55.0, 2.0, 10.0, 0.35, 12.0, 0, 0}},
      {"against the road: the reverse edge, mirrored",
       "M 250,2 L 240,2",
       {55.0, -2.0, 10.0, 0.35, 12.0, 1, 0}},
      {"slanted across the road", "M 100,-3 L 103,1", {101.5, -1.0, 5.0, 0.35, 12.0, 0, 0}},
  };
  for (const Case& c : cases) {
    const AuthoredGraph g = compile(svg({kLoop, ramp(c.stroke)}));
    ASSERT_EQ(g.ramps.size(), 1u) << c.label;
    EXPECT_EQ(g.ramps[0], c.want) << c.label;
  }

  // Streets carry their kind onto the ramp; ramps keep drawing order.
  const AuthoredGraph two =
      compile(svg({street("M 0,0 L 300,0"), ring("M 300,0 L 300,100 L 0,100 L 0,0"),
                   ramp("M 10,0 L 20,0"), ramp("M 150,100 L 140,100")}));
  ASSERT_EQ(two.ramps.size(), 2u);
  EXPECT_EQ(two.ramps[0].kind, 1);
  EXPECT_EQ(two.ramps[0].edge, 0u);
  EXPECT_EQ(two.ramps[1].kind, 0);
  EXPECT_EQ(two.ramps[1].edge, 2u);
  // Edge 2 is road 1 drawn forward: 100 up to (300,100), then leftward, so x 145 lies 100 + (300 -
  // 145) = 255 along.
  EXPECT_EQ(two.ramps[1].start, 255.0);
}

TEST(AuthoredGraphBuild, RampLandingRunMayEndExactlyAtTheRoadEnd) {
  // 300 - (196 + 12) = 92: just enough.
  const AuthoredGraph g = compile(svg({kLoop, ramp("M 191,0 L 201,0")}));
  ASSERT_EQ(g.ramps.size(), 1u);
  // 196 is the middle of the stroke from 191 to 201.
  EXPECT_EQ(g.ramps[0].start, 196.0);
}

// ---------------------------------------------------------------------------
// Queries

TEST(AuthoredGraphQueries, SouthRingStart) {
  // Ring junctions at y 100 and 300; a street junction at y 0 is farther
  // south but has no ring edge.
  const std::string rings = ring("M 0,100 L 200,100 L 200,300") + ring("M 200,300 L 0,300 L 0,100");
  const std::string streets = street("M 0,100 L 100,0") + street("M 100,0 L 200,300");
  struct Case {
    const char* label;
    std::string text;
    // The pair is the junction, then the edge leaving it.
    std::pair<std::uint64_t, std::uint64_t> want;
  };
  // Only junction positions count: in "tie", (100,-50) has the smallest y but is no junction. In
  // "no ring", junction 2 at (100,0) is lowest, and its first outgoing edge is 5, road 2's
  // reverse. In "first ring edge", junction 0's edges are 0 (street) and 3 (the ring's reverse),
  // so 3 is chosen.
  const std::vector<Case> cases = {
      {"smallest y with a ring edge", svg({rings, streets}), {0, 0}},
      {"no ring: smallest y overall",
       svg({street("M 0,100 L 200,100 L 200,300"), street("M 200,300 L 0,300 L 0,100"), streets}),
       {2, 5}},
      {"tie: the earlier junction",
       svg({ring("M 0,0 L 100,100 L 200,0"), ring("M 200,0 L 100,-50 L 0,0")}),
       {0, 0}},
      {"first ring edge of the junction",
       svg({street("M 0,0 L 100,100 L 200,0"), ring("M 200,0 L 100,-50 L 0,0")}),
       {0, 3}},
  };
  for (const Case& c : cases) {
    const AuthoredGraph g = compile(c.text);
    EXPECT_EQ(g.south_ring_start(), c.want) << c.label;
  }
}

// A graph made by hand: junction 0 at the origin with edges leaving it at the
// given headings (each paired with its reverse back to the origin).
AuthoredGraph star(const std::vector<double>& headings) {
  // Junction 0's degree is set only after all spokes are added. Each outer junction gets degree 1
  // and a single outgoing edge, the one back to the origin.
  AuthoredGraph g;
  g.junctions.push_back({0, 0, 0});
  g.outgoing.emplace_back();
  for (double h : headings) {
    const std::uint64_t j = g.junctions.size();
    const double x = 100 * std::cos(h), y = 100 * std::sin(h);
    g.junctions.push_back({x, y, 1});
    // Even edges leave the origin at heading h. Odd edges, starting at (x, y), return at heading h
    // + pi.
    g.outgoing.push_back({g.edges.size() + 1});
    g.outgoing[0].push_back(g.edges.size());
    g.edges.push_back(RouteEdge{{{0, 100, 0, h, 0, 0}}, 0, j, 11, 100, 0});
    g.edges.push_back(RouteEdge{{{0, 100, 0, h + kPi, x, y}}, j, 0, 11, 100, 0});
  }
  g.junctions[0].degree = g.outgoing[0].size();
  return g;
}

TEST(AuthoredGraphQueries, ContinuationTakesTheStraightestWayOn) {
  struct Case {
    const char* label;
    std::vector<double> headings;
    std::uint64_t arriving;  // an edge into the origin
    std::uint64_t want;
  };
  // Outgoing candidates are the even edges 0, 2, 4 and 6. In "gentler", edge 2 turns by 0.3 and
  // edge 4 by 0.2, so 4 wins. In "reversal either way", edge 0 is the arriving edge's own reverse
  // and is passed over while any other way exists, so 2 is chosen over 4.
  const std::vector<Case> cases = {
      // Arriving on edge 1, whose heading is -pi + pi = 0 (travelling +x).
      {"straight across", {-kPi, kPi / 2, 0.0, -kPi / 2}, 1, 4},
      {"gentler of two bends", {-kPi, 0.3, -0.2}, 1, 4},
      {"tie: the earlier outgoing edge", {-kPi, 0.5, -0.5}, 1, 2},
      {"nowhere else: turn back", {-kPi}, 1, 0},
      // A turn of -pi counts as pi: a tie, so the earlier edge.
      {"reversal either way is a tie", {-kPi, kPi, -kPi}, 1, 2},
  };
  for (const Case& c : cases) {
    const AuthoredGraph g = star(c.headings);
    EXPECT_EQ(g.continuation(c.arriving), c.want) << c.label;
  }

  // On a compiled graph: around the single ring the way on is the ring again.
  const AuthoredGraph loop = compile(svg({ring("M 0,0 L 200,0 L 200,200 L 0,200 z")}));
  EXPECT_EQ(loop.continuation(0), 0u);
  EXPECT_EQ(loop.continuation(1), 1u);
  const AuthoredGraph two = compile(svg({kLoop}));
  // On kLoop, edges 0 and 1 are road 0 and 2 and 3 are road 1. Arriving at (300,0) on edge 0
  // continues on edge 2, and arriving there on edge 3 continues on edge 1.
  EXPECT_EQ(two.continuation(0), 2u);
  EXPECT_EQ(two.continuation(2), 0u);
  EXPECT_EQ(two.continuation(3), 1u);
}

TEST(AuthoredGraphQueries, NearestEdgePosition) {
  const AuthoredGraph g = compile(svg({kLoop}));
  struct Case {
    const char* label;
    double x, y;
    EdgePosition want;
  };
  // Lateral is the offset along the left normal of travel, not the full distance. For (-30,-40),
  // the foot clamps to edge 0's start, giving lateral -40 though the point is 50 away. For
  // (-4,30), the last piece of edge 2 starts 400 along, at (0,100) heading -pi/2, giving distance
  // 470 and lateral -4.
  const std::vector<Case> cases = {
      {"left of travel is positive", 50, 5, {0, 50, 5}},
      {"right of travel is negative", 50, -5, {0, 50, -5}},
      {"second road's first piece", 310, 40, {2, 40, -10}},
      {"second road's last piece", -4, 30, {2, 470, -4}},
      {"before the start clamps to the start", -30, -40, {0, 0, -40}},
  };
  for (const Case& c : cases) {
    const EdgePosition p = g.nearest_edge_position(c.x, c.y);
    EXPECT_EQ(p.edge, c.want.edge) << c.label;
    EXPECT_NEAR(p.distance, c.want.distance, 1e-9) << c.label;
    EXPECT_NEAR(p.lateral, c.want.lateral, 1e-9) << c.label;
  }
  // Equally near two pieces: the first one found wins.
  const AuthoredGraph square = compile(svg({ring("M 0,0 L 200,0 L 200,200 L 0,200 z")}));
  // The square's centre is 100 from all four sides. Edge 0's first piece, found first, gives
  // distance 100 and lateral +100.
  EXPECT_EQ(square.nearest_edge_position(100, 100), (EdgePosition{0, 100, 100}));
  // A graph without edges answers with an all-zero position rather than failing.
  EXPECT_EQ(AuthoredGraph{}.nearest_edge_position(5, 5), (EdgePosition{0, 0, 0}));
}

// ---------------------------------------------------------------------------
// The built-in city

TEST(SkorvCity, DrawingHasItsPinnedFigures) {
  const std::string_view text = road::skorv_city_drawing();
  // Pinned figures: any edit to the city drawing, even in whitespace, must update these.
  EXPECT_EQ(text.size(), 24'506u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 143);
  EXPECT_TRUE(
      text.starts_with(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4008 3423">)"));
  const std::vector<std::string_view> paths = road_svg::elements(text, "path");
  EXPECT_EQ(paths.size(), 139u);
  for (std::string_view p : paths) {
    const bool is_ring = road_svg::attr(p, "class") == "ring";
    EXPECT_EQ(road_svg::attr(p, "stroke"), is_ring ? "#2e64a8" : "#3c3c3c");
    EXPECT_EQ(road_svg::attr(p, "stroke-width"), is_ring ? "22" : "17");
    EXPECT_EQ(road_svg::attr(p, "fill"), "none");
    EXPECT_EQ(road_svg::attr(p, "stroke-linecap"), "round");
    // One M, then straight L segments, every coordinate with one decimal.
    const std::string_view d = road_svg::attr(p, "d").value_or("");
    EXPECT_TRUE(d.starts_with("M ")) << d;
    EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 1) << d;
    EXPECT_EQ(std::count_if(d.begin(), d.end(),
                            [](char c) {
                              return std::isalpha(static_cast<unsigned char>(c)) && c != 'M' &&
                                     c != 'L';
                            }),
              0)
        << d;
    // Every coordinate carries one decimal. The M point and each L point each have two
    // coordinates, so the dots number 2 * (L count + 1).
    EXPECT_EQ(std::count(d.begin(), d.end(), '.'), 2 * (std::count(d.begin(), d.end(), 'L') + 1))
        << d;
  }
  const std::vector<std::string_view> lines = road_svg::elements(text, "line");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(road_svg::attr(lines[0], "id"), "scale:900");
  EXPECT_EQ(road_svg::attr(lines[0], "stroke-width"), "4");

  auto d = road_svg::parse_road_svg(text);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->scale, 1.0);
  EXPECT_TRUE(d->ramps.empty());
  // `fewest` starts at 100 and `most` at 0, so the loop's min and max take over from the first
  // road.
  std::size_t rings = 0, points = 0, fewest = 100, most = 0;
  double min_x = 1e9, max_x = -1e9, min_y = 1e9, max_y = -1e9;
  for (const RoadPath& r : d->roads) {
    rings += r.street ? 0 : 1;
    EXPECT_EQ(r.width, r.street ? 17.0 : 22.0);
    points += r.points.size();
    fewest = std::min(fewest, r.points.size());
    most = std::max(most, r.points.size());
    for (const Point& p : r.points) {
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
  }
  EXPECT_EQ(d->roads.size(), 139u);
  EXPECT_EQ(rings, 27u);
  EXPECT_EQ(points, 697u);
  // Every road has between 2 and 17 points.
  EXPECT_EQ(fewest, 2u);
  EXPECT_EQ(most, 17u);
  EXPECT_EQ(min_x, 0.0);
  EXPECT_EQ(max_x, 4007.6);
  EXPECT_EQ(min_y, 0.0);
  EXPECT_EQ(max_y, 3423.2);
}

TEST(SkorvCity, CompilesToNinetyOneJunctionsAndTwoHundredSeventyEdges) {
  const road::SharedAuthoredGraph city = road::AuthoredMapRef::graph();
  ASSERT_NE(city, nullptr);
  // 139 roads less four dropped connectors leave 135, and two edges each give 270. The 27 ring
  // roads give the 54 edges of kind 0.
  EXPECT_EQ(city->junctions.size(), 91u);
  EXPECT_EQ(city->edges.size(), 270u);
  EXPECT_TRUE(city->ramps.empty());
  // 139 roads, four two-point connectors dropped; all 27 ring roads kept.
  std::size_t ring_edges = 0;
  for (const RouteEdge& e : city->edges) ring_edges += e.kind == 0 ? 1 : 0;
  EXPECT_EQ(ring_edges, 54u);
  for (std::size_t j = 0; j < city->junctions.size(); ++j) {
    EXPECT_GE(city->junctions[j].degree, 2u) << "junction " << j;  // no dead end
    EXPECT_EQ(city->junctions[j].degree, city->outgoing[j].size());
  }
  // Every junction reachable from the first road.
  std::vector<bool> reached(city->junctions.size(), false);
  // A depth-first walk over outgoing edges from the first edge's start, with a stack, marking each
  // junction once.
  std::vector<std::uint64_t> todo{city->edges[0].from};
  reached[todo[0]] = true;
  while (!todo.empty()) {
    const std::uint64_t j = todo.back();
    todo.pop_back();
    for (std::uint64_t e : city->outgoing[j]) {
      if (!reached[city->edges[e].to]) {
        reached[city->edges[e].to] = true;
        todo.push_back(city->edges[e].to);
      }
    }
  }
  EXPECT_EQ(std::count(reached.begin(), reached.end(), true), 91);
  // The start is on the ring.
  const auto [start_junction, start_edge] = city->south_ring_start();
  EXPECT_EQ(city->edges[start_edge].from, start_junction);
  EXPECT_EQ(city->edges[start_edge].kind, 0);
}

TEST(SkorvCity, TheCitySharedEverywhereIsOneGraph) {
  std::vector<road::SharedAuthoredGraph> seen(8);
  std::vector<std::thread> threads;
  // Eight threads fetch the shared city at once. Each must get the very same object, seen by
  // comparing pointers, and not a copy built per thread.
  for (auto& s : seen) threads.emplace_back([&s] { s = road::AuthoredMapRef::graph(); });
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s.get(), road::AuthoredMapRef::graph().get());
  // And it is exactly what compiling the drawing gives.
  EXPECT_EQ(*seen[0], compile(std::string(road::skorv_city_drawing())));
}

TEST(AuthoredGraphBuild, CompilingTwiceGivesTheSameGraph) {
  const std::string text = std::string(road::skorv_city_drawing());
  const AuthoredGraph a = compile(text);
  const AuthoredGraph b = compile(text);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.total_length, b.total_length);
  // A copy shares nothing but compares equal.
  const AuthoredGraph c = a;
  EXPECT_EQ(c, a);
}

TEST(SkorvCity, IndexedRoadSearchesMatchTheFullSearch) {
  const road::SharedAuthoredGraph city = road::AuthoredMapRef::graph();
  road::AuthoredGraph plain = *city;
  // Clearing `forward_index` gives the plain copy that the indexed city is checked against. Its
  // answers must match exactly, down to the last bit of distance and lateral.
  plain.forward_index = {};
  road::SplitMix64 rng{61474};
  for (int i = 0; i < 4000; ++i) {
    // Points over the whole drawing and well outside it, some on junctions.
    const double x = -500.0 + 5000.0 * (static_cast<double>(rng.next() >> 11) / 9007199254740992.0);
    const double y = -500.0 + 4400.0 * (static_cast<double>(rng.next() >> 11) / 9007199254740992.0);
    const auto& j = city->junctions[i % city->junctions.size()];
    // Each random point is paired with a junction, cycling through all of them, where several
    // edges meet and ties between pieces are likeliest.
    for (const auto& [px, py] : {std::pair{x, y}, std::pair{j.x, j.y}}) {
      const road::EdgePosition a = city->nearest_edge_position(px, py);
      const road::EdgePosition b = plain.nearest_edge_position(px, py);
      ASSERT_EQ(a.edge, b.edge) << px << "," << py;
      ASSERT_EQ(a.distance, b.distance);
      ASSERT_EQ(a.lateral, b.lateral);
      // Radius 0 finds only edges touching the point. The larger radii reach across many index
      // cells.
      for (double radius : {0.0, 30.0, 250.0}) {
        ASSERT_EQ(city->edges_near(px, py, radius), plain.edges_near(px, py, radius));
      }
    }
  }
}

}  // namespace authored_graph_test
