#pragma once
// Drawing helpers shared by the menu panel, the cards and the pause screen:
// the glow rectangle, the bevelled surface, the footer line, the TV static
// field, one-line text in the two menu families and embossed text. They paint
// onto an ImGui draw list of the current context.
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "gui/color.h"
#include "gui/rect.h"
#include "gui/text.h"

namespace app {

// The menu palette.
namespace menu_color {
inline constexpr gui::Color32 green = gui::rgb(53, 227, 106);
inline constexpr gui::Color32 blue = gui::rgb(75, 159, 224);
inline constexpr gui::Color32 dim = gui::rgb(58, 84, 68);
inline constexpr gui::Color32 mid = gui::rgb(110, 154, 122);
inline constexpr gui::Color32 light = gui::rgb(230, 236, 224);
inline constexpr gui::Color32 ink = gui::rgb(5, 8, 7);
inline constexpr gui::Color32 shadow = gui::rgb(2, 5, 4);
inline constexpr gui::Color32 soon = gui::rgba(255, 79, 163, 150);
inline constexpr gui::Color32 dot_halo = gui::rgba(53, 227, 106, 24);
}  // namespace menu_color

struct BloomSet {
  gui::Color32 light;
  gui::Color32 base;
  gui::Color32 dark;
  bool operator==(const BloomSet&) const = default;
};

struct MenuTheme {
  // The (light, base, dark) glow triple of a colour (alpha ignored, all
  // three opaque).
  static BloomSet bloom_set(gui::Color32 color);
};

using Rect = gui::Rect;

// The pulse of the glow rectangles: 1 + 0.15 sin(pi t), 1 when the clock is 0.
float menu_glow_pulse(double menu_clock);

// Six soft layers around `rect`, outermost first, pulsing with the menu clock.
void menu_glow_rect(ImDrawList& painter, const Rect& rect, gui::Color32 color);
// The bevelled panel background of cards, loadout panels and the pause panel.
void menu_surface(ImDrawList& painter, const Rect& rect, float radius, bool translucent,
                  std::optional<gui::Color32> glow);
// One centred terminal-face line 18 s above the rectangle's bottom, shrunk
// through three sizes until it fits. Its capitals stay about 10 pixels tall
// at 720 lines through the CRT, where the footer is the only key help on
// screen. Returns the line's rectangle (none for empty text).
std::optional<Rect> menu_footer(ImDrawList& painter, const Rect& rect, std::string_view text,
                                float scale);
// The animated TV static over `rect`, with an optional darkened window.
void menu_static_field(ImDrawList& painter, const Rect& rect, std::optional<Rect> inner,
                       float scale, float amount);

// One-line text jobs in the display and the terminal family.
gui::TextJob menu_spaced_job(std::string_view text, gui::Color32 color, float size, float spacing);
gui::TextJob menu_terminal_job(std::string_view text, gui::Color32 color, float size,
                               float spacing);
// A one-line text at the current ImGui cursor: allocates its exact size with
// no interaction (gui::allocate, centred when the layout is), glows when asked (the text brightened
// toward the bloom light, the glow rectangle around it), paints it and returns its rectangle.
Rect menu_text_line_in(std::string_view text, gui::Color32 color, bool glow,
                       std::string_view family, float size, float spacing);
// Embossed text: a shadow copy offset by max(round(unit), 1), then the text.
void menu_pressed_galley(ImDrawList& painter, ImVec2 pos, const gui::Galley& galley, float unit);
// A car preset name as shown: '-' and '_' become spaces, then upper case.
std::string menu_display_name(std::string_view name);

}  // namespace app
