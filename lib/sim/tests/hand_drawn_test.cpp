// The hand-drawn families are what they say: every one compiles, and each
// is drawn with the pieces its name promises (short ones where the hand
// drew short ones), so that the wall's tests over them test what they claim.
#include "sim/tests/hand_drawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "sim/authored_graph.h"
#include "sim/road_svg.h"

namespace {

namespace road = skorv_racer_sim::road;

TEST(HandDrawn, EveryFamilyIsAcceptedAtEveryOffset) {
  const std::vector<sim_test::HandDrawing> all = sim_test::hand_drawn_families();
  EXPECT_EQ(all.size(), 14u * std::size(sim_test::HAND_OFFSETS));
  for (const sim_test::HandDrawing& d : all) {
    SCOPED_TRACE(d.name);
    const auto g = road::AuthoredGraph::from_svg(d.svg);
    EXPECT_TRUE(g.ok()) << g.error();
    if (!g.ok()) continue;
    // Each family is drawn with pieces no longer than about a quarter of
    // its road's width (the station gap): a rounded corner of radius 30 is
    // read as eight pieces of 5.9.
    const auto drawn = skorv_racer_sim::road_svg::parse_road_svg(d.svg);
    ASSERT_TRUE(drawn.ok());
    double shortest = INFINITY;
    std::size_t pieces = 0;
    for (const skorv_racer_sim::road_svg::RoadPath& r : drawn->roads) {
      for (std::size_t i = 1; i < r.points.size(); ++i) {
        shortest = std::fmin(shortest, std::hypot(r.points[i].x - r.points[i - 1].x,
                                                  r.points[i].y - r.points[i - 1].y));
        ++pieces;
      }
    }
    EXPECT_LT(shortest, 6.0);
    EXPECT_GT(pieces, 20u);
    // Compiled, every piece but a road's last stands a station gap long.
    for (std::size_t e = 0; e < g->edges.size(); e += 2) {
      const road::RouteEdge& edge = g->edges[e];
      for (std::size_t k = 0; k + 1 < edge.pieces.size(); ++k) {
        ASSERT_GE(edge.pieces[k].length, road::station_gap(edge.half_width)) << e << " " << k;
      }
    }
  }
}

TEST(HandDrawn, ThinningKeepsEveryPointAGapApartAndTheEndsExactly) {
  using skorv_racer_sim::road_svg::Point;
  const struct {
    std::vector<Point> in;
    double gap;
    std::vector<Point> want;
  } cases[] = {
      // Points a gap apart or more: all kept.
      {{{0, 0}, {5, 0}, {10, 0}, {20, 1}}, 5.0, {{0, 0}, {5, 0}, {10, 0}, {20, 1}}},
      // Nearer than the gap to the last kept: left out.
      {{{0, 0}, {2, 1}, {4, 0}, {6, 1}, {8, 0}, {11, 0}}, 5.0, {{0, 0}, {6, 1}, {11, 0}}},
      {{{0, 0}, {2, 1}, {4, 0}, {6, 1}, {8, 0}, {10, 0}}, 5.0, {{0, 0}, {10, 0}}},
      // The end stands in the stead of a kept point too near it.
      {{{0, 0}, {6, 0}, {12, 0}, {14, 0}}, 5.0, {{0, 0}, {6, 0}, {14, 0}}},
      // But never in the first's: a tiny closed loop keeps every point.
      {{{0, 0}, {4, 0}, {4, 3}, {0, 0}}, 5.5, {{0, 0}, {4, 0}, {4, 3}, {0, 0}}},
      {{{0, 0}, {3, 0}}, 5.0, {{0, 0}, {3, 0}}},
  };
  for (const auto& c : cases) {
    const std::vector<Point> got = road::thinned_road_points(c.in, c.gap);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].x, c.want[i].x) << i;
      EXPECT_EQ(got[i].y, c.want[i].y) << i;
    }
  }
}

TEST(HandDrawn, TheFreehandLoopHasThousandsOfPointsAFewUnitsApart) {
  const std::vector<sim_test::HandPoint> pts = sim_test::freehand_points(3000, 2.5, 0.7);
  ASSERT_EQ(pts.size(), 3000u);
  double longest = 0.0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const sim_test::HandPoint& a = pts[i];
    const sim_test::HandPoint& b = pts[(i + 1) % pts.size()];
    longest = std::fmax(longest, std::hypot(b.x - a.x, b.y - a.y));
  }
  EXPECT_LT(longest, 5.0);
}

}  // namespace
