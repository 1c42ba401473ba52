#pragma once
// The menu's two fonts and its colour style: a condensed display face and a
// bold monospaced terminal face registered as families, plus the dark green
// look of the menu widgets.
#include <cstdint>
#include <string_view>

#include "gui/color.h"
#include "gui/context.h"
#include "gui/fonts.h"

namespace app {

inline constexpr std::string_view kDisplayFamily = "kestrix-display";
inline constexpr std::string_view kTerminalFamily = "kestrix-terminal";

// The near-black green the menu's frame is cleared to, live and in shots.
inline constexpr gui::Color32 kMenuClear = gui::rgb(5, 8, 7);

// The fixed id of the "menu fonts installed" mark of a context.
inline constexpr uint64_t kMenuFontMark = 0x6b657374'72697866ull;

// The default definitions plus the two families, each falling back to the
// default proportional faces; with `first` the display face leads the
// proportional family and the terminal face the monospace one.
gui::FontDefinitions menu_font_definitions(bool first);
bool menu_font_installed(const gui::ContextData& ctx);
// Installs the families once per context.
void install_menu_font(gui::ContextData& ctx);
// Installs the families with the menu faces first, marks the context and
// sets the menu colours on the current ImGui style.
void apply_menu_style(gui::ContextData& ctx);

// The menu colours the style sets, for widgets that draw by hand.
struct MenuStyleColors {
  gui::Color32 panel_fill = gui::rgb(5, 8, 7);
  gui::Color32 window_fill = gui::rgb(15, 26, 20);
  gui::Color32 selection_stroke = gui::rgb(53, 227, 106);
  gui::Color32 text = gui::rgb(110, 154, 122);
  gui::Color32 text_hovered = gui::rgb(230, 236, 224);
  gui::Color32 text_active = gui::rgb(53, 227, 106);
};

}  // namespace app
