#include "sim/drawing_budget.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <string>
#include <vector>

#include "hostile_drawings.h"
#include "sim/authored_graph.h"

namespace drawing_budget_test {

namespace road = skorv_racer_sim::road;
namespace road_svg = skorv_racer_sim::road_svg;
using road::AuthoredGraph;
using sim_test::HostilePoints;

std::string refusal(const std::string& detail) {
  return "malformed road path " + detail + " \u2014 fix the path element in the drawing";
}

const std::string kPieces = "8192 route pieces (one per point and per 18.75 units of road)";

std::string layers(const std::string& road, const std::string& where) {
  return refusal(road + ": the roads lay more than 4 layers of road over the 16-unit square " +
                 "around world " + where);
}

// Each family of drawings that asks too much of a race frame, one step
// inside its rule and one step outside: the first compiles, the second is
// refused with the road that tips it over and where.
TEST(DrawingBudget, HostileDrawingsAtTheEdgeOfEachRule) {
  const std::string refusals[] = {
      refusal("#0: the road asks for more than " + kPieces + " starting at world (0, 0)"),
      refusal("#1: the roads near world (256, 256) ask for more than " + kPieces),
      refusal("#4: the roads near world (256, 256) ask for more than " + kPieces),
      layers("#0", "(-8, -8)"),
      layers("#0", "(8, 8)"),
      layers("#0", "(40, 8)"),
      layers("#12", "(120, 136)"),
  };
  const std::vector<sim_test::HostileFamily> families = sim_test::hostile_families();
  ASSERT_EQ(families.size(), std::size(refusals));
  for (std::size_t i = 0; i < families.size(); ++i) {
    const sim_test::HostileFamily& f = families[i];
    const auto inside = AuthoredGraph::from_svg(f.inside);
    EXPECT_TRUE(inside.ok()) << f.name << ": " << inside.error();
    const auto outside = AuthoredGraph::from_svg(f.outside);
    ASSERT_FALSE(outside.ok()) << f.name;
    EXPECT_EQ(outside.error().to_string(), refusals[i]) << f.name;
  }
}

// The figures the rules count, on drawings whose sums are plain.
TEST(DrawingBudget, CountsRoutePiecesAndLayers) {
  // A square loop of 4,000 units through 5 points: 5 + 4000 / 18.75.
  const auto square = road_svg::parse_road_svg(sim_test::hostile_svg(
      sim_test::hostile_path({{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, 10.0, true)));
  ASSERT_TRUE(square.ok()) << square.error();
  const road::RaceBudgetUse use = road::race_budget_use(*square);
  EXPECT_NEAR(use.reach_pieces, 5.0 + 4000.0 / 18.75, 1e-9);
  // A straight road 16 wide down the middle of a row of squares lays one
  // layer on them, and the same road drawn twice two.
  const HostilePoints row = {{0, 8}, {1000, 8}};
  const auto once =
      road_svg::parse_road_svg(sim_test::hostile_svg(sim_test::hostile_path(row, 16.0)));
  const auto twice = road_svg::parse_road_svg(
      sim_test::hostile_svg(sim_test::hostile_path(row, 16.0) + sim_test::hostile_path(row, 16.0)));
  ASSERT_TRUE(once.ok() && twice.ok());
  const double one = road::race_budget_use(*once).cover_layers;
  EXPECT_NEAR(one, 1.0, 0.05);
  EXPECT_NEAR(road::race_budget_use(*twice).cover_layers, 2.0 * one, 1e-9);
  // A road counts on every square around those it passes through, and on no
  // square farther off: two loops 3,000 apart on one long road never sum.
  const std::string apart = sim_test::hostile_svg(
      sim_test::hostile_path({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, 10.0, true) +
      sim_test::hostile_path({{0, 0}, {3000, 0}}, 10.0) +
      sim_test::hostile_path({{3000, 0}, {3200, 0}, {3200, 200}, {3000, 200}}, 10.0, true));
  const auto two = road_svg::parse_road_svg(apart);
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_NEAR(road::race_budget_use(*two).reach_pieces, 2.0 + 3000.0 / 18.75 + 5.0 + 800.0 / 18.75,
              1e-9);
}

// The built-in city (the drawing scripts/make_city_svg.py makes) keeps far
// inside the route rule, and its crossings lay about two layers of road.
TEST(DrawingBudget, TheCityIsFarFromTheBudget) {
  const auto city = road_svg::parse_road_svg(road::skorv_city_drawing());
  ASSERT_TRUE(city.ok());
  const road::RaceBudgetUse use = road::race_budget_use(*city);
  EXPECT_LT(use.reach_pieces * 4.0, road::MAX_REACH_PIECES);
  EXPECT_LT(use.cover_layers * 1.5, road::MAX_COVER_LAYERS);
  EXPECT_FALSE(road::check_race_budget(*city));
}

}  // namespace drawing_budget_test
