// The drawing budget counts what this file's route builders draw: every
// road in reach of the car whole, one station per piece start and per
// sampling step. A drawing the compiler takes must never give the racer
// more stations than the budget allows, wherever the car stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "scene/route_geometry.h"
#include "sim/authored_graph.h"
#include "sim/drawing_budget.h"
#include "sim/tests/hostile_drawings.h"

namespace route_budget_test {

namespace road = skorv_racer_sim::road;

static_assert(playtest::AUTHORED_REACH <= road::ROUTE_REACH);
static_assert(playtest::SAMPLE_STEP == road::ROUTE_STATION_STEP);

TEST(RouteBudget, DrawingsJustInsideTheBudgetStayInsideItWhereverTheCarIs) {
  struct Case {
    const char* label;
    std::string drawing;
    // The share of the budget the busiest place uses: the budget counts each
    // point and each 18.75 units, so that pieces shorter than a step (the
    // dense loop's are 6 long) draw fewer stations than it counts.
    double least_share;
  };
  const Case cases[] = {
      {"dense points on one long road", sim_test::dense_loop(6190), 0.75},
      {"a long straight road of short curves", sim_test::short_curves(1, 982), 0.95},
      {"four straight roads of short curves", sim_test::short_curves(4, 248), 0.95},
      {"the built-in city", std::string(road::skorv_city_drawing()), 0.0},
  };
  for (const Case& c : cases) {
    const auto graph = road::AuthoredGraph::from_svg(c.drawing);
    ASSERT_TRUE(graph.ok()) << c.label << ": " << graph.error();
    // Every junction and the start of the first pieces of the first road.
    std::size_t most = 0;
    auto count_at = [&](double x, double y) {
      std::size_t stations = 0;
      for (const auto& list : playtest::authored_street_stations(*graph, x, y)) {
        stations += list.size();
      }
      most = std::max(most, stations);
      EXPECT_LE(static_cast<double>(stations), road::MAX_REACH_PIECES) << c.label;
    };
    for (const road::AuthoredJunction& j : graph->junctions) count_at(j.x, j.y);
    const std::vector<road::EdgePiece>& pieces = graph->edges[0].pieces;
    for (std::size_t i = 0; i < pieces.size() && i < 64; ++i) count_at(pieces[i].x, pieces[i].y);
    EXPECT_GT(most, 0u) << c.label;
    EXPECT_GE(static_cast<double>(most), c.least_share * road::MAX_REACH_PIECES) << c.label;
  }
}

}  // namespace route_budget_test
