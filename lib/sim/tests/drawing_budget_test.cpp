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

std::string refusal(const std::string& detail) {
  return "malformed road path " + detail + " \u2014 fix the path element in the drawing";
}

const std::string kPieces = "8192 route pieces (one per point and per 18.75 units of road)";

std::string layers(const std::string& road, const std::string& where) {
  return refusal(road + ": the roads lay more than 4 layers of road over the 256-unit square " +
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
      // Each fold of a road 200 wide lays half its width squared, 20,000:
      // 13 of them are more than four 256-unit squares.
      {"many tiny wide pieces on one spot", sim_test::folded_spot(12, 200.0),
       sim_test::folded_spot(13, 200.0), layers("#0", "(128, 128)")},
      // 25.6 right-angle turns to the square, each half the width squared,
      // and 362 units of road: 4 layers at a width of about 129.3.
      {"a wide zig-zag", sim_test::zigzag(100, 129.0), sim_test::zigzag(100, 129.5),
       layers("#0", "(384, 128)")},
      {"a wide roundabout", sim_test::roundabout(8, 50.0, 172.0),
       sim_test::roundabout(8, 50.0, 173.0), layers("#23", "(128, 128)")},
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
  // Its busiest squares hold a corner: 250 units of road either way (a
  // piece 1,000 long is laid in steps of 62.5) and half the width squared
  // for the turn.
  EXPECT_DOUBLE_EQ(use.cover_layers, (2.0 * 250.0 * 10.0 + 50.0) / (256.0 * 256.0));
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
// inside both rules.
TEST(DrawingBudget, TheCityIsFarFromTheBudget) {
  const auto city = road_svg::parse_road_svg(road::skorv_city_drawing());
  ASSERT_TRUE(city.ok());
  const road::RaceBudgetUse use = road::race_budget_use(*city);
  EXPECT_LT(use.reach_pieces * 4.0, road::MAX_REACH_PIECES);
  EXPECT_LT(use.cover_layers * 8.0, road::MAX_COVER_LAYERS);
  EXPECT_FALSE(road::check_race_budget(*city));
}

}  // namespace drawing_budget_test
