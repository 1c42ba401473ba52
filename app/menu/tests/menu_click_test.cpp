// The live menu under the pointer, with every look: a click on a row's drawn
// text through the CRT glass activates it, a click just outside it does
// nothing, and a click held across frames (the studio badge is drawn in
// between) still counts. The rows are found by the panel's own layout and
// placed on the frame by the glass's mapping, never by fixed pixels.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "gpu/instance.h"
#include "gpu/tests/gpu_test_support.h"
#include "gui/input.h"
#include "gui/menu_style.h"
#include "menu/crt_composite.h"
#include "menu/menu_live.h"
#include "menu/tests/menu_hit_probe.h"
#include "render/headless.h"
#include "services/look_flags.h"

namespace app {
namespace menu_click_test {

using gpu::test::validation_requested;
using render_gpu::gamepad::PadSnapshot;

struct Look {
  const char* name;
  bool crt;
  bool fat;
  float bezel;
  float curve;
  bool tv;
};

// The look flags as the command line sets them, reset at the end.
struct LookFlags {
  explicit LookFlags(const Look& l) {
    CRT_ON = l.crt;
    CRT_FAT = l.fat;
    CRT_BEZEL = l.bezel;
    CRT_CURVE = l.curve;
    TV_MODE = l.tv;
  }
  ~LookFlags() {
    CRT_ON = true;
    CRT_FAT = false;
    CRT_BEZEL = NAN;
    CRT_CURVE = NAN;
    TV_MODE = false;
    MENU_CLOCK = 0.0f;
  }
};

SDL_Event mouse(Uint32 type, ImVec2 at) {
  SDL_Event e{};
  e.type = type;
  const Sint32 x = static_cast<Sint32>(std::lround(at.x));
  const Sint32 y = static_cast<Sint32>(std::lround(at.y));
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
  }
  return e;
}

class MenuClick : public ::testing::TestWithParam<Look> {};

TEST_P(MenuClick, ARowsDrawnTextTakesTheClickAndItsSurroundingsDoNot) {
  const Look look = GetParam();
  const LookFlags flags(look);
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) {
    if (validation_requested()) FAIL() << "no adapter";
    GTEST_SKIP() << "no GPU adapter";
  }
  render_gpu::headless::HeadlessDevice& gpu = **requested;
  const uint64_t issues = gpu::validation_issue_count();
  constexpr uint32_t n = 480;
  const float side = static_cast<float>(n);

  // Where the title's CHASE row takes clicks in the panel's own layout.
  menu_probe::PanelProbe probe(side, side);
  MenuDemo fresh = new_menu_demo(FlowCards::gather(), MenuInstant{});
  const FlowView title = flow_view(MenuScreen::Title, 0, fresh, fresh.cards);
  const auto chase = probe.row_rect(title, side / 2, 1);
  ASSERT_TRUE(chase) << look.name;

  // The tube point shown on the frame: through the glass at rest (the set
  // open, no roll), or as it is without the CRT.
  const CrtFrameState rest;
  const auto glass = crt_glass(n, n, crt_settings_from_flags(), rest);
  const auto on_frame = [&](ImVec2 tube) -> ImVec2 {
    if (!look.crt) return tube;
    const auto p = crt_frame_point(glass, tube, 1.0f);
    EXPECT_TRUE(p) << look.name;
    return p.value_or(ImVec2(-1, -1));
  };

  auto made = new_menu_live(gpu.device, gpu::TextureFormat::Rgba8UnormSrgb, PadSnapshot{}, nullptr,
                            MenuInstant{});
  ASSERT_TRUE(made.ok()) << made.error();
  MenuLive& menu = **made;
  auto target = render_gpu::headless::make_color_target(gpu.device, n, n);
  ASSERT_TRUE(target.ok());
  auto view = target->create_view();
  ASSERT_TRUE(view.ok());
  const gui::FrameInput input{side, side, 1, 1.0f / 60.0f};
  // Past the power-on and the title's reveal, so the glass is at rest.
  MenuInstant now = MenuInstant{} + std::chrono::milliseconds(1500);
  const auto frame = [&](std::initializer_list<SDL_Event> events) {
    menu.gui->make_current();
    for (const SDL_Event& e : events) gui::feed_sdl_event(e);
    now += std::chrono::milliseconds(16);
    MenuFrameUi ui = menu_frame_ui(menu, PadSnapshot{}, 0.016, input, now);
    auto drawn = menu_frame_draw(menu, ui, gpu.device, gpu.queue, *view, n, n, 1.0f, false);
    EXPECT_TRUE(drawn.ok()) << (drawn.ok() ? "" : drawn.error());
    return ui.action;
  };
  frame({});
  frame({});

  // Just outside the row, left of it and above it: nothing happens, though
  // a pointer taken flat would have met the row at several of them.
  const ImVec2 c = chase->center();
  const ImVec2 outside[] = {{chase->min.x - 4.0f, c.y},
                            {chase->max.x + 4.0f, c.y},
                            {c.x, chase->min.y - 3.0f},
                            {c.x, chase->max.y + 3.0f}};
  for (const ImVec2& o : outside) {
    const ImVec2 at = on_frame(o);
    frame({mouse(SDL_MOUSEMOTION, at), mouse(SDL_MOUSEBUTTONDOWN, at)});
    frame({mouse(SDL_MOUSEBUTTONUP, at)});
    frame({});
    EXPECT_EQ(menu.demo.screen, MenuScreen::Title) << look.name << " at " << o.x << "," << o.y;
  }

  // On the drawn text, pressed and released over several frames.
  const ImVec2 at = on_frame(c);
  frame({mouse(SDL_MOUSEMOTION, at), mouse(SDL_MOUSEBUTTONDOWN, at)});
  frame({});
  frame({});
  frame({mouse(SDL_MOUSEBUTTONUP, at)});
  frame({});
  EXPECT_EQ(menu.demo.screen, MenuScreen::Map) << look.name;
  EXPECT_EQ(menu.demo.mode, FlowMode::Chase) << look.name;

  EXPECT_EQ(gpu::validation_issue_count(), issues);
  for (const auto& m : gpu::take_validation_messages()) ADD_FAILURE() << m;
}

INSTANTIATE_TEST_SUITE_P(EveryLook, MenuClick,
                         ::testing::Values(Look{"default", true, false, NAN, NAN, false},
                                           Look{"fat", true, true, NAN, NAN, false},
                                           Look{"fat-bezel", true, true, 0.5f, NAN, false},
                                           Look{"curve", true, false, NAN, 0.5f, false},
                                           Look{"flat-glass", true, false, 0.0f, 0.0f, false},
                                           Look{"tv", true, false, NAN, NAN, true},
                                           Look{"no-crt", false, false, NAN, NAN, false}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == '-') ch = '_';
                           }
                           return name;
                         });

// A double click on a map card opens the car screen and stays there: its
// second press, a few frames later where a car card lies, picks nothing. A
// click after the double-click time, and one after the dropped one, act.
// No GPU: the GUI half of the live frame only.
TEST(MenuDoubleClick, TheSecondPressStaysOffTheScreenTheFirstClickOpened) {
  const LookFlags flags(Look{"no-crt", false, false, NAN, NAN, false});
  constexpr float side = 480.0f;
  menu_probe::PanelProbe probe(side, side);
  MenuDemo shown = new_menu_demo(FlowCards::gather(), MenuInstant{});
  shown.go_to(MenuScreen::Map, MenuInstant{});
  const FlowView maps = flow_view(MenuScreen::Map, shown.cursor, shown, shown.cards);
  // The middle of the map card under the cursor (an open one), by the
  // panel's own layout.
  MenuPanelBoxes boxes;
  {
    gui::Context layout;
    layout.make_current();
    install_menu_font(layout.data());
    apply_menu_style(layout.data());
    for (int pass = 0; pass < 2; ++pass) {
      boxes = {};
      layout.begin_frame(gui::FrameInput{side, side, 1.0f, 1.0f / 60.0f});
      menu_panel(Rect{{0, 0}, {side, side}}, maps, &boxes);
      (void)layout.end_frame();
    }
  }
  ASSERT_LT(shown.cursor, boxes.body.cards.size());
  const ImVec2 at = boxes.body.cards[shown.cursor].center();
  ASSERT_TRUE(probe.click(maps, at));
  shown.go_to(MenuScreen::VehP1, MenuInstant{});
  ASSERT_TRUE(probe.click(flow_view(MenuScreen::VehP1, shown.cursor, shown, shown.cards), at))
      << "no car card under the map card: the case below proves nothing";

  struct Case {
    const char* name;
    double gap;  // seconds from the first click's release to the second press
    bool second_acts;
  };
  const Case cases[] = {{"double click", 0.05, false}, {"two clicks", 0.5, true}};
  for (const Case& c : cases) {
    MenuLive menu;
    menu.gui = std::make_unique<gui::Context>();
    menu.gui->make_current();
    install_menu_font(menu.gui->data());
    apply_menu_style(menu.gui->data());
    MenuInstant now{};
    menu.demo = new_menu_demo(FlowCards::gather(), now);
    menu.started = now;
    menu.demo.go_to(MenuScreen::Map, now);
    const auto frame = [&](std::initializer_list<SDL_Event> events, double dt = 1.0 / 60.0) {
      menu.gui->make_current();
      for (const SDL_Event& e : events) gui::feed_sdl_event(e);
      now += std::chrono::duration_cast<MenuInstant::duration>(std::chrono::duration<double>(dt));
      const gui::FrameInput input{side, side, 1.0f, static_cast<float>(dt)};
      (void)menu_frame_ui(menu, PadSnapshot{}, dt, input, now);
    };
    const auto click = [&](double wait) {
      frame({mouse(SDL_MOUSEMOTION, at)}, wait);
      frame({mouse(SDL_MOUSEBUTTONDOWN, at)});
      frame({mouse(SDL_MOUSEBUTTONUP, at)});
      frame({});
    };
    click(1.5);  // past the screen's reveal
    ASSERT_EQ(menu.demo.screen, MenuScreen::VehP1) << c.name;
    click(c.gap);
    EXPECT_EQ(menu.demo.screen != MenuScreen::VehP1, c.second_acts) << c.name;
    if (!c.second_acts) {
      click(0.5);
      EXPECT_NE(menu.demo.screen, MenuScreen::VehP1) << c.name << ", then a click";
    }
  }
}

TEST(MenuGlass, APointerOnTheBezelReachesNothing) {
  const auto glass = crt_glass(720, 720, CrtSettings::fat(), CrtFrameState{});
  EXPECT_FALSE(crt_tube_point(glass, {10, 360}, 1.0f));
  EXPECT_FALSE(crt_tube_point(glass, {360, 715}, 1.0f));
  const auto centre = crt_tube_point(glass, {360, 360}, 1.0f);
  ASSERT_TRUE(centre);
  EXPECT_NEAR(centre->x, 360.0f, 1e-3);
  // Points are pixels halved at two pixels per point, and back.
  const auto glass2 = crt_glass(1440, 1440, CrtSettings::normal(), CrtFrameState{});
  const auto p = crt_tube_point(glass2, {200, 500}, 2.0f);
  ASSERT_TRUE(p);
  const auto back = crt_frame_point(glass2, *p, 2.0f);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->x, 200.0f, 1e-3);
  EXPECT_NEAR(back->y, 500.0f, 1e-3);
}

}  // namespace menu_click_test
}  // namespace app
