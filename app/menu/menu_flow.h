#pragma once
// The menu's state machine: five screens, the mode and map tables, the rows of
// each screen, the view model the panel draws, and the moves between screens.
// Nothing here draws or reads a clock: the caller hands in "now" from the
// frame clock, so the whole flow can be driven from tests as plain tables.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/menu_action.h"

namespace app {

// The frame clock's instant (the monotonic clock, or the take clock).
using MenuInstant = std::chrono::steady_clock::time_point;

enum class MenuScreen : std::uint8_t { Title = 0, Map = 1, VehP1 = 2, VehP2 = 3, Ready = 4 };
enum class FlowMode : std::uint8_t { Race = 0, Chase = 1, CouchVs = 2 };

// "Title", "Map", "VehP1", "VehP2", "Ready" (the live trace prints these).
std::string_view menu_screen_name(MenuScreen screen);
// "Race", "Chase", "CouchVs".
std::string_view flow_mode_name(FlowMode mode);

// One row of a map table: the name shown and the map preset it leads to, if
// any (a world without a map is shown but cannot be chosen yet).
struct FlowMapEntry {
  std::string_view name;
  std::optional<std::size_t> map_index;
};

// The Map screen of Race and CouchVs: only the authored city is drivable.
inline constexpr std::array<FlowMapEntry, 4> FLOW_WORLDS{{
    {"SPACE (DELTA QUADRANT)", std::nullopt},
    {"PLANET EARTH (NEO VEGAS)", 3},
    {"EUROPA (JUPITER)", std::nullopt},
    {"THE MOON", std::nullopt},
}};

// The Map screen of Chase: every map preset, in preset order.
inline constexpr std::array<FlowMapEntry, 4> FLOW_CHASE_MAPS{{
    {"DESERT HIGHWAY", 0},
    {"CANYON FORKS", 1},
    {"CITY", 2},
    {"SKORV CITY", 3},
}};

// The map table a mode's Map screen offers.
const std::array<FlowMapEntry, 4>& flow_map_table(FlowMode mode);

struct FlowRow {
  std::string label;
  std::optional<std::string> detail;  // never set by the menu itself
  bool enabled = true;                // disabled rows are skipped and shown as coming soon
  bool operator==(const FlowRow&) const = default;
};

// The car names offered on the car screens: the car presets' names in order.
struct FlowCards {
  std::vector<std::string> names;
  static FlowCards gather();
};

struct FlowLoadout {
  std::string car_name;
  bool operator==(const FlowLoadout&) const = default;
};

struct MenuArt;  // the preview tiles, shared between the menu state and its views

// What the panel draws for one screen; built fresh every frame.
struct FlowView {
  std::optional<std::size_t> step;   // step pip: none on Title, 0 Map, 1 cars, 2 Ready
  std::optional<std::size_t> taken;  // VehP2: player 1's car
  std::vector<FlowRow> rows;
  std::optional<std::vector<FlowLoadout>> loadouts;  // Ready only
  std::string_view mode_label;                       // Ready: "RACE", "CHASE", "COUCH VS"
  std::string_view map_label;                        // Ready: the chosen map's short name
  std::optional<std::string_view> subtitle;          // "PLAYER 1" / "PLAYER 2" on the car screens
  std::optional<std::string_view> title;             // none on Title
  std::size_t cursor = 0;
  std::shared_ptr<const MenuArt> art;  // filled by the menu frame, left empty here
  float fade = 0.0f;                   // transition fade over the whole screen
  float static_amount = 0.08f;         // TV static strength
  float reveal = 1.0f;                 // title reveal progress
  bool show_back = false;              // the BACK hint
  bool player_two = false;             // player 2's accent colour
  MenuScreen screen = MenuScreen::Title;
};

// The selections and position of the menu. The live menu state keeps its GPU
// and input resources beside it (menu frame); the flow itself is plain data.
struct MenuDemo {
  std::optional<std::size_t> p1_car;
  std::optional<std::size_t> p2_car;
  std::size_t map = 3;
  FlowMode mode = FlowMode::Race;
  FlowCards cards;
  std::size_t cursor = 0;
  MenuScreen screen = MenuScreen::Title;
  std::optional<MenuInstant> screen_changed;
  std::optional<MenuInstant> title_started;

  // Enter a screen: the cursor goes to its first enabled row and the
  // transition starts again.
  void go_to(MenuScreen target, MenuInstant now);
  // Move the cursor by delta (+1 or -1), wrapping and skipping disabled rows.
  void step(std::int32_t delta);
  // Apply a row of the current screen; a launch or quit comes back as the
  // action for the application to carry out after the event.
  std::optional<MenuAction> activate(std::size_t row, MenuInstant now);
};

// A fresh menu on the title screen: mode Race, map 3, no cars.
MenuDemo new_menu_demo(FlowCards cards, MenuInstant now);

// One screen back (nothing on Title); the selections stay.
void menu_back(MenuDemo& demo, MenuInstant now);

std::vector<FlowRow> flow_rows(MenuScreen screen, const MenuDemo& demo, const FlowCards& cards);
FlowView flow_view(MenuScreen screen, std::size_t cursor, const MenuDemo& demo,
                   const FlowCards& cards);
// Ready's loadouts: two for CouchVs, one otherwise; "STANDARD" for no car.
std::vector<FlowLoadout> flow_summary(const MenuDemo& demo, const FlowCards& cards);

// A map row's short name: the label cut before its first " (".
std::string_view map_card_name(std::string_view label);

}  // namespace app
