#pragma once
// A request a mode leaves behind during an event (a menu choice, the pause
// screen's quit), carried out by the application right after that event, so
// that a mode never tears itself down in the middle of its own frame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

namespace app {

// Mode numbers: the argument of the mode switch and the byte carried here.
inline constexpr std::uint8_t MODE_MENU = 0;
inline constexpr std::uint8_t MODE_RACER = 1;
inline constexpr std::uint8_t MODE_COUCH = 2;
inline constexpr std::uint8_t MODE_RIVAL = 3;

struct MenuGoto {
  std::uint8_t mode = MODE_MENU;  // switch with the current car choices and map
  bool operator==(const MenuGoto&) const = default;
};

struct MenuStart {
  std::optional<std::size_t> p1_car;
  std::optional<std::size_t> p2_car;
  std::size_t map_index = 0;
  std::uint8_t mode = MODE_RACER;  // copy the choices into the application, then switch
  bool operator==(const MenuStart&) const = default;
};

struct MenuQuit {
  bool operator==(const MenuQuit&) const = default;
};

// Goto, Start, Quit, in that order. An empty slot is std::optional<MenuAction>.
using MenuAction = std::variant<MenuGoto, MenuStart, MenuQuit>;

}  // namespace app
