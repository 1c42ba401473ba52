// The live menu driven by a pad: a virtual SDL pad read through the menu
// state's own pad source, frame by frame, as a player's pad would be.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gpu/instance.h"
#include "render/tests/virtual_pad.h"
#include "shell/app.h"
#include "shell/tests/program/temp_dir.h"

namespace app {
namespace {

using pad_test::VirtualPad;

class MenuPad : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through scripts/with-xvfb";
    // The virtual X server gives the window no focus, and SDL drops pad
    // input to an unfocused window unless told otherwise.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    started_ = true;
    // The machine's own pads would mix into every poll.
    if (SDL_NumJoysticks() != 0) GTEST_SKIP() << "a joystick is plugged into this machine";
    setenv("SKORV_MSAA", "1", 1);
    // A private tile cache, so the test never touches the user's own.
    setenv("XDG_CACHE_HOME", program_test::shared_art_cache().c_str(), 1);
    cache_set_ = true;
    gpu::take_validation_messages();
    before_ = gpu::validation_issue_count();
  }
  void TearDown() override {
    if (!started_) return;
    SDL_Quit();
    if (cache_set_) unsetenv("XDG_CACHE_HOME");
    const std::uint64_t issues = gpu::validation_issue_count() - before_;
    if (issues == 0) return;
    std::string all;
    for (const auto& m : gpu::take_validation_messages()) all += m + "\n";
    ADD_FAILURE() << issues << " validation message(s):\n" << all;
  }
  static void draw(App& app, int frames = 1) {
    WindowEvent redraw;
    redraw.kind = WindowEvent::Kind::Redraw;
    for (int i = 0; i < frames; ++i) app.on_window_event(redraw);
  }
  static const MenuDemo& demo(const App& app) { return app.state->menu()->live->demo; }
  // Opens the menu launch with the pad already plugged in and idle.
  static void open(App& app) {
    app.on_resume();
    ASSERT_TRUE(app.state);
    ASSERT_NE(app.state->menu(), nullptr);
    ASSERT_EQ(demo(app).screen, MenuScreen::Title);
    ASSERT_EQ(demo(app).cursor, 0u);
    draw(app, 2);
  }

 private:
  bool started_ = false;
  bool cache_set_ = false;
  std::uint64_t before_ = 0;
};

TEST_F(MenuPad, AHeldStickStepsAtOnceThenRepeatsOneRowAtATime) {
  VirtualPad pad;
  App app(LAUNCH_MENU, LaunchPayload{});
  open(app);
  ASSERT_EQ(demo(app).cursor, 0u);

  // SDL's y grows downward: a stick pushed down is down the list, at once.
  pad.set_stick(SDL_CONTROLLER_AXIS_LEFTY, 0.9);
  draw(app);
  EXPECT_EQ(demo(app).cursor, 1u);

  // Held, it repeats: every change is one row, and it comes in the end.
  std::size_t last = demo(app).cursor;
  int changes = 0;
  for (int frame = 0; frame < 2000 && changes < 3; ++frame) {
    SDL_Delay(1);  // a repeat needs time to pass, however fast the frames
    draw(app);
    const std::size_t now = demo(app).cursor;
    if (now == last) continue;
    EXPECT_EQ(now, last + 1) << "after frame " << frame;
    last = now;
    ++changes;
  }
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(demo(app).screen, MenuScreen::Title);

  // Let go, the cursor stays; up on the stick is up the list.
  pad.set_stick(SDL_CONTROLLER_AXIS_LEFTY, 0.0);
  draw(app, 3);
  EXPECT_EQ(demo(app).cursor, 4u);
  pad.set_stick(SDL_CONTROLLER_AXIS_LEFTY, -0.9);
  draw(app);
  EXPECT_EQ(demo(app).cursor, 3u);
  pad.set_stick(SDL_CONTROLLER_AXIS_LEFTY, 0.0);
  draw(app);
}

TEST_F(MenuPad, TheDpadStepsOncePerPress) {
  VirtualPad pad;
  App app(LAUNCH_MENU, LaunchPayload{});
  open(app);

  // Held over many frames, one press is one step.
  pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  draw(app);
  EXPECT_EQ(demo(app).cursor, 1u);
  draw(app, 10);
  EXPECT_EQ(demo(app).cursor, 1u);
  pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  draw(app);
  EXPECT_EQ(demo(app).cursor, 1u);

  pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
  draw(app);
  EXPECT_EQ(demo(app).cursor, 2u);
  pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
  draw(app);

  // Up from the first row wraps to the last.
  for (int press = 0; press < 3; ++press) {
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    draw(app);
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    draw(app);
  }
  EXPECT_EQ(demo(app).cursor, 4u);
}

TEST_F(MenuPad, CrossOnRaceOpensTheMapAndBackReturnsToTheTitle) {
  VirtualPad pad;
  App app(LAUNCH_MENU, LaunchPayload{});
  open(app);

  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  draw(app);
  EXPECT_EQ(demo(app).screen, MenuScreen::Map);
  EXPECT_FALSE(app.state->pending);
  // Still held, it activates nothing more.
  draw(app, 5);
  EXPECT_EQ(demo(app).screen, MenuScreen::Map);
  pad.set_button(SDL_CONTROLLER_BUTTON_A, false);
  draw(app);

  pad.set_button(SDL_CONTROLLER_BUTTON_B, true);
  draw(app);
  EXPECT_EQ(demo(app).screen, MenuScreen::Title);
  pad.set_button(SDL_CONTROLLER_BUTTON_B, false);
  draw(app);
  EXPECT_EQ(demo(app).screen, MenuScreen::Title);
  EXPECT_FALSE(app.exiting);
}

}  // namespace
}  // namespace app
