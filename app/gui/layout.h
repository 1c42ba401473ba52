#pragma once
// Placing items in the current ImGui window: a top-down stack whose items
// can be centred horizontally in the window's content width, the way the menu
// screens lay out their titles and rows.
#include <imgui.h>

#include "gui/rect.h"

namespace gui {

// While set (per context), allocate() centres each item horizontally.
void set_centered(bool centered);
bool centered();

// Takes `size` at the window's layout cursor (centred when set) and moves the
// cursor below it. With an id the item can be hovered and clicked (see
// click_area); id 0 allocates without interaction.
Rect allocate(ImVec2 size, ImGuiID id = 0);
// Moves the layout cursor down by `dy` points.
void space(float dy);

}  // namespace gui
