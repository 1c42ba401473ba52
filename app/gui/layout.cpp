/*
 * Keeps a per-context centring flag and places items at the current ImGui window's layout cursor,
 * shifting each item to the middle of the available width while the flag is set.
 */
#include "gui/layout.h"

#include <imgui_internal.h>

#include "gui/context.h"

namespace gui {

void set_centered(bool value) {
  current().center_items = value;
}
bool centered() {
  return has_current() && current().center_items;
}

Rect allocate(ImVec2 size, ImGuiID id) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImVec2 pos = window->DC.CursorPos;
  if (centered()) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // E.g. avail 300 and width 100 shift the item right by 100; an item wider than avail gets a
    // negative shift.
    pos.x += (avail - size.x) * 0.5f;
    ImGui::SetCursorScreenPos(pos);
  }
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  ImGui::ItemAdd(bb, id);
  return {bb.Min, bb.Max};
}

void space(float dy) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorPos.y += dy;
  // Raising CursorMaxPos makes the gap count toward the window's content size, even when it is the
  // last thing placed.
  window->DC.CursorMaxPos.y = ImMax(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

}  // namespace gui
