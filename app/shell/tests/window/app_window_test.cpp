// The game window itself on a (virtual) X server: it opens at 720 x 720 with
// the racer's title, frames follow a resize, a minimised size changes nothing,
// and a close request ends the loop with everything released in order.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "gpu/instance.h"
#include "other_client.h"
#include "race/couch_trace.h"
#include "race/racer_demo.h"
#include "shell/app.h"

namespace app {
namespace {

class AppWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: run through scripts/with-xvfb";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    gpu::take_validation_messages();
    before_ = gpu::validation_issue_count();
  }
  void TearDown() override {
    SDL_Quit();
    const std::uint64_t issues = gpu::validation_issue_count() - before_;
    if (issues == 0) return;
    std::string all;
    for (const auto& m : gpu::take_validation_messages()) all += m + "\n";
    ADD_FAILURE() << issues << " validation message(s):\n" << all;
  }
  static void draw(App& app, int frames) {
    WindowEvent redraw;
    redraw.kind = WindowEvent::Kind::Redraw;
    for (int i = 0; i < frames; ++i) app.on_window_event(redraw);
  }
  // Hands every event the window system has now to the application.
  static void pump(App& app) {
    SDL_Event e;
    while (SDL_PollEvent(&e))
      app.on_window_event(window_event_from_sdl(e, app.state->window.get()));
  }
  // Pumps the window system until it reports the new size, handing every
  // event to the application as the loop does. The X server is another
  // process: on a busy machine its answer may take a while, so the bound is
  // only there to end a test that would otherwise hang.
  static bool feed_until_resized(App& app, std::uint32_t w, std::uint32_t h) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      pump(app);
      if (app.state->config.width == w && app.state->config.height == h) return true;
      if (std::chrono::steady_clock::now() > give_up) return false;
      SDL_Delay(5);
    }
  }

 private:
  std::uint64_t before_ = 0;
};

TEST_F(AppWindow, OpensResizesAndCloses) {
  setenv("SKORV_MSAA", "1", 1);
  App app(LAUNCH_RACER, LaunchPayload{0, nullptr, {}});
  app.on_resume();
  ASSERT_TRUE(app.gpu);
  ASSERT_TRUE(app.state);
  SDL_Window* window = app.state->window->raw;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 720);
  EXPECT_STREQ(SDL_GetWindowTitle(window), RACER_TITLE);
  EXPECT_EQ(app.state->config.width, 720u);
  EXPECT_EQ(app.state->config.height, 720u);
  EXPECT_DOUBLE_EQ(app.state->window->scale_factor(), 1.0);
  ASSERT_NE(app.state->racer(), nullptr);
  EXPECT_TRUE(app.state->racer()->play.lobby);  // no car chosen yet
  draw(app, 3);

  SDL_SetWindowSize(window, 400, 240);
  ASSERT_TRUE(feed_until_resized(app, 400, 240));
  EXPECT_EQ(app.state->renderer.width, 400u);
  EXPECT_EQ(app.state->renderer.height, 240u);
  draw(app, 3);

  // A minimised window reports a zero side: the surface keeps its size.
  WindowEvent zero;
  zero.kind = WindowEvent::Kind::Resize;
  app.on_window_event(zero);
  EXPECT_EQ(app.state->config.width, 400u);
  EXPECT_EQ(app.state->config.height, 240u);
  draw(app, 1);

  // A later resume with everything in place changes nothing.
  const State* before = app.state.get();
  app.on_resume();
  EXPECT_EQ(app.state.get(), before);

  WindowEvent close;
  close.kind = WindowEvent::Kind::Close;
  app.on_window_event(close);
  EXPECT_TRUE(app.exiting);
}

TEST_F(AppWindow, TheRacesSurviveHundredsOfResizesFromAnotherClient) {
  // The default multisampling: the resolve target must match the image.
  unsetenv("SKORV_MSAA");
  for (const std::uint32_t launch : {LAUNCH_RACER, LAUNCH_COUCH}) {
    SCOPED_TRACE(launch);
    App app(launch, LaunchPayload{0, nullptr, {}});
    app.on_resume();
    ASSERT_TRUE(app.state);
    SDL_Window* window = app.state->window->raw;
    window_test::OtherClient other(window);
    ASSERT_TRUE(other.connected());
    draw(app, 1);
    // A desktop dragging a corner: sizes come from another client at its
    // own pace, several between two looks at the events and some while a
    // frame configures or draws, so the events the game reads lag the
    // window.
    std::atomic<bool> done = false;
    std::thread dragging([&] {
      for (int i = 0; i < 300; ++i) {
        other.resize(160 + (i * 37) % 700, 120 + (i * 53) % 600);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
      other.resize(500, 300);
      done = true;
    });
    while (!done) {
      pump(app);
      draw(app, 1);
    }
    dragging.join();
    ASSERT_TRUE(feed_until_resized(app, 500, 300));
    draw(app, 2);
    // The mode draws at the size of the images the surface hands out.
    const gpu::SurfaceConfiguration made = app.state->surface.configuration();
    EXPECT_EQ(made.width, 500u);
    EXPECT_EQ(made.height, 300u);
    EXPECT_EQ(app.state->renderer.width, 500u);
    EXPECT_EQ(app.state->renderer.height, 300u);
  }
}

TEST_F(AppWindow, PendingRequestsSwitchModesAfterTheEvent) {
  setenv("SKORV_MSAA", "1", 1);
  App app(LAUNCH_RACER, LaunchPayload{1, nullptr, {}});
  app.on_resume();
  ASSERT_TRUE(app.state);
  EXPECT_EQ(app.state->racer()->play.map_index, 1u);
  app.state->pending = MenuStart{2, std::nullopt, 0, MODE_RACER};
  WindowEvent other;
  app.on_window_event(other);
  EXPECT_FALSE(app.exiting);
  ASSERT_TRUE(app.state);
  EXPECT_EQ(app.p1_car, 2u);
  EXPECT_EQ(app.map_index, 0u);
  EXPECT_FALSE(app.state->racer()->play.lobby);
  EXPECT_EQ(app.state->racer()->play.car_index, 2u);
  EXPECT_FALSE(app.state->pending);
  draw(app, 1);

  app.state->pending = MenuQuit{};
  app.on_window_event(other);
  EXPECT_TRUE(app.exiting);
}

TEST_F(AppWindow, RivalRaceIsTheCouchModeWithTheRivalOn) {
  setenv("SKORV_MSAA", "1", 1);
  App app(LAUNCH_RACER, LaunchPayload{0, nullptr, {}});
  app.on_resume();
  app.p1_car = 3;
  app.switch_to(MODE_RIVAL);
  ASSERT_TRUE(app.state);
  ASSERT_NE(app.state->couch(), nullptr);
  EXPECT_TRUE(app.state->couch()->play.rival);
  EXPECT_STREQ(couch_trace_mode(app.state->couch()->play), "race_1p_rival");
  EXPECT_STREQ(SDL_GetWindowTitle(app.state->window->raw), RIVAL_RACE_TITLE);
  draw(app, 2);
  // Escape opens the pause menu, Enter on RESTART rebuilds the run in place.
  app.dispatch_key({TakeKey::Named::Escape, ""}, true, false);
  app.dispatch_key({TakeKey::Named::ArrowDown, ""}, true, false);
  app.dispatch_key({TakeKey::Named::Enter, ""}, true, false);
  EXPECT_FALSE(app.state->couch()->play.pause.open);
  draw(app, 1);

  app.switch_to(MODE_COUCH);
  ASSERT_NE(app.state->couch(), nullptr);
  EXPECT_FALSE(app.state->couch()->play.rival);
  EXPECT_STREQ(SDL_GetWindowTitle(app.state->window->raw), COUCH_VS_TITLE);
  draw(app, 1);
}

TEST_F(AppWindow, TheMenuLaunchOpensTheTitleAndItsKeysLeadIntoAModeAndBack) {
  setenv("SKORV_MSAA", "1", 1);
  // A private tile cache, so the test never touches the user's own.
  char tmpl[] = "/tmp/skorv-window-art-XXXXXX";
  const std::filesystem::path cache = mkdtemp(tmpl);
  setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  {
    App app(LAUNCH_MENU, LaunchPayload{});
    app.on_resume();
    ASSERT_TRUE(app.state);
    ASSERT_NE(app.state->menu(), nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(app.state->window->raw), MENU_TITLE);
    const MenuDemo& demo = app.state->menu()->live->demo;
    EXPECT_EQ(demo.screen, MenuScreen::Title);
    EXPECT_EQ(demo.cursor, 0u);
    draw(app, 2);

    // Enter on RACE opens the map screen, Escape goes back to the title.
    app.dispatch_key({TakeKey::Named::Enter, ""}, true, false);
    EXPECT_EQ(app.state->menu()->live->demo.screen, MenuScreen::Map);
    draw(app, 1);
    app.dispatch_key({TakeKey::Named::Escape, ""}, true, false);
    EXPECT_EQ(app.state->menu()->live->demo.screen, MenuScreen::Title);

    // Up twice wraps to GARAGE; its start is carried out after the event.
    app.dispatch_key({TakeKey::Named::ArrowUp, ""}, true, false);
    app.dispatch_key({TakeKey::Named::ArrowUp, ""}, true, false);
    app.dispatch_key({TakeKey::Named::Enter, ""}, true, false);
    draw(app, 1);
    ASSERT_NE(app.state->racer(), nullptr);
    EXPECT_TRUE(app.state->racer()->play.lobby);
    EXPECT_EQ(app.state->racer()->play.map_index, 3u);

    // The pause menu's QUIT TO MENU opens a fresh menu.
    app.state->pending = MenuGoto{MODE_MENU};
    draw(app, 1);
    ASSERT_NE(app.state->menu(), nullptr);
    EXPECT_EQ(app.state->menu()->live->demo.screen, MenuScreen::Title);
    draw(app, 1);
  }
  unsetenv("XDG_CACHE_HOME");
  std::error_code ec;
  std::filesystem::remove_all(cache, ec);
}

}  // namespace
}  // namespace app
