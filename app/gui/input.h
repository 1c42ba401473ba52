#pragma once
// SDL events into the current GUI context's input: mouse position, buttons
// and wheel, keys with their modifiers, typed text. Clicks on our widgets
// fire on release.
#include <SDL2/SDL_events.h>

#include <imgui.h>

namespace gui {

// Feeds one event to the current context; returns whether the GUI wants it
// (it is over a GUI window or a GUI text field has the focus).
bool feed_sdl_event(const SDL_Event& event);

// A click area at `rect` under `id`: pressed and released on it this frame
// with the primary button. Hovered reports the pointer over it.
struct Clicked {
  bool clicked = false;
  bool hovered = false;
};
Clicked click_area(const char* id, const ImVec2& min, const ImVec2& max);
// The same for an item already allocated under `id` (gui::allocate).
Clicked click_item(ImGuiID id, const ImVec2& min, const ImVec2& max);

}  // namespace gui
