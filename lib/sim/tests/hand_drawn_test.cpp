// The hand-drawn families are what they say: every one compiles, and each
// is drawn with the pieces its name promises (short ones where the hand
// drew short ones), so that the wall's tests over them test what they claim.
#include "sim/tests/hand_drawn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "sim/authored_graph.h"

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
    // Each family holds pieces no longer than about a quarter of its road's
    // width (the station gap the drawn road is sampled at): a rounded
    // corner of radius 30 is read as eight pieces of 5.9.
    double shortest = INFINITY;
    std::size_t pieces = 0;
    for (std::size_t e = 0; e < g->edges.size(); e += 2) {
      for (const road::EdgePiece& p : g->edges[e].pieces) {
        shortest = std::fmin(shortest, p.length);
        ++pieces;
      }
    }
    EXPECT_LT(shortest, 6.0);
    EXPECT_GT(pieces, 20u);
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
