/*
 * Turns SDL events into input for the current GUI context. Pointer position and button
 * pressed/held flags go into the context's own input record, while wheel, keys, modifiers and
 * typed text go straight into ImGui's IO. feed_sdl_event returns ImGui's capture flags so the
 * caller can decide whether the game should also act on the event. click_area registers an item
 * under a string id and hands it to click_item, which runs ImGui's button logic with presses that
 * fire on release.
 */
#include "gui/input.h"

#include <SDL2/SDL_keyboard.h>

#include <imgui_internal.h>

#include "gui/context.h"

namespace gui {

namespace {

// Fills ImGui's key map with SDL scancodes, so ImGui looks up io.KeysDown by scancode; it is run
// again on every key event rather than once at startup.
void map_keys(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

// Maps SDL button numbers to slots 0..4 of the context's pressed and held arrays; any other button
// gives -1 so the caller skips it.
int button_index(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    case SDL_BUTTON_X1:
      return 3;
    case SDL_BUTTON_X2:
      return 4;
    default:
      return -1;
  }
}

}  // namespace

bool feed_sdl_event(const SDL_Event& event) {
  // With no current context nothing is recorded and the event is left to the game.
  if (!has_current()) return false;
  ContextData& data = current();
  ImGuiIO& io = ImGui::GetIO();
  switch (event.type) {
    case SDL_MOUSEMOTION:
      data.input.pointer =
          ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
      return io.WantCaptureMouse;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const int i = button_index(event.button.button);
      // The pointer is updated even for unmapped buttons, since the event carries a position.
      data.input.pointer =
          ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
      if (i >= 0) {
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        // pressed only latches on a down event, so a press and release within one frame still
        // registers; held follows the latest event.
        if (down) data.input.pressed[i] = true;
        data.input.held[i] = down;
      }
      return io.WantCaptureMouse;
    }
    case SDL_MOUSEWHEEL:
      io.MouseWheel += static_cast<float>(event.wheel.y);
      io.MouseWheelH += static_cast<float>(event.wheel.x);
      return io.WantCaptureMouse;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      map_keys(io);
      const int sc = event.key.keysym.scancode;
      // Scancodes outside the KeysDown array are dropped instead of being written out of bounds.
      if (sc >= 0 && sc < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[sc] = event.type == SDL_KEYDOWN;
      const uint16_t mod = event.key.keysym.mod;
      // Modifiers are re-read from each key event's own mask, so either the left or the right key
      // sets the flag.
      io.KeyShift = (mod & KMOD_SHIFT) != 0;
      io.KeyCtrl = (mod & KMOD_CTRL) != 0;
      io.KeyAlt = (mod & KMOD_ALT) != 0;
      io.KeySuper = (mod & KMOD_GUI) != 0;
      return io.WantCaptureKeyboard;
    }
    case SDL_TEXTINPUT:
      io.AddInputCharactersUTF8(event.text.text);
      return io.WantTextInput;
    case SDL_WINDOWEVENT:
      // Leaving the window clears the pointer so nothing stays hovered; window events are never
      // claimed by the GUI.
      if (event.window.event == SDL_WINDOWEVENT_LEAVE) data.input.pointer.reset();
      return false;
    default:
      return false;
  }
}

Clicked click_item(ImGuiID id, const ImVec2& min, const ImVec2& max) {
  bool hovered = false;
  bool held = false;
  // Release on the item fires, as with every button in the game.
  const bool pressed = ImGui::ButtonBehavior(ImRect(min, max), id, &hovered, &held,
                                             ImGuiButtonFlags_PressedOnClickRelease);
  // hovered is reported even when there is no press; held is filled in but not returned.
  return {pressed, hovered};
}

Clicked click_area(const char* id, const ImVec2& min, const ImVec2& max) {
  const ImGuiID gid = ImGui::GetID(id);
  // When ItemAdd rejects the rectangle, the result has both flags false and the button logic never
  // runs.
  if (!ImGui::ItemAdd(ImRect(min, max), gid)) return {};
  return click_item(gid, min, max);
}

}  // namespace gui
