#include "sim/drawing_budget.h"

#include <gtest/gtest.h>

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
  struct Case {
    const char* label;
    std::string inside;
    std::string outside;
    std::string refusal;
  };
  const Case cases[] = {
      // 6,191 points and z's closing point plus 37,509.375 units of road
      // (2,000.5 pieces): 8,191.5 pieces, then 8,192.5.
      {"dense points on one long road", sim_test::dense_loop(6190), sim_test::dense_loop(6191),
       refusal("#0: the road asks for more than " + kPieces + " starting at world (0, 0)")},
      // 8.16 pieces a curve and 0.16 for the loop beside it.
      {"a long straight road of short curves", sim_test::short_curves(1, 982),
       sim_test::short_curves(1, 983),
       refusal("#1: the roads near world (256, 256) ask for more than " + kPieces)},
      {"four straight roads of short curves side by side", sim_test::short_curves(4, 248),
       sim_test::short_curves(4, 249),
       refusal("#4: the roads near world (256, 256) ask for more than " + kPieces)},
      // Each fold of a road 60 wide lays half its width squared, 1,800,
      // over a patch as wide as the road: the sixth takes the squares near
      // the spot past four layers of 256.
      {"many tiny wide pieces on one spot", sim_test::folded_spot(5, 60.0),
       sim_test::folded_spot(6, 60.0), layers("#0", "(-8, -8)")},
      // 10 units a tooth, each turn a right angle: about 0.094 layers a
      // unit of width.
      {"a wide zig-zag", sim_test::zigzag(100, 41.5), sim_test::zigzag(100, 42.0),
       layers("#0", "(40, 8)")},
      {"a wide roundabout", sim_test::roundabout(8, 50.0, 87.5),
       sim_test::roundabout(8, 50.0, 88.0), layers("#12", "(120, 136)")},
  };
  for (const Case& c : cases) {
    const auto inside = AuthoredGraph::from_svg(c.inside);
    EXPECT_TRUE(inside.ok()) << c.label << ": " << inside.error();
    const auto outside = AuthoredGraph::from_svg(c.outside);
    ASSERT_FALSE(outside.ok()) << c.label;
    EXPECT_EQ(outside.error().to_string(), c.refusal) << c.label;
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
