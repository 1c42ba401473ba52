#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/input.h"
#include "hud/couch_overlay.h"
#include "hud/hud_draw.h"
#include "hud/minimap.h"
#include "hud/racer_overlay.h"

namespace {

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

// Whether the area of that name was drawn in the last frame.
bool area_shown(const char* name) {
  const ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w != nullptr && w->Active;
}

template <class Body>
void frame(gui::Context& ctx, float w, float h, Body&& body,
           const std::vector<SDL_Event>& events = {}) {
  ctx.make_current();
  for (const SDL_Event& e : events) gui::feed_sdl_event(e);
  ctx.begin_frame({w, h, 1.0f, 1.0f / 60.0f});
  body(*ctx.imgui());
  ctx.end_frame();
}

TEST(RacerOverlay, HitFlashAlpha) {
  struct Case {
    double flash;
    unsigned alpha;
  };
  const Case cases[] = {{0.001, 0},   {0.0, 0},        {-1.0, 0},    {NAN, 0},
                        {0.6, 72},    {1.0, 120},      {2.125, 255}, {2.12, 254},
                        {1e300, 255}, {INFINITY, 255}, {0.0125, 2}};  // 1.5 rounds away from zero
  for (const Case& c : cases) EXPECT_EQ(app::hit_flash_alpha(c.flash), c.alpha) << c.flash;
}

TEST(RacerOverlay, GoalArrowPointsAlongItsHeading) {
  struct Case {
    double heading;
    float tip_x, tip_y;
  };
  const Case cases[] = {{0.0, 100.0f, 28.0f},
                        {std::numbers::pi / 2, 122.0f, 50.0f},
                        {std::numbers::pi, 100.0f, 72.0f},
                        {-std::numbers::pi / 2, 78.0f, 50.0f}};
  for (const Case& c : cases) {
    const auto k = app::goal_arrow_corners({100.0f, 50.0f}, c.heading);
    EXPECT_NEAR(k[0].x, c.tip_x, 1e-4) << c.heading;
    EXPECT_NEAR(k[0].y, c.tip_y, 1e-4) << c.heading;
  }
  // Heading 0: the back corners sit 14 to either side, 12 behind.
  const auto up = app::goal_arrow_corners({0.0f, 0.0f}, 0.0);
  EXPECT_NEAR(up[1].x, 14.0f, 1e-5);
  EXPECT_NEAR(up[1].y, 12.0f, 1e-5);
  EXPECT_NEAR(up[2].x, -14.0f, 1e-5);
}

TEST(PauseOverlay, Scale) {
  struct Case {
    float w, h, s;
  };
  const Case cases[] = {{1920, 1080, 1.6875f},
                        {4000, 3000, 2.5f},
                        {720, 720, 1.125f},
                        {640, 480, 1.0f},
                        {900, 640, 1.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(app::pause_scale(c.w, c.h), c.s) << c.w;
}

TEST(RacerOverlay, ChooserOnlyWithCarsAndTagOnlyWithStatistics) {
  gui::Context ctx;
  app::RacerOverlayModel m;
  m.garage_maps = app::NamedChoice{{"A", "B"}, 0};
  frame(ctx, 400, 300, [&](ImGuiContext& c) {
    (void)app::racer_overlay(c, m);
    app::frame_stats_tag_text(c, std::nullopt);
  });
  EXPECT_FALSE(area_shown("##racer-garage"));
  EXPECT_FALSE(area_shown("##frame-stats"));
  EXPECT_TRUE(area_shown("##racer-hud"));
  EXPECT_FALSE(area_shown("##racer-end"));

  m.garage_cars = app::NamedChoice{{"x"}, 0};
  m.end_lines = std::vector<std::string>{"SCORE 1"};
  frame(ctx, 400, 300, [&](ImGuiContext& c) {
    (void)app::racer_overlay(c, m);
    app::frame_stats_tag_text(c, std::string("60 fps"));
  });
  EXPECT_TRUE(area_shown("##racer-garage"));
  EXPECT_TRUE(area_shown("##frame-stats"));
  EXPECT_TRUE(area_shown("##racer-end"));
}

TEST(RacerOverlay, AnyClickClosesTheShownViewMap) {
  gui::Context ctx;
  app::RacerOverlayModel m;
  m.garage_cars = app::NamedChoice{{"a", "b"}, 0};
  app::RacerOverlayResponse r;
  const auto run = [&](const std::vector<SDL_Event>& events) {
    frame(
        ctx, 400, 300, [&](ImGuiContext& c) { r = app::racer_overlay(c, m); }, events);
  };
  run({motion(390, 290)});
  run({mouse_button(true, 390, 290)});
  run({mouse_button(false, 390, 290)});
  EXPECT_FALSE(r.view_map_clicked);  // no view map shown

  m.view_map = app::ViewMapModel{};
  run({mouse_button(true, 390, 290)});
  EXPECT_FALSE(r.view_map_clicked);
  run({mouse_button(false, 390, 290)});
  EXPECT_TRUE(r.view_map_clicked);
  run({});
  EXPECT_FALSE(r.view_map_clicked);  // fresh every frame
}

TEST(CouchOverlay, BandsAndBanner) {
  struct Case {
    unsigned bands;
    bool banner;
    bool band0, band1;
  };
  const Case cases[] = {{2, false, true, true},
                        {1, false, true, false},
                        {0, true, false, false},
                        {5, true, true, true}};
  for (const Case& c : cases) {
    gui::Context ctx;
    app::CouchRacerOverlayModel m;
    m.bands = c.bands;
    m.halves[0].lines = {"SAME"};
    m.halves[1].lines = {"SAME"};
    m.halves[0].toast = "T";
    m.halves[1].toast = "T";
    if (c.banner) m.banner = std::make_pair(std::string("DRAW"), std::vector<std::string>{});
    app::CouchBands bands;
    bands.tops = {0.0f, 150.0f};
    bands.heights = {150.0f, 150.0f};
    frame(ctx, 400, 300, [&](ImGuiContext& cx) { app::couch_racer_overlay(cx, m, bands); });
    EXPECT_EQ(area_shown("##couch-racer-hud-0"), c.band0) << c.bands;
    EXPECT_EQ(area_shown("##couch-racer-toast-0"), c.band0) << c.bands;
    EXPECT_EQ(area_shown("##couch-racer-hud-1"), c.band1) << c.bands;
    EXPECT_EQ(area_shown("##couch-racer-toast-1"), c.band1) << c.bands;
    EXPECT_EQ(area_shown("##couch-racer-banner"), c.banner) << c.bands;
  }
}

// Clicking down the middle of the screen meets the four rows in order, and
// nothing above or below them.
TEST(PauseOverlay, RowsAreClickTargetsInOrder) {
  gui::Context ctx;
  app::PauseState state;
  state.cursor = 1;
  const app::PauseOverlayModel model = app::pause_overlay_model(state, 3);
  std::optional<app::PauseEntry> clicked;
  const auto run = [&](const std::vector<SDL_Event>& events) {
    frame(
        ctx, 720, 720, [&](ImGuiContext& c) { clicked = app::pause_overlay(c, model); }, events);
  };
  run({});
  run({});  // the menu faces are installed in the first frame
  std::vector<app::PauseEntry> seen;
  for (int y = 0; y < 720; y += 5) {
    run({motion(360, y), mouse_button(true, 360, y)});
    run({mouse_button(false, 360, y)});
    if (clicked && (seen.empty() || seen.back() != *clicked)) seen.push_back(*clicked);
  }
  EXPECT_EQ(seen, (std::vector<app::PauseEntry>{app::PauseEntry::Resume, app::PauseEntry::Restart,
                                                app::PauseEntry::Sensitivity,
                                                app::PauseEntry::QuitToMenu}));
  run({motion(5, 5), mouse_button(true, 5, 5)});
  run({mouse_button(false, 5, 5)});
  EXPECT_FALSE(clicked.has_value());
}

namespace hud_text {

// The vertices of the named area's draw list with the given colour.
int vertices_of(const char* area, ImU32 colour) {
  const ImGuiWindow* w = ImGui::FindWindowByName(area);
  if (w == nullptr) return -1;
  int n = 0;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer) n += v.col == colour;
  return n;
}

TEST(HudText, LinesToastsAndBannersLieOnADarkOutline) {
  gui::Context ctx;
  app::RacerOverlayModel m;
  m.lines = {"GEAR 1", "HP 5/5"};
  m.toast = "GO!";
  m.end_lines = std::vector<std::string>{"SCORE 1"};
  frame(ctx, 640, 360, [&](ImGuiContext& c) { (void)app::racer_overlay(c, m); });
  const ImU32 outline = app::hud_draw::TEXT_OUTLINE.im();
  const ImU32 strong = app::hud_draw::strong_text().im();
  const ImU32 weak = app::hud_draw::weak_text().im();
  for (const char* area : {"##racer-hud", "##racer-toast", "##racer-end"}) {
    const int glyphs = vertices_of(area, strong) + vertices_of(area, weak);
    EXPECT_GT(glyphs, 0) << area;
    // Each glyph's outline is the glyph again at the eight neighbouring pixels.
    EXPECT_EQ(vertices_of(area, outline), 8 * glyphs) << area;
  }
}

TEST(HudText, CouchLinesSitInsideTheirBandsFlashStrips) {
  for (float height : {150.0f, 360.0f, 540.0f}) {
    gui::Context ctx;
    app::CouchRacerOverlayModel m;
    m.bands = 2;
    m.halves[0].lines = {"P1  SPEED 0 MPH"};
    m.halves[1].lines = {"P2  SPEED 0 MPH"};
    app::CouchBands bands;
    bands.tops = {0.0f, height};
    bands.heights = {height, height};
    frame(ctx, 1280, 2 * height, [&](ImGuiContext& cx) { app::couch_racer_overlay(cx, m, bands); });
    const float strip = std::fmax(0.06f * height, 6.0f);
    for (int band = 0; band < 2; ++band) {
      const std::string name = "##couch-racer-hud-" + std::to_string(band);
      const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
      ASSERT_NE(w, nullptr) << name;
      EXPECT_GE(w->Pos.x, strip) << name << " " << height;
      EXPECT_GE(w->Pos.y, bands.tops[band] + strip) << name << " " << height;
    }
  }
}

TEST(HudText, TheStatsTagStaysInsideTheWindowClearOfTheMinimap) {
  const std::string summary =
      "60 fps  cpu 4.20 ms (worst 9.10)  wait 8.00 ms | acquire 0.10 props 0.50 draw 3.10 rest "
      "0.20 | draws 210 (+12 inst)  passes 4  uniform writes 230  vertex uploads 3 (120 KiB)  "
      "buffers made 0.0";
  for (float width : {640.0f, 1280.0f}) {
    gui::Context ctx;
    for (int pass = 0; pass < 2; ++pass) {
      frame(ctx, width, 720, [&](ImGuiContext& c) { app::frame_stats_tag_text(c, summary); });
    }
    const ImGuiWindow* w = ImGui::FindWindowByName("##frame-stats");
    ASSERT_NE(w, nullptr);
    EXPECT_LE(w->Pos.x + w->Size.x, width - app::MINIMAP_HALF - 82.0f) << width;
    EXPECT_GE(w->Pos.y, 0.0f) << width;
  }
}

}  // namespace hud_text
}  // namespace
