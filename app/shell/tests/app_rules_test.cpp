// The application's small rules: the first map of a launch, the rival's car,
// and SDL events as the handler sees them.
#include <gtest/gtest.h>

#include "shell/app.h"

namespace app {
namespace app_rules_test {

// initial_map_index picks the first map from the launch kind: racer and couch launches take the
// payload's map as given (7 stays 7, 1 stays 1), an authored launch starts on map 2 whatever the
// payload says, and the menu starts on map 3.
TEST(InitialMapIndex, FollowsTheLaunchKind) {
  struct Case {
    std::uint32_t kind;
    std::size_t payload_map;
    std::size_t want;
  };
  // The kind 9 case matches no launch constant and gets the same map as the menu, 3, so any
  // unrecognised kind falls back to the menu's start map.
  for (const Case c : {Case{LAUNCH_RACER, 7, 7}, Case{LAUNCH_AUTHORED, 7, 2},
                       Case{LAUNCH_COUCH, 1, 1}, Case{LAUNCH_MENU, 1, 3}, Case{9, 1, 3}}) {
    EXPECT_EQ(initial_map_index(c.kind, LaunchPayload{c.payload_map, nullptr, {}}), c.want)
        << c.kind;
  }
}

// rival_car_for gives the rival preset 3 by default and moves it to 4 only when player one's car
// is 3, so the two cars never match in these cases; no car chosen counts like any other car.
TEST(RivalCar, PresetThreeUnlessPlayerOneDrivesIt) {
  EXPECT_EQ(rival_car_for(std::nullopt), 3u);
  EXPECT_EQ(rival_car_for(0), 3u);
  EXPECT_EQ(rival_car_for(3), 4u);
  EXPECT_EQ(rival_car_for(4), 3u);
  EXPECT_EQ(rival_car_for(99), 3u);  // past the end: the last preset
}

TEST(WindowEventFromSdl, KindsKeysAndSizes) {
  SDL_Event e{};
  e.type = SDL_QUIT;
  EXPECT_EQ(window_event_from_sdl(e, nullptr).kind, WindowEvent::Kind::Close);

  e = SDL_Event{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
  e.window.data1 = 400;
  e.window.data2 = 0;
  // A size change carries data1 and data2 through unchanged, so a zero height reaches the handler
  // as 0; State::resize is the step that refuses a zero side.
  WindowEvent r = window_event_from_sdl(e, nullptr);
  EXPECT_EQ(r.kind, WindowEvent::Kind::Resize);
  EXPECT_EQ(r.width, 400u);
  EXPECT_EQ(r.height, 0u);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  EXPECT_EQ(window_event_from_sdl(e, nullptr).kind, WindowEvent::Kind::Close);
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  EXPECT_EQ(window_event_from_sdl(e, nullptr).kind, WindowEvent::Kind::Redraw);

  e = SDL_Event{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_w;
  // The repeat flag is copied from SDL, so later dispatch can tell auto-repeats from fresh
  // presses; the key symbol arrives as a lower-case character key.
  e.key.repeat = 1;
  r = window_event_from_sdl(e, nullptr);
  EXPECT_EQ(r.kind, WindowEvent::Kind::Key);
  EXPECT_EQ(r.key, (TakeKey{TakeKey::Named::Character, "w"}));
  EXPECT_TRUE(r.pressed);
  EXPECT_TRUE(r.repeat);
  e.type = SDL_KEYUP;
  // F5 has no logical key, so key is empty while kind stays Key; a release comes out with pressed
  // false.
  e.key.keysym.sym = SDLK_F5;
  e.key.repeat = 0;
  r = window_event_from_sdl(e, nullptr);
  EXPECT_EQ(r.kind, WindowEvent::Kind::Key);  // still keyboard input, for the GUI
  EXPECT_FALSE(r.key);
  EXPECT_FALSE(r.pressed);

  e = SDL_Event{};
  e.type = SDL_MOUSEMOTION;
  r = window_event_from_sdl(e, nullptr);
  EXPECT_EQ(r.kind, WindowEvent::Kind::Other);
  // Every other event is tagged Other and points at the very SDL_Event passed in, so it is only
  // valid while that event lives.
  EXPECT_EQ(r.sdl, &e);
}

}  // namespace app_rules_test
}  // namespace app
