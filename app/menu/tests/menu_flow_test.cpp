/*
 * Tests the menu flow with no window or GPU: the rows each screen lists and which are off, the
 * view fields per screen, cursor stepping, screen changes, mode choice and whole runs to a launch
 * action. Each case builds a MenuDemo, either default or from new_menu_demo, and sets only the
 * fields it needs. It then calls flow_rows, flow_view, step, go_to, activate or menu_back and
 * compares the result against a table. The fixed clocks T0 and T1 show which call stamped
 * screen_changed or title_started.
 */
#include "menu/menu_flow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app {
namespace menu_flow_test {

// T1 is one second after T0, so a stamp equal to T1 proves that a later call set it and that
// construction did not.
const MenuInstant T0{};
const MenuInstant T1 = T0 + std::chrono::seconds(1);

// The first test pins this to five names in order, and the tables below rely on that count and
// order, for example index 2 being "dune".
FlowCards five_cards() {
  return FlowCards::gather();
}

// Disabled rows get " (off)" appended, so a single vector comparison checks each label and its
// enabled state together.
std::vector<std::string> labels(const std::vector<FlowRow>& rows) {
  std::vector<std::string> out;
  for (const FlowRow& r : rows) out.push_back(r.label + (r.enabled ? "" : " (off)"));
  return out;
}

TEST(FlowCards, GatherListsTheCarPresetsInOrder) {
  EXPECT_EQ(five_cards().names,
            (std::vector<std::string>{"standard", "muscle", "dune", "phantom", "hornet"}));
}

TEST(FlowNames, ScreensAndModesPrintTheirNames) {
  EXPECT_EQ(menu_screen_name(MenuScreen::Title), "Title");
  EXPECT_EQ(menu_screen_name(MenuScreen::Map), "Map");
  EXPECT_EQ(menu_screen_name(MenuScreen::VehP1), "VehP1");
  EXPECT_EQ(menu_screen_name(MenuScreen::VehP2), "VehP2");
  EXPECT_EQ(menu_screen_name(MenuScreen::Ready), "Ready");
  EXPECT_EQ(flow_mode_name(FlowMode::Race), "Race");
  EXPECT_EQ(flow_mode_name(FlowMode::Chase), "Chase");
  EXPECT_EQ(flow_mode_name(FlowMode::CouchVs), "CouchVs");
}

// An empty p1_car means player 1 has not chosen yet; empty_cards swaps the gathered five for a
// default FlowCards.
struct RowsCase {
  MenuScreen screen;
  FlowMode mode;
  std::optional<std::size_t> p1_car;
  bool empty_cards;
  std::vector<std::string> want;
};

// The world map in Race and CouchVs enables only Earth, while Chase lists four enabled city maps.
// On VehP2, player 1's car 2 is off, but an index of 9, past the five cards, turns nothing off.
// Empty cards fall back to a single "STANDARD" row.
TEST(FlowRows, EveryScreenListsItsRowsAndEnabledStates) {
  const std::vector<RowsCase> cases = {
      {MenuScreen::Title,
       FlowMode::Race,
       {},
       false,
       {"RACE", "CHASE", "COUCH VS", "GARAGE", "QUIT"}},
      {MenuScreen::Map,
       FlowMode::Race,
       {},
       false,
       {"SPACE (DELTA QUADRANT) (off)", "PLANET EARTH (NEO VEGAS)", "EUROPA (JUPITER) (off)",
        "THE MOON (off)"}},
      {MenuScreen::Map,
       FlowMode::CouchVs,
       {},
       false,
       {"SPACE (DELTA QUADRANT) (off)", "PLANET EARTH (NEO VEGAS)", "EUROPA (JUPITER) (off)",
        "THE MOON (off)"}},
      {MenuScreen::Map,
       FlowMode::Chase,
       {},
       false,
       {"DESERT HIGHWAY", "CANYON FORKS", "CITY", "SKORV CITY"}},
      {MenuScreen::VehP1,
       FlowMode::Race,
       {},
       false,
       {"standard", "muscle", "dune", "phantom", "hornet"}},
      {MenuScreen::VehP1, FlowMode::Race, {}, true, {"STANDARD"}},
      {MenuScreen::VehP2,
       FlowMode::CouchVs,
       {},
       false,
       {"standard", "muscle", "dune", "phantom", "hornet"}},
      {MenuScreen::VehP2,
       FlowMode::CouchVs,
       2,
       false,
       {"standard", "muscle", "dune (off)", "phantom", "hornet"}},
      {MenuScreen::VehP2,
       FlowMode::CouchVs,
       9,
       false,
       {"standard", "muscle", "dune", "phantom", "hornet"}},
      // The only car stays open to player 2.
      {MenuScreen::VehP2, FlowMode::CouchVs, 0, true, {"STANDARD"}},
      {MenuScreen::Ready, FlowMode::Race, {}, false, {"GO"}},
  };
  // Each case starts from a default MenuDemo rather than new_menu_demo, so only mode and p1_car
  // differ between cases.
  for (const RowsCase& c : cases) {
    MenuDemo demo;
    demo.mode = c.mode;
    demo.p1_car = c.p1_car;
    const FlowCards cards = c.empty_cards ? FlowCards{} : five_cards();
    EXPECT_EQ(labels(flow_rows(c.screen, demo, cards)), c.want) << menu_screen_name(c.screen);
  }
}

// With real names as well as with the empty fallback, a single card that player 1 holds stays
// enabled for player 2.
TEST(FlowRows, OneCardIsNeverTakenFromPlayerTwo) {
  MenuDemo demo;
  demo.mode = FlowMode::CouchVs;
  demo.p1_car = 0;
  const FlowCards one{{"standard"}};
  EXPECT_EQ(labels(flow_rows(MenuScreen::VehP2, demo, one)),
            (std::vector<std::string>{"standard"}));
}

// The cursor of 3 is passed in and comes back unchanged on every screen, even where fewer rows
// exist. taken is filled only on VehP2, where it equals p1_car (1). The step index reads 0 for
// Map, 1 for both car screens and 2 for Ready.
TEST(FlowView, FieldsPerScreen) {
  MenuDemo demo = new_menu_demo(five_cards(), T0);
  demo.mode = FlowMode::CouchVs;
  demo.p1_car = 1;
  struct Want {
    MenuScreen screen;
    std::optional<std::size_t> step;
    std::optional<std::string_view> title, subtitle;
    bool back, p2;
    float static_amount;
    std::optional<std::size_t> taken;
  };
  const Want wants[] = {
      {MenuScreen::Title, {}, {}, {}, false, false, 0.55f, {}},
      {MenuScreen::Map, 0, "CHOOSE MAP", {}, true, false, 0.08f, {}},
      {MenuScreen::VehP1, 1, "CHOOSE CAR", "PLAYER 1", true, false, 0.08f, {}},
      {MenuScreen::VehP2, 1, "CHOOSE CAR", "PLAYER 2", true, true, 0.08f, 1},
      {MenuScreen::Ready, 2, "READY", {}, true, false, 0.08f, {}},
  };
  for (const Want& w : wants) {
    const FlowView v = flow_view(w.screen, 3, demo, demo.cards);
    EXPECT_EQ(v.screen, w.screen);
    EXPECT_EQ(v.step, w.step);
    EXPECT_EQ(v.title, w.title);
    EXPECT_EQ(v.subtitle, w.subtitle);
    EXPECT_EQ(v.show_back, w.back);
    EXPECT_EQ(v.player_two, w.p2);
    EXPECT_EQ(v.static_amount, w.static_amount);
    EXPECT_EQ(v.taken, w.taken);
    EXPECT_EQ(v.cursor, 3u);
    EXPECT_EQ(v.fade, 0.0f);
    EXPECT_EQ(v.reveal, 1.0f);
    EXPECT_EQ(v.art, nullptr);
    EXPECT_EQ(v.loadouts.has_value(), w.screen == MenuScreen::Ready);
  }
}

struct ReadyCase {
  FlowMode mode;
  std::size_t map;
  std::optional<std::size_t> p1, p2;
  bool empty_cards;
  std::string_view mode_label, map_label;
  std::vector<std::string> cars;
};

// The map index is read through the mode's table: 3 gives PLANET EARTH in Race and CouchVs but
// SKORV CITY in Chase, and 0 in Chase gives DESERT HIGHWAY. The Race case with map 0 expects
// UNKNOWN. A missing car, an index of 7 or empty cards each show STANDARD, and only CouchVs has
// two loadouts.
TEST(FlowView, ReadyShowsModeMapAndLoadouts) {
  const std::vector<ReadyCase> cases = {
      {FlowMode::Race, 3, 0, {}, false, "RACE", "PLANET EARTH", {"standard"}},
      {FlowMode::Chase, 3, 2, {}, false, "CHASE", "SKORV CITY", {"dune"}},
      {FlowMode::Chase, 0, 2, {}, false, "CHASE", "DESERT HIGHWAY", {"dune"}},
      {FlowMode::CouchVs, 3, 0, 1, false, "COUCH VS", "PLANET EARTH", {"standard", "muscle"}},
      {FlowMode::CouchVs, 3, {}, 7, false, "COUCH VS", "PLANET EARTH", {"STANDARD", "STANDARD"}},
      {FlowMode::Race, 0, 1, {}, false, "RACE", "UNKNOWN", {"muscle"}},
      {FlowMode::Race, 3, {}, {}, true, "RACE", "PLANET EARTH", {"STANDARD"}},
  };
  for (const ReadyCase& c : cases) {
    MenuDemo demo;
    demo.mode = c.mode;
    demo.map = c.map;
    demo.p1_car = c.p1;
    demo.p2_car = c.p2;
    const FlowCards cards = c.empty_cards ? FlowCards{} : five_cards();
    const FlowView v = flow_view(MenuScreen::Ready, 0, demo, cards);
    EXPECT_EQ(v.mode_label, c.mode_label);
    EXPECT_EQ(v.map_label, c.map_label);
    ASSERT_TRUE(v.loadouts);
    std::vector<std::string> cars;
    for (const FlowLoadout& l : *v.loadouts) cars.push_back(l.car_name);
    EXPECT_EQ(cars, c.cars);
  }
}

// The name is cut at the first '(' and the space before it is dropped, so "A (B (C)" gives "A".
// Text without a parenthesis, including the empty string, comes back whole.
TEST(MapCardName, CutsBeforeTheFirstParenthesis) {
  EXPECT_EQ(map_card_name("PLANET EARTH (NEO VEGAS)"), "PLANET EARTH");
  EXPECT_EQ(map_card_name("SPACE (DELTA QUADRANT)"), "SPACE");
  EXPECT_EQ(map_card_name("THE MOON"), "THE MOON");
  EXPECT_EQ(map_card_name("A (B (C)"), "A");
  EXPECT_EQ(map_card_name(""), "");
}

// title_started is stamped with the creation time, while screen_changed stays empty until the
// first go_to.
TEST(MenuDemo, StartsOnTitleWithRaceMapThreeAndNoCars) {
  const MenuDemo demo = new_menu_demo(five_cards(), T0);
  EXPECT_EQ(demo.screen, MenuScreen::Title);
  EXPECT_EQ(demo.mode, FlowMode::Race);
  EXPECT_EQ(demo.map, 3u);
  EXPECT_EQ(demo.cursor, 0u);
  EXPECT_FALSE(demo.p1_car);
  EXPECT_FALSE(demo.p2_car);
  EXPECT_FALSE(demo.screen_changed);
  EXPECT_EQ(demo.title_started, T0);
}

// moves are the deltas passed to step one at a time, and cursors are the cursor values expected
// after each one.
struct StepCase {
  MenuScreen screen;
  FlowMode mode;
  std::optional<std::size_t> p1;
  std::size_t start;
  std::vector<std::int32_t> moves;
  std::vector<std::size_t> cursors;
};

// Title +1 from 0 runs 1 to 4 and then wraps to 0, and -1 from 0 wraps to 4. In Chase, -1 from 0
// gives 3. On VehP2 with car 2 taken, starting at 1, the moves +1, +1, -1, -1 visit 3, 4, 3, 1. A
// cursor of 99 counts as row 4, so +1 wraps it to 0.
TEST(MenuDemo, StepWrapsAndSkipsDisabledRows) {
  const std::vector<StepCase> cases = {
      {MenuScreen::Title, FlowMode::Race, {}, 0, {1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 0, 1}},
      {MenuScreen::Title, FlowMode::Race, {}, 0, {-1, -1}, {4, 3}},
      // Only the Earth row is reachable on the world map, either way.
      {MenuScreen::Map, FlowMode::Race, {}, 1, {1, -1, 1}, {1, 1, 1}},
      {MenuScreen::Map, FlowMode::CouchVs, {}, 0, {-1}, {1}},
      {MenuScreen::Map, FlowMode::Chase, {}, 0, {-1, 1, 1}, {3, 0, 1}},
      // Player 1's car 2 is skipped on player 2's screen.
      {MenuScreen::VehP2, FlowMode::CouchVs, 2, 1, {1, 1, -1, -1}, {3, 4, 3, 1}},
      // A cursor past the end starts from the last row.
      {MenuScreen::Title, FlowMode::Race, {}, 99, {1}, {0}},
      {MenuScreen::Ready, FlowMode::Race, {}, 0, {1, -1}, {0, 0}},
  };
  for (const StepCase& c : cases) {
    MenuDemo demo = new_menu_demo(five_cards(), T0);
    demo.screen = c.screen;
    demo.mode = c.mode;
    demo.p1_car = c.p1;
    demo.cursor = c.start;
    std::vector<std::size_t> got;
    for (std::int32_t d : c.moves) {
      demo.step(d);
      got.push_back(demo.cursor);
    }
    EXPECT_EQ(got, c.cursors) << menu_screen_name(c.screen);
  }
}

// This builds its own single card without new_menu_demo, so the case below checks the one-card
// rule through step and not through flow_rows.
TEST(MenuDemo, StepOnAScreenWithoutEnabledRowsKeepsTheCursor) {
  MenuDemo demo;
  demo.screen = MenuScreen::VehP2;
  demo.cursor = 0;
  demo.p1_car = 0;
  demo.cards.names = {"a"};
  demo.step(1);  // the only car stays enabled: cursor stays on it
  EXPECT_EQ(demo.cursor, 0u);
}

// Going to Map puts the cursor on 1 because row 0 is off in Race, and it clears the title_started
// stamp that new_menu_demo set. Only a go_to to Title stamps title_started again, here with T1.
TEST(MenuDemo, GotoPutsTheCursorOnTheFirstEnabledRowAndStampsTheClock) {
  MenuDemo demo = new_menu_demo(five_cards(), T0);
  demo.cursor = 4;
  demo.go_to(MenuScreen::Map, T1);
  EXPECT_EQ(demo.screen, MenuScreen::Map);
  EXPECT_EQ(demo.cursor, 1u);
  EXPECT_EQ(demo.screen_changed, T1);
  EXPECT_FALSE(demo.title_started);

  demo.mode = FlowMode::CouchVs;
  demo.p1_car = 0;
  demo.go_to(MenuScreen::VehP2, T0);
  EXPECT_EQ(demo.cursor, 1u);  // row 0 is player 1's

  demo.go_to(MenuScreen::Title, T1);
  EXPECT_EQ(demo.cursor, 0u);
  EXPECT_EQ(demo.title_started, T1);
}

// Title row 1 is CHASE. activate returns no action here, because the mode rows only change screen.
TEST(MenuDemo, ChoosingAModeClearsCarsOnlyWhenItChanges) {
  MenuDemo demo = new_menu_demo(five_cards(), T0);
  demo.p1_car = 1;
  demo.p2_car = 2;
  // From the initial Race, CHASE clears the cars and picks map 0.
  EXPECT_FALSE(demo.activate(1, T1));
  EXPECT_EQ(demo.mode, FlowMode::Chase);
  EXPECT_EQ(demo.map, 0u);
  EXPECT_FALSE(demo.p1_car);
  EXPECT_FALSE(demo.p2_car);
  EXPECT_EQ(demo.screen, MenuScreen::Map);
  EXPECT_EQ(demo.screen_changed, T1);

  // CHASE again keeps the choices.
  demo.map = 2;
  // Going back to Title with go_to does not reset the mode, so the second CHASE finds the mode
  // unchanged.
  demo.p1_car = 4;
  demo.go_to(MenuScreen::Title, T0);
  EXPECT_FALSE(demo.activate(1, T1));
  EXPECT_EQ(demo.map, 2u);
  EXPECT_EQ(demo.p1_car, 4u);

  // COUCH VS resets to the world table's map.
  demo.go_to(MenuScreen::Title, T0);
  EXPECT_FALSE(demo.activate(2, T1));
  EXPECT_EQ(demo.mode, FlowMode::CouchVs);
  EXPECT_EQ(demo.map, 3u);
  EXPECT_FALSE(demo.p1_car);
}

// GARAGE (row 3) starts at once with no cars even though p1_car is 2, map 3 and MODE_RACER, and
// leaves the screen and the choice as they were. Row 4 quits, and rows 5 and 99, past the five
// rows, do nothing.
TEST(MenuDemo, GarageAndQuitLeaveTheirActions) {
  MenuDemo demo = new_menu_demo(five_cards(), T0);
  demo.p1_car = 2;
  const auto garage = demo.activate(3, T1);
  ASSERT_TRUE(garage);
  EXPECT_EQ(*garage, MenuAction(MenuStart{std::nullopt, std::nullopt, 3, MODE_RACER}));
  EXPECT_EQ(demo.screen, MenuScreen::Title);
  EXPECT_EQ(demo.p1_car, 2u);
  EXPECT_EQ(demo.activate(4, T1), MenuAction(MenuQuit{}));
  EXPECT_FALSE(demo.activate(5, T1));
  EXPECT_FALSE(demo.activate(99, T1));
  EXPECT_EQ(demo.screen, MenuScreen::Title);
}

// mode_row is activated on Title, then each entry of rows on the matching entry of screens. Only
// the last activation, on Ready, should return an action.
struct RunCase {
  std::size_t mode_row;
  std::vector<std::size_t> rows;  // after the title row, one per screen up to Ready
  std::vector<MenuScreen> screens;
  MenuStart want;
};

// The MenuStart fields read player 1's car, player 2's car, map and mode. In Race, map row 1
// (Earth) becomes map 3, car 2 is chosen and the mode is MODE_RIVAL. In Chase, map row 2 becomes
// map 2, car 4 is chosen and the mode is MODE_RACER. In CouchVs, Earth again gives 3, with cars 0
// and 3 and MODE_COUCH.
TEST(MenuDemo, WholeRunsReachTheirLaunch) {
  const std::vector<RunCase> cases = {
      {0,
       {1, 2, 0},
       {MenuScreen::Map, MenuScreen::VehP1, MenuScreen::Ready},
       {2, std::nullopt, 3, MODE_RIVAL}},
      {1,
       {2, 4, 0},
       {MenuScreen::Map, MenuScreen::VehP1, MenuScreen::Ready},
       {4, std::nullopt, 2, MODE_RACER}},
      {2,
       {1, 0, 3, 0},
       {MenuScreen::Map, MenuScreen::VehP1, MenuScreen::VehP2, MenuScreen::Ready},
       {0, 3, 3, MODE_COUCH}},
  };
  for (const RunCase& c : cases) {
    MenuDemo demo = new_menu_demo(five_cards(), T0);
    EXPECT_FALSE(demo.activate(c.mode_row, T1));
    std::optional<MenuAction> last;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(demo.screen, c.screens[i]);
      last = demo.activate(c.rows[i], T1);
      if (i + 1 < c.rows.size()) {
        EXPECT_FALSE(last);
      }
    }
    EXPECT_EQ(last, MenuAction(c.want));
  }
}

// Each refused row must leave the screen in place. On VehP2 the row that player 1 holds must also
// leave p2_car empty.
TEST(MenuDemo, DisabledRowsRefuseActivation) {
  MenuDemo demo = new_menu_demo(five_cards(), T0);
  demo.activate(0, T1);  // Race: world map
  for (std::size_t row : {0u, 2u, 3u, 4u}) {
    EXPECT_FALSE(demo.activate(row, T1));
    EXPECT_EQ(demo.screen, MenuScreen::Map);
  }
  demo.mode = FlowMode::CouchVs;
  demo.p1_car = 1;
  demo.go_to(MenuScreen::VehP2, T1);
  EXPECT_FALSE(demo.activate(1, T1));
  EXPECT_EQ(demo.screen, MenuScreen::VehP2);
  EXPECT_FALSE(demo.p2_car);
}

// With no cards, the single fallback row still moves on to Ready, but it clears the p1_car of 3
// that was set by hand, so the loadout falls back to STANDARD.
TEST(MenuDemo, EmptyCardsLeaveTheCarChoiceEmpty) {
  MenuDemo demo = new_menu_demo(FlowCards{}, T0);
  demo.activate(0, T1);
  demo.activate(1, T1);
  EXPECT_EQ(demo.screen, MenuScreen::VehP1);
  demo.p1_car = 3;
  EXPECT_FALSE(demo.activate(0, T1));
  EXPECT_FALSE(demo.p1_car);
  EXPECT_EQ(demo.screen, MenuScreen::Ready);
  EXPECT_EQ((*flow_view(MenuScreen::Ready, 0, demo, demo.cards).loadouts)[0].car_name, "STANDARD");
}

// From Ready, back goes to VehP2 only in CouchVs; Race and Chase skip to VehP1. The cursor moves
// to the first enabled row, which is 0 on every target except the Race world map, where it is 1.
// p1_car is kept.
TEST(MenuDemo, BackWalksTheScreensAndKeepsTheChoices) {
  struct BackCase {
    MenuScreen from;
    FlowMode mode;
    MenuScreen to;
  };
  const BackCase cases[] = {
      {MenuScreen::Map, FlowMode::Race, MenuScreen::Title},
      {MenuScreen::VehP1, FlowMode::Race, MenuScreen::Map},
      {MenuScreen::VehP2, FlowMode::CouchVs, MenuScreen::VehP1},
      {MenuScreen::Ready, FlowMode::CouchVs, MenuScreen::VehP2},
      {MenuScreen::Ready, FlowMode::Race, MenuScreen::VehP1},
      {MenuScreen::Ready, FlowMode::Chase, MenuScreen::VehP1},
  };
  for (const BackCase& c : cases) {
    MenuDemo demo = new_menu_demo(five_cards(), T0);
    demo.screen = c.from;
    demo.mode = c.mode;
    demo.p1_car = 2;
    demo.cursor = 4;
    menu_back(demo, T1);
    EXPECT_EQ(demo.screen, c.to);
    EXPECT_EQ(demo.p1_car, 2u);
    EXPECT_EQ(demo.screen_changed, T1);
    EXPECT_TRUE(demo.cursor == 0 || (c.to == MenuScreen::Map && demo.cursor == 1));
  }
}

// Back on Title leaves everything as it was: the cursor stays at 3, screen_changed stays empty and
// title_started keeps T0.
TEST(MenuDemo, BackOnTitleDoesNothing) {
  MenuDemo demo = new_menu_demo(five_cards(), T0);
  demo.cursor = 3;
  menu_back(demo, T1);
  EXPECT_EQ(demo.screen, MenuScreen::Title);
  EXPECT_EQ(demo.cursor, 3u);
  EXPECT_FALSE(demo.screen_changed);
  EXPECT_EQ(demo.title_started, T0);
}

}  // namespace menu_flow_test
}  // namespace app
