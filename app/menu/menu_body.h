#pragma once
// The content of one menu screen inside the panel frame: the title screen
// (logo, studio line, dot rows, mode rows), the card screens (subtitle, title,
// card strip) and READY (loadout panels, VS, GO).
#include <cstddef>
#include <optional>

#include <imgui.h>

#include "gui/menu_draw.h"
#include "menu/menu_flow.h"

namespace app {

// Draws the screen of `view` stacked top-down and centred in `area` (the
// current window's layout), in units of `unit`. `top_reserve` is the room the
// frame keeps for its pips and BACK hint; `wide` is set for a frame at least
// 1.5 times as wide as high. A row the pointer activated lands in
// `activated`.
void menu_panel_body(const Rect& area, const FlowView& view, float unit, float top_reserve,
                     bool wide, std::optional<std::size_t>& activated);

// A row of glowing dots across `width`, drifting outward from the middle with
// the menu clock when animated.
void menu_dot_row(float width, float unit, bool animated);

// The x positions of a dot row's dots: n = floor(max(W / 24u, 2)) dots at
// pitch W / n, drifting outward at u points a second and wrapping within
// each half.
std::vector<float> menu_dot_positions(float left, float width, float unit, bool animated,
                                      float menu_clock);

// One player's READY panel: accent header band, "PLAYER n", the car.
void menu_loadout_panel(ImDrawList& painter, const Rect& rect, std::size_t player,
                        const FlowLoadout& loadout, float unit);

// The logo's size for a content area of w x h given the width of the logo
// laid out at 84 points.
float menu_logo_size(float w, float h, float width_at_84);

}  // namespace app
