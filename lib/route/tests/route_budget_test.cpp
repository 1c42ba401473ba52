// The drawing budget is an upper bound on what the route builders draw: it
// counts every road near a place whole, one route piece per drawn point and
// per sampling step, while the racer draws only the pieces in reach of the
// car, about a station per sampling step along each piece and none nearer
// the one before than the road's station gap. A drawing the compiler takes
// must never give the racer more stations than the budget counts, wherever
// the car stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "route/route_stations.h"
#include "sim/authored_graph.h"
#include "sim/drawing_budget.h"
#include "sim/road_svg.h"
#include "sim/tests/hostile_drawings.h"

namespace route_budget_test {

namespace road = skorv_racer_sim::road;

// A closed square loop `side` on a side through points `step` apart, 10 wide.
std::string square_loop(double side, double step) {
  sim_test::HostilePoints pts;
  const double corner[4][2] = {{0, 0}, {side, 0}, {side, side}, {0, side}};
  const double dir[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (int k = 0; k < 4; ++k) {
    for (double t = 0.0; t < side; t += step) {
      pts.push_back({corner[k][0] + dir[k][0] * t, corner[k][1] + dir[k][1] * t});
    }
  }
  return sim_test::hostile_svg(sim_test::hostile_path(pts, 10.0, true));
}

TEST(RouteBudget, DrawingsJustInsideTheBudgetStayInsideItWhereverTheCarIs) {
  struct Case {
    std::string_view label;
    std::string drawing;
    // The least share of the budget's count the racer builds at the busiest
    // place. The budget counts whole roads and every point, so on a long
    // road most of what it counts is out of reach and on tiny pieces most
    // points are thinned out: no share there. A small loop lies wholly in
    // reach of any place on it, and with pieces at least a station gap long
    // the racer builds about what the budget counts: the count is a tight
    // bound there, not one so slack that any builder passes it.
    double least_share = 0.0;
  };
  std::vector<Case> cases;
  for (sim_test::HostileFamily& f : sim_test::hostile_families()) {
    cases.push_back({f.name, std::move(f.inside)});
  }
  cases.push_back({"the built-in city", std::string(road::skorv_city_drawing())});
  // 64 steps of road and 5 points; then 400 pieces 3 long, more than the
  // station gap of a road 10 wide, and 64 steps.
  cases.push_back({"a small loop of long pieces", square_loop(300.0, 300.0), 0.9});
  cases.push_back({"a small loop of short pieces", square_loop(300.0, 3.0), 0.8});
  for (const Case& c : cases) {
    const auto drawing = skorv_racer_sim::road_svg::parse_road_svg(c.drawing);
    ASSERT_TRUE(drawing.ok()) << c.label << ": " << drawing.error();
    const double counted = road::race_budget_use(*drawing).reach_pieces;
    const auto graph = road::AuthoredGraph::build(*drawing);
    ASSERT_TRUE(graph.ok()) << c.label << ": " << graph.error();
    std::size_t most = 0;
    auto count_at = [&](double x, double y) {
      std::size_t stations = 0;
      for (const auto& list : playtest::authored_street_stations(*graph, x, y)) {
        stations += list.size();
      }
      most = std::max(most, stations);
      EXPECT_LE(static_cast<double>(stations), counted) << c.label << " at " << x << ", " << y;
    };
    // Every junction and a few pieces of every road.
    for (const road::AuthoredJunction& j : graph->junctions) count_at(j.x, j.y);
    for (std::size_t e = 0; e < graph->edges.size(); e += 2) {
      const std::vector<road::EdgePiece>& pieces = graph->edges[e].pieces;
      const std::size_t stride = std::max<std::size_t>(pieces.size() / 8, 1);
      for (std::size_t i = 0; i < pieces.size(); i += stride) count_at(pieces[i].x, pieces[i].y);
    }
    EXPECT_GT(most, 0u) << c.label;
    EXPECT_GE(static_cast<double>(most), c.least_share * counted) << c.label;
  }
}

}  // namespace route_budget_test
