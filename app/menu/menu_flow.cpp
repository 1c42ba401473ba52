/*
 * Implements the menu's screen flow as plain data. flow_rows rebuilds each screen's rows on demand
 * from the MenuDemo selections and the car names. The view model (flow_view) and the state moves
 * (go_to, step, activate, menu_back) all read those rebuilt rows instead of storing them. activate
 * drives forward through Title, Map, VehP1, VehP2 in CouchVs only, and Ready, and menu_back walks
 * the same chain backwards without clearing selections. Every screen entry goes through go_to,
 * which resets the cursor and the transition time.
 */
#include "menu/menu_flow.h"

#include <algorithm>

#include "scene/car_spec.h"

namespace app {

std::string_view menu_screen_name(MenuScreen screen) {
  switch (screen) {
    case MenuScreen::Title:
      return "Title";
    case MenuScreen::Map:
      return "Map";
    case MenuScreen::VehP1:
      return "VehP1";
    case MenuScreen::VehP2:
      return "VehP2";
    case MenuScreen::Ready:
      return "Ready";
  }
  // Reached only for a value outside the five named screens, which falls back to the Title name.
  return "Title";
}

std::string_view flow_mode_name(FlowMode mode) {
  switch (mode) {
    case FlowMode::Race:
      return "Race";
    case FlowMode::Chase:
      return "Chase";
    case FlowMode::CouchVs:
      return "CouchVs";
  }
  return "Race";
}

const std::array<FlowMapEntry, 4>& flow_map_table(FlowMode mode) {
  // Chase offers the four map presets; Race and CouchVs share the worlds table, where only one
  // entry has a map.
  return mode == FlowMode::Chase ? FLOW_CHASE_MAPS : FLOW_WORLDS;
}

FlowCards FlowCards::gather() {
  FlowCards cards;
  // Keeps the preset names in the presets' iteration order; p1_car and p2_car are indices into
  // this list.
  for (const auto& [name, spec] : racer_mesh::car_presets()) cards.names.emplace_back(name);
  return cards;
}

std::string_view map_card_name(std::string_view label) {
  // "PLANET EARTH (NEO VEGAS)" becomes "PLANET EARTH"; "THE MOON" has no " (" and comes back
  // whole.
  const std::size_t cut = label.find(" (");
  return cut == std::string_view::npos ? label : label.substr(0, cut);
}

namespace {

constexpr std::string_view TITLE_ROWS[] = {"RACE", "CHASE", "COUCH VS", "GARAGE", "QUIT"};

std::vector<FlowRow> car_rows(const FlowCards& cards) {
  std::vector<FlowRow> rows;
  for (const std::string& name : cards.names) rows.push_back({name, std::nullopt, true});
  // With no presets the car screens still show one enabled STANDARD row, so the cursor has a row
  // to sit on.
  if (rows.empty()) rows.push_back({"STANDARD", std::nullopt, true});
  return rows;
}

std::string_view mode_label(FlowMode mode) {
  switch (mode) {
    case FlowMode::Race:
      return "RACE";
    case FlowMode::Chase:
      return "CHASE";
    case FlowMode::CouchVs:
      return "COUCH VS";
  }
  return "RACE";
}

std::string_view map_label(const MenuDemo& demo) {
  for (const FlowMapEntry& entry : flow_map_table(demo.mode)) {
    if (entry.map_index == demo.map) return map_card_name(entry.name);
  }
  // Reached when demo.map is not in the current mode's table, e.g. map 0 in Race, whose worlds
  // table leads only to map 3.
  return "UNKNOWN";
}

std::size_t first_map_of(FlowMode mode) {
  for (const FlowMapEntry& entry : flow_map_table(mode)) {
    // Race and CouchVs yield 3, their one drivable world; Chase yields 0, its first preset.
    if (entry.map_index) return *entry.map_index;
  }
  return 0;
}

std::optional<std::size_t> first_enabled(const std::vector<FlowRow>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].enabled) return i;
  }
  return std::nullopt;
}

}  // namespace

std::vector<FlowRow> flow_rows(MenuScreen screen, const MenuDemo& demo, const FlowCards& cards) {
  std::vector<FlowRow> rows;
  switch (screen) {
    case MenuScreen::Title:
      for (std::string_view label : TITLE_ROWS)
        rows.push_back({std::string(label), std::nullopt, true});
      break;
    case MenuScreen::Map:
      for (const FlowMapEntry& entry : flow_map_table(demo.mode)) {
        // Worlds without a map index are listed but disabled, so go_to and step skip them and
        // activate ignores them.
        rows.push_back({std::string(entry.name), std::nullopt, entry.map_index.has_value()});
      }
      break;
    case MenuScreen::VehP1:
      rows = car_rows(cards);
      break;
    case MenuScreen::VehP2: {
      rows = car_rows(cards);
      // Player 2 cannot take player 1's car, unless it is the only one.
      const auto enabled =
          std::count_if(rows.begin(), rows.end(), [](const FlowRow& r) { return r.enabled; });
      // Requires two enabled rows so player 2 always keeps a choice, and skips a p1_car out of
      // range for this list. Example: three cars with p1_car 1 leave rows 0 and 2 enabled; a
      // single car stays enabled.
      if (demo.p1_car && enabled >= 2 && *demo.p1_car < rows.size())
        rows[*demo.p1_car].enabled = false;
      break;
    }
    case MenuScreen::Ready:
      rows.push_back({"GO", std::nullopt, true});
      break;
  }
  return rows;
}

std::vector<FlowLoadout> flow_summary(const MenuDemo& demo, const FlowCards& cards) {
  auto car = [&](std::optional<std::size_t> choice) {
    // A missing or out-of-range index shows as STANDARD, the same name as the placeholder row of
    // an empty car list.
    if (choice && *choice < cards.names.size()) return FlowLoadout{cards.names[*choice]};
    return FlowLoadout{"STANDARD"};
  };
  std::vector<FlowLoadout> out{car(demo.p1_car)};
  if (demo.mode == FlowMode::CouchVs) out.push_back(car(demo.p2_car));
  return out;
}

FlowView flow_view(MenuScreen screen, std::size_t cursor, const MenuDemo& demo,
                   const FlowCards& cards) {
  FlowView view;
  view.screen = screen;
  view.cursor = cursor;
  view.rows = flow_rows(screen, demo, cards);
  // Base static only; on Title menu_animation replaces it with the reveal timeline.
  view.static_amount = screen == MenuScreen::Title ? 0.55f : 0.08f;
  view.reveal = 1.0f;
  view.fade = 0.0f;
  view.show_back = screen != MenuScreen::Title;
  view.player_two = screen == MenuScreen::VehP2;
  switch (screen) {
    case MenuScreen::Title:
      break;
    case MenuScreen::Map:
      view.step = 0;
      view.title = "CHOOSE MAP";
      break;
    case MenuScreen::VehP1:
      view.step = 1;
      view.title = "CHOOSE CAR";
      view.subtitle = "PLAYER 1";
      break;
    case MenuScreen::VehP2:
      view.step = 1;
      view.title = "CHOOSE CAR";
      view.subtitle = "PLAYER 2";
      view.taken = demo.p1_car;
      break;
    case MenuScreen::Ready:
      view.step = 2;
      view.title = "READY";
      view.loadouts = flow_summary(demo, cards);
      break;
  }
  // Ready's labels are filled on every screen; only Ready shows them.
  view.mode_label = mode_label(demo.mode);
  view.map_label = map_label(demo);
  return view;
}

MenuDemo new_menu_demo(FlowCards cards, MenuInstant now) {
  MenuDemo demo;
  demo.cards = std::move(cards);
  demo.title_started = now;
  return demo;
}

void MenuDemo::go_to(MenuScreen target, MenuInstant now) {
  screen = target;
  // Rows use the target screen but the rest of *this as it stands, so mode, map and cars must be
  // set before calling; value_or(0) covers a screen with no enabled row.
  cursor = first_enabled(flow_rows(target, *this, cards)).value_or(0);
  screen_changed = now;
  // Cleared on every other screen, so each return to Title replays the title reveal.
  title_started = target == MenuScreen::Title ? std::optional<MenuInstant>(now) : std::nullopt;
}

void MenuDemo::step(std::int32_t delta) {
  const std::vector<FlowRow> rows = flow_rows(screen, *this, cards);
  const auto n = static_cast<std::int64_t>(rows.size());
  if (n == 0) {
    cursor = 0;
    return;
  }
  // Clamps a cursor that is past the end of a shorter row list before moving.
  std::int64_t c = static_cast<std::int64_t>(std::min<std::size_t>(cursor, rows.size() - 1));
  // At most n tries; if no row is enabled the cursor keeps its old value.
  for (std::int64_t tries = 0; tries < n; ++tries) {
    // The double modulo keeps c in [0, n) for negative deltas: n 5, c 0, delta -1 gives (-1 % 5 +
    // 5) % 5 = 4.
    c = ((c + delta) % n + n) % n;
    if (rows[static_cast<std::size_t>(c)].enabled) {
      cursor = static_cast<std::size_t>(c);
      return;
    }
  }
}

std::optional<MenuAction> MenuDemo::activate(std::size_t row, MenuInstant now) {
  const std::vector<FlowRow> rows = flow_rows(screen, *this, cards);
  // Rows are rebuilt, so a click on a disabled row, such as player 1's car on VehP2, does nothing.
  if (row >= rows.size() || !rows[row].enabled) return std::nullopt;
  switch (screen) {
    case MenuScreen::Title: {
      // Rows 0 to 2 follow TITLE_ROWS order: RACE, CHASE, COUCH VS.
      if (row <= 2) {
        constexpr FlowMode modes[] = {FlowMode::Race, FlowMode::Chase, FlowMode::CouchVs};
        const FlowMode chosen = modes[row];
        // A new mode drops both cars and moves to that mode's first map, so a map index from the
        // other table is not carried over; picking the same mode keeps earlier choices.
        if (chosen != mode) {
          p1_car.reset();
          p2_car.reset();
          mode = chosen;
          map = first_map_of(chosen);
        }
        go_to(MenuScreen::Map, now);
        return std::nullopt;
      }
      // GARAGE starts at once with no cars and the current map; the only row left is QUIT.
      if (row == 3) return MenuStart{std::nullopt, std::nullopt, map, MODE_RACER};
      return MenuQuit{};
    }
    case MenuScreen::Map: {
      const auto& table = flow_map_table(mode);
      if (row < table.size() && table[row].map_index) {
        map = *table[row].map_index;
        go_to(MenuScreen::VehP1, now);
      }
      return std::nullopt;
    }
    case MenuScreen::VehP1:
      // With no car names the row is the STANDARD placeholder, so no index is stored.
      p1_car = cards.names.empty() ? std::nullopt : std::optional<std::size_t>(row);
      go_to(mode == FlowMode::CouchVs ? MenuScreen::VehP2 : MenuScreen::Ready, now);
      return std::nullopt;
    case MenuScreen::VehP2:
      p2_car = cards.names.empty() ? std::nullopt : std::optional<std::size_t>(row);
      go_to(MenuScreen::Ready, now);
      return std::nullopt;
    case MenuScreen::Ready: {
      const std::uint8_t launch = mode == FlowMode::Race    ? MODE_RIVAL
                                  : mode == FlowMode::Chase ? MODE_RACER
                                                            : MODE_COUCH;
      // Player 2's car is passed only in CouchVs.
      return MenuStart{p1_car, mode == FlowMode::CouchVs ? p2_car : std::nullopt, map, launch};
    }
  }
  return std::nullopt;
}

void menu_back(MenuDemo& demo, MenuInstant now) {
  switch (demo.screen) {
    case MenuScreen::Title:
      return;
    case MenuScreen::Map:
      demo.go_to(MenuScreen::Title, now);
      return;
    case MenuScreen::VehP1:
      demo.go_to(MenuScreen::Map, now);
      return;
    case MenuScreen::VehP2:
      demo.go_to(MenuScreen::VehP1, now);
      return;
    case MenuScreen::Ready:
      // Mirrors the forward path: only CouchVs went through VehP2.
      demo.go_to(demo.mode == FlowMode::CouchVs ? MenuScreen::VehP2 : MenuScreen::VehP1, now);
      return;
  }
}

}  // namespace app
