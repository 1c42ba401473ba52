#pragma once
// The content of one menu screen inside the panel frame: the title screen
// (logo, studio line, dot rows, mode rows), the card screens (subtitle, title,
// card strip) and READY (loadout panels, VS, GO).
#include <cstddef>
#include <optional>
#include <vector>

#include <imgui.h>

#include "gui/menu_draw.h"
#include "menu/menu_flow.h"

namespace app {

// Where a screen's pieces landed: the selectable rows (title rows, GO), the
// cards and READY panels, and the smallest rectangle holding everything the
// body laid out.
struct MenuBoxes {
  std::vector<Rect> rows;
  std::vector<Rect> cards;
  std::optional<Rect> extent;

  void note(const Rect& r);
};

// Draws the screen of `view` stacked top-down and centred in `area` (the
// current window's layout), in units of `unit`. `top_reserve` is the room the
// frame keeps for its pips and BACK hint; `wide` is set for a frame at least
// 1.5 times as wide as high. A row the pointer activated lands in
// `activated`; the laid-out boxes in `boxes` when given.
void menu_panel_body(const Rect& area, const FlowView& view, float unit, float top_reserve,
                     bool wide, std::optional<std::size_t>& activated, MenuBoxes* boxes = nullptr);

// A row of glowing dots across `width`, drifting outward from the middle with
// the menu clock when animated. Returns the row's rectangle.
Rect menu_dot_row(float width, float unit, bool animated);

// The x positions of a dot row's dots: n = floor(max(W / 24u, 2)) dots at
// pitch W / n, drifting outward at u points a second and wrapping back to
// the middle, mirror images about the middle for any count (while an odd
// row drifts, its middle dot is one for each half).
std::vector<float> menu_dot_positions(float left, float width, float unit, bool animated,
                                      float menu_clock);

// One player's READY panel: accent header band, "PLAYER n", the car.
void menu_loadout_panel(ImDrawList& painter, const Rect& rect, std::size_t player,
                        const FlowLoadout& loadout, float unit);

// The logo's size for a content area of w x h given the width of the logo
// laid out at 84 points.
float menu_logo_size(float w, float h, float width_at_84);

}  // namespace app
