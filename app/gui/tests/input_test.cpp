#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <optional>
#include <vector>

#include "gui/context.h"
#include "gui/input.h"

namespace input_test {

SDL_Event mouse_button(bool down, int x, int y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = x;
  e.button.y = y;
  return e;
}

SDL_Event motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

// One frame with a click area over (40..80, 40..60) inside a window; returns
// whether it fired.
bool frame(gui::Context& ctx, const std::vector<SDL_Event>& events) {
  for (const SDL_Event& e : events) gui::feed_sdl_event(e);
  ctx.begin_frame({200, 100, 1, 1.0f / 60});
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({200, 100});
  ImGui::Begin("input", nullptr, ImGuiWindowFlags_NoDecoration);
  const gui::Clicked c = gui::click_area("row", {40, 40}, {80, 60});
  ImGui::End();
  ctx.end_frame();
  return c.clicked;
}

TEST(Input, ClicksFireOnRelease) {
  gui::Context ctx;
  struct Step {
    std::vector<SDL_Event> events;
    bool fires;
  } steps[] = {
      {{motion(50, 50)}, false},
      {{mouse_button(true, 50, 50)}, false},
      {{}, false},
      {{mouse_button(false, 50, 50)}, true},
      {{}, false},
      // Press and release between two frames still clicks, one frame later.
      {{mouse_button(true, 60, 45), mouse_button(false, 60, 45)}, false},
      {{}, true},
      // Released outside the area: no click.
      {{mouse_button(true, 50, 50)}, false},
      {{mouse_button(false, 150, 90)}, false},
  };
  int i = 0;
  for (const Step& s : steps) EXPECT_EQ(frame(ctx, s.events), s.fires) << "step " << i++;
}

// A GUI shown moved sees the pointer through its map; where the map gives
// nothing, the pointer reaches nothing, and leaving the window forgets it.
TEST(Input, ThePointerMapDecidesWhereTheGuiSeesThePointer) {
  gui::Context ctx;
  ctx.data().pointer_map = [](ImVec2 p) -> std::optional<ImVec2> {
    if (p.x >= 150) return std::nullopt;
    return ImVec2(p.x - 100, p.y);
  };
  struct Case {
    int x, y;
    bool fires;
  };
  const Case cases[] = {{150, 50, false},  // over the row unmapped, outside the map
                        {50, 50, false},   // maps to the left of the row
                        {145, 50, true},   // maps onto the row
                        {160, 50, false}};
  for (const Case& c : cases) {
    frame(ctx, {motion(c.x, c.y), mouse_button(true, c.x, c.y)});
    EXPECT_EQ(frame(ctx, {mouse_button(false, c.x, c.y)}), c.fires) << c.x;
  }
  frame(ctx, {motion(145, 50)});
  EXPECT_EQ(ImGui::GetIO().MousePos.x, 45.0f);
  SDL_Event leave{};
  leave.type = SDL_WINDOWEVENT;
  leave.window.event = SDL_WINDOWEVENT_LEAVE;
  frame(ctx, {leave});
  EXPECT_FALSE(ImGui::IsMousePosValid());
}

TEST(Input, KeysModifiersAndTextReachTheContext) {
  gui::Context ctx;
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.scancode = SDL_SCANCODE_RETURN;
  key.key.keysym.mod = KMOD_LSHIFT;
  gui::feed_sdl_event(key);
  SDL_Event text{};
  text.type = SDL_TEXTINPUT;
  std::strcpy(text.text.text, "a\xC2\xB7");
  gui::feed_sdl_event(text);
  ctx.begin_frame({100, 100, 1, 1.0f / 60});
  const ImGuiIO& io = ImGui::GetIO();
  EXPECT_TRUE(io.KeysDown[SDL_SCANCODE_RETURN]);
  EXPECT_TRUE(io.KeyShift);
  EXPECT_EQ(io.KeyMap[ImGuiKey_Enter], SDL_SCANCODE_RETURN);
  ASSERT_EQ(io.InputQueueCharacters.Size, 2);
  EXPECT_EQ(io.InputQueueCharacters[0], 'a');
  EXPECT_EQ(io.InputQueueCharacters[1], 0xB7);
  // Keyboard navigation stays off.
  EXPECT_EQ(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard, 0);
  ctx.end_frame();
}

TEST(Input, WithoutAContextNothingIsConsumed) {
  ImGuiContext* saved = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(nullptr);
  EXPECT_FALSE(gui::feed_sdl_event(motion(1, 1)));
  ImGui::SetCurrentContext(saved);
}

}  // namespace input_test

namespace input_test {

TEST(Context, EveryContextIsSetUpAndCurrentOnConstruction) {
  gui::Context first;
  gui::Context second;  // made while the first is current
  for (gui::Context* c : {&first, &second}) {
    c->make_current();
    EXPECT_EQ(&gui::current(), &c->data());
    EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
    EXPECT_EQ(ImGui::GetIO().LogFilename, nullptr);
  }
  EXPECT_NE(first.data().serial, second.data().serial);
  gui::Context third;
  EXPECT_EQ(&gui::current(), &third.data());
}

}  // namespace input_test
