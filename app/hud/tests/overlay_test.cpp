#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/input.h"
#include "hud/couch_overlay.h"
#include "hud/hud_draw.h"
#include "hud/minimap.h"
#include "hud/racer_overlay.h"
#include "hud/tests/couch_band_lines.h"
#include "hud/tests/lost_rival_race.h"
#include "hud/view_map.h"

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

// The click that closes the view map presses nothing under it, however the
// press and release fall across frames.
TEST(RacerOverlay, TheClickThatClosesTheViewMapPressesNoGarageButton) {
  gui::Context ctx;
  app::RacerOverlayModel m;
  m.garage_cars = app::NamedChoice{{"a", "b", "c"}, 0};
  m.garage_maps = app::NamedChoice{{"A", "B"}, 0};
  app::RacerOverlayResponse r;
  const auto run = [&](const std::vector<SDL_Event>& events) {
    frame(
        ctx, 400, 600, [&](ImGuiContext& c) { r = app::racer_overlay(c, m); }, events);
  };
  run({});
  // Where the second car's button is: the chooser takes a click there.
  const ImGuiWindow* chooser = ImGui::FindWindowByName("##racer-garage");
  ASSERT_NE(chooser, nullptr);
  std::optional<ImVec2> car_b;
  for (float y = chooser->Pos.y; y < chooser->Pos.y + chooser->Size.y && !car_b; y += 2.0f) {
    const int x = static_cast<int>(chooser->Pos.x + 20.0f);
    const int iy = static_cast<int>(y);
    run({motion(x, iy), mouse_button(true, x, iy)});
    run({mouse_button(false, x, iy)});
    if (r.car_picked == 1u) car_b = ImVec2(static_cast<float>(x), static_cast<float>(iy));
  }
  ASSERT_TRUE(car_b);

  m.view_map = app::ViewMapModel{};
  const int x = static_cast<int>(car_b->x);
  const int y = static_cast<int>(car_b->y);
  struct Case {
    const char* name;
    std::vector<std::vector<SDL_Event>> frames;
  };
  const Case cases[] = {
      {"across frames",
       {{motion(x, y), mouse_button(true, x, y)}, {}, {mouse_button(false, x, y)}}},
      {"within one frame", {{motion(x, y), mouse_button(true, x, y), mouse_button(false, x, y)}}},
  };
  for (const Case& c : cases) {
    bool closed = false;
    for (const auto& events : c.frames) {
      run(events);
      EXPECT_FALSE(r.car_picked) << c.name;
      EXPECT_FALSE(r.map_picked) << c.name;
      EXPECT_FALSE(r.view_map_pressed) << c.name;
      closed = closed || r.view_map_clicked;
    }
    for (int i = 0; i < 2 && !closed; ++i) {
      run({});
      EXPECT_FALSE(r.car_picked) << c.name;
      closed = r.view_map_clicked;
    }
    EXPECT_TRUE(closed) << c.name;
    // The map closed on that click; the frames after it press nothing either.
    const std::optional<app::ViewMapModel> shown = m.view_map;
    m.view_map.reset();
    run({});
    run({});
    EXPECT_FALSE(r.car_picked) << c.name;
    m.view_map = shown;
  }
}

// The text the areas hold, as the text layer lays it out.
gui::Galley hud_text(const std::string& text, float size) {
  return app::hud_draw::line_galley(text, size, app::hud_draw::strong_text());
}

// Every area shows at its measured size on the very frame it first appears
// and on the frame its text changes: no hidden frame, nothing clipped.
TEST(Overlays, AreasTakeTheirTextsSizeOnTheirFirstFrame) {
  gui::Context ctx;
  app::RacerOverlayModel m;
  m.lines = {"SPEED 0 MPH", "GEAR 1"};
  m.toast = "1";
  frame(ctx, 720, 720, [&](ImGuiContext& c) { (void)app::racer_overlay(c, m); });
  struct Step {
    std::optional<std::string> toast;
    std::optional<std::vector<std::string>> end_lines;
  };
  const Step steps[] = {{"G", std::nullopt},
                        {"GO!", std::nullopt},
                        {"TAKEDOWN  +750", std::nullopt},
                        {std::nullopt, std::vector<std::string>{"SCORE 2350", "TIME 92.4 S"}},
                        {"YOU LOSE", std::vector<std::string>{"SCORE 2350", "TIME 92.4 S", "X"}}};
  for (const Step& step : steps) {
    m.toast = step.toast;
    m.end_lines = step.end_lines;
    frame(ctx, 720, 720, [&](ImGuiContext& c) { (void)app::racer_overlay(c, m); });
    const std::string label = step.toast.value_or("banner");
    if (step.toast) {
      const ImGuiWindow* toast = ImGui::FindWindowByName("##racer-toast");
      ASSERT_TRUE(area_shown("##racer-toast")) << label;
      EXPECT_FALSE(toast->Hidden) << label;
      const gui::Galley g = hud_text(*step.toast, 30.0f);
      EXPECT_GE(toast->Size.x, g.width) << label;
      EXPECT_LT(toast->Size.x, g.width + 1.0f) << label;
      EXPECT_GE(toast->Size.y, g.height) << label;
      // Centred under the top edge.
      EXPECT_NEAR(toast->Pos.x + 0.5f * toast->Size.x, 360.0f, 0.5f) << label;
      EXPECT_EQ(toast->Pos.y, 80.0f);
    }
    if (step.end_lines) {
      const ImGuiWindow* banner = ImGui::FindWindowByName("##racer-end");
      ASSERT_TRUE(area_shown("##racer-end")) << label;
      EXPECT_FALSE(banner->Hidden) << label;
      const gui::Galley title = hud_text("RUN OVER", 28.0f);
      EXPECT_GE(banner->Size.x, title.width + 12.0f) << label;
      const float spacing = ImGui::GetStyle().ItemSpacing.y;
      float tall = title.height + 12.0f;
      for (const std::string& line : *step.end_lines)
        tall += hud_text(line, 18.0f).height + spacing;
      tall += spacing;  // and the restart hint below
      EXPECT_GT(banner->Size.y, tall) << label;
      EXPECT_NEAR(banner->Pos.y + 0.5f * banner->Size.y, 360.0f + 140.0f, 0.5f) << label;
    }
  }
  // The first frame of a new context, as in a mode's first frame.
  gui::Context fresh;
  m.toast = "GO!";
  m.garage_cars = app::NamedChoice{{"standard"}, 0};
  frame(fresh, 720, 720, [&](ImGuiContext& c) { (void)app::racer_overlay(c, m); });
  for (const char* name : {"##racer-hud", "##racer-toast", "##racer-garage", "##racer-end"}) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    ASSERT_NE(w, nullptr) << name;
    EXPECT_TRUE(w->Active) << name;
    EXPECT_FALSE(w->Hidden) << name;
    // What this frame laid out fits the area it drew in.
    const ImVec2 laid(w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x,
                      w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y);
    EXPECT_GE(laid.y, 10.0f) << name;
    EXPECT_LE(laid.x, w->Size.x - 2.0f * w->WindowPadding.x + 0.01f) << name;
    EXPECT_LE(laid.y, w->Size.y - 2.0f * w->WindowPadding.y + 0.01f) << name;
  }
}

// The couch toast sits centred on its band, whatever its length, as the
// one-player toast does on the screen.
TEST(CouchOverlay, ToastsAreCentredOnTheirBand) {
  for (const char* text : {"GO!", "TAKEDOWN  +750", "YOU LOSE"}) {
    gui::Context ctx;
    app::CouchRacerOverlayModel m;
    m.bands = 2;
    m.halves[0].toast = text;
    m.halves[1].toast = text;
    app::CouchBands bands;
    bands.tops = {0.0f, 300.0f};
    bands.heights = {300.0f, 300.0f};
    frame(ctx, 800, 600, [&](ImGuiContext& cx) { app::couch_racer_overlay(cx, m, bands); });
    for (int band = 0; band < 2; ++band) {
      const std::string name = "##couch-racer-toast-" + std::to_string(band);
      const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
      ASSERT_NE(w, nullptr);
      EXPECT_FALSE(w->Hidden) << text;
      EXPECT_NEAR(w->Pos.x + 0.5f * w->Size.x, 400.0f, 0.5f) << text;
      EXPECT_EQ(w->Pos.y, bands.tops[band] + 90.0f) << text;
      EXPECT_GE(w->Size.x, hud_text(text, 30.0f).width) << text;
    }
  }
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

namespace outlined_text {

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

// The end banners show whole in every window the menu fits, short and
// narrow ones included: the one-player banner moves up from its place below
// the middle only as far as it has to.
TEST(EndBanner, LiesInsideTheWindowAtEverySize) {
  struct Size {
    float w, h;
  };
  const Size sizes[] = {{640, 360}, {480, 480}, {400, 300}, {720, 720}, {1280, 720}, {360, 640}};
  const std::vector<std::string> wreck = {"SCORE 2350",    "TAKEDOWNS 3",     "NEAR MISSES 4",
                                          "BEST CHAIN x2", "DISTANCE 1.4 MI", "WRECKED BY RAM"};
  const std::vector<std::string> couch = {"TIME 92.4 S", "P1 SCORE 2350", "P2 SCORE 990"};
  for (const Size& size : sizes) {
    const std::string where = std::to_string(int(size.w)) + "x" + std::to_string(int(size.h));
    gui::Context ctx;
    app::RacerOverlayModel racer;
    racer.lines = {"SPEED 142 MPH", "GEAR 4"};
    racer.end_lines = wreck;
    app::CouchRacerOverlayModel vs;
    vs.banner = std::make_pair(std::string("P1 WINS"), couch);
    app::CouchBands bands;
    bands.tops = {0.0f, size.h / 2};
    bands.heights = {size.h / 2, size.h / 2};
    frame(ctx, size.w, size.h, [&](ImGuiContext& c) {
      (void)app::racer_overlay(c, racer);
      app::couch_racer_overlay(c, vs, bands);
    });
    for (const char* name : {"##racer-end", "##couch-racer-banner"}) {
      const ImGuiWindow* w = ImGui::FindWindowByName(name);
      ASSERT_TRUE(w && w->Active) << name << " " << where;
      EXPECT_GE(w->Pos.x, 0.0f) << name << " " << where;
      EXPECT_GE(w->Pos.y, 0.0f) << name << " " << where;
      EXPECT_LE(w->Pos.x + w->Size.x, size.w) << name << " " << where;
      EXPECT_LE(w->Pos.y + w->Size.y, size.h) << name << " " << where;
      // Everything laid out in it fits the area.
      EXPECT_LE(w->DC.CursorMaxPos.y, w->Pos.y + w->Size.y - w->WindowPadding.y + 0.01f)
          << name << " " << where;
    }
    // Where there is room, the one-player banner keeps its place 140 below
    // the middle; the couch banner stays centred.
    const ImGuiWindow* end = ImGui::FindWindowByName("##racer-end");
    const float centre_y = end->Pos.y + 0.5f * end->Size.y;
    if (size.h / 2 + 140.0f + 0.5f * end->Size.y + 8.0f <= size.h) {
      EXPECT_NEAR(centre_y, size.h / 2 + 140.0f, 0.5f) << where;
    } else {
      EXPECT_NEAR(end->Pos.y + end->Size.y, size.h - 8.0f, 0.5f) << where;
    }
    const ImGuiWindow* banner = ImGui::FindWindowByName("##couch-racer-banner");
    EXPECT_NEAR(banner->Pos.y + 0.5f * banner->Size.y, size.h / 2, 0.5f) << where;
  }
}

// A lost race against the rival: "YOU LOSE" with the banner that names
// JACKAL, beside the seven HUD lines. In every window the menu fits, the
// toast covers neither the banner nor any line, and both lie inside the
// window.
TEST(EndBanner, TheLosersToastKeepsOffTheBannerAndTheHudLines) {
  struct Size {
    float w, h;
  };
  const Size sizes[] = {{640, 360}, {480, 480}, {400, 300}, {720, 720}, {1280, 720}, {360, 640}};
  const auto box = [](const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    EXPECT_TRUE(w && w->Active) << name;
    return w ? gui::Rect{w->Pos, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}} : gui::Rect{};
  };
  const auto apart = [](const gui::Rect& a, const gui::Rect& b) {
    return a.max.x <= b.min.x || b.max.x <= a.min.x || a.max.y <= b.min.y || b.max.y <= a.min.y;
  };
  for (const Size& size : sizes) {
    const std::string where = std::to_string(int(size.w)) + "x" + std::to_string(int(size.h));
    gui::Context ctx;
    app::CouchBands bands;
    const app::CouchRacerOverlayModel m =
        hud_test::lost_rival_race("P1  SPEED  61 MPH", "JACKAL AHEAD 0.42 MI", size.h, bands);
    frame(ctx, size.w, size.h, [&](ImGuiContext& c) { app::couch_racer_overlay(c, m, bands); });
    const gui::Rect lines = box("##couch-racer-hud-0");
    const gui::Rect toast = box("##couch-racer-toast-0");
    const gui::Rect banner = box("##couch-racer-banner");
    EXPECT_TRUE(apart(toast, banner)) << where;
    // Each line where the lines' area draws it, the pip bar last.
    for (const gui::Rect& line :
         app::hud_line_boxes(app::MapPoint{lines.min.x, lines.min.y}, m.halves[0].lines, 16.0f)) {
      EXPECT_TRUE(apart(toast, line)) << where << " at " << line.min.y;
    }
    for (const gui::Rect& r : {toast, banner}) {
      EXPECT_GE(r.min.x, 0.0f) << where;
      EXPECT_GE(r.min.y, 0.0f) << where;
      EXPECT_LE(r.max.x, size.w) << where;
      EXPECT_LE(r.max.y, size.h) << where;
    }
  }
}

// The one-player HUD lines start clear of the flash strips at every size,
// as the couch bands' do.
TEST(HudText, RacerLinesSitClearOfTheFlashStrips) {
  for (float height : {177.0f, 360.0f, 720.0f, 1080.0f}) {
    gui::Context ctx;
    app::RacerOverlayModel m;
    m.lines = {"SPEED 0 MPH"};
    m.hit_flash = 1.0;
    frame(ctx, 1280, height, [&](ImGuiContext& c) { (void)app::racer_overlay(c, m); });
    const float strip = std::fmax(0.045f * height, 8.0f);
    const ImGuiWindow* w = ImGui::FindWindowByName("##racer-hud");
    ASSERT_NE(w, nullptr);
    EXPECT_GE(w->Pos.x, strip + 4.0f) << height;
    EXPECT_GE(w->Pos.y, strip + 2.0f) << height;
  }
}

// The four strips of a flash never overlap: each corner is painted once, so
// that it shows the strips' own colour and not a brighter square.
TEST(HitFlash, StripsMeetWithoutOverlapping) {
  struct Case {
    float height;
    float strip;
  };
  const Case cases[] = {{300.0f, 12.0f}, {20.0f, 8.0f}, {12.0f, 8.0f}};
  for (const Case& c : cases) {
    gui::Context ctx;
    std::vector<ImVec4> rects;
    frame(ctx, 400, 300, [&](ImGuiContext&) {
      ImDrawList& draw = *ImGui::GetBackgroundDrawList();
      const int first = draw.VtxBuffer.Size;
      app::paint_hit_flash(draw, 10.0f, 5.0f, 210.0f, 5.0f + c.height, c.strip, 1.0);
      // Each filled rectangle is four vertices: corners 0 and 2 span it.
      for (int v = first; v + 3 < draw.VtxBuffer.Size; v += 4) {
        const ImVec2 a = draw.VtxBuffer[v].pos;
        const ImVec2 b = draw.VtxBuffer[v + 2].pos;
        rects.emplace_back(a.x, a.y, b.x, b.y);
      }
    });
    ASSERT_GE(rects.size(), 2u) << c.height;
    double area = 0.0;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      area += (rects[i].z - rects[i].x) * (rects[i].w - rects[i].y);
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        const float ox = std::fmin(rects[i].z, rects[j].z) - std::fmax(rects[i].x, rects[j].x);
        const float oy = std::fmin(rects[i].w, rects[j].w) - std::fmax(rects[i].y, rects[j].y);
        EXPECT_FALSE(ox > 0.0f && oy > 0.0f) << c.height << ": strips " << i << " and " << j;
      }
    }
    // Together they cover the whole edge ring (all of a rectangle lower
    // than two strips).
    const double inner =
        std::fmax(200.0 - 2.0 * c.strip, 0.0) * std::fmax(c.height - 2.0 * c.strip, 0.0);
    EXPECT_NEAR(area, 200.0 * c.height - inner, 1e-3) << c.height;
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

}  // namespace outlined_text
}  // namespace

// A couch toast in every window the menu fits, one band or two, with the
// minimap shown: it lies inside the window, on neither the minimap nor a HUD
// line, and never within its own height of the end of a line beside it (where
// it would read as the line running on).
TEST(CouchToast, KeepsClearOfTheLinesAndTheMinimap) {
  struct Case {
    float w, h;
    unsigned bands;
  };
  const Case cases[] = {{360, 360, 2}, {640, 360, 1},  {640, 360, 2}, {480, 480, 2}, {400, 300, 1},
                        {720, 720, 2}, {1280, 720, 2}, {360, 640, 2}, {320, 320, 2}, {320, 320, 1}};
  for (const Case& c : cases) {
    for (const char* text : {"YOU LOSE", "TAKEDOWN +500", "3"}) {
      const std::string where = std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)) + " " +
                                std::to_string(c.bands) + " " + text;
      gui::Context ctx;
      app::CouchRacerOverlayModel m;
      m.bands = c.bands;
      app::CouchBands bands;
      const float band = c.h / static_cast<float>(c.bands);
      for (unsigned b = 0; b < c.bands; ++b) {
        m.halves[b].lines = {"P1  SPEED  61 MPH",
                             "GEAR 1",
                             "HP 4/5",
                             "HEAT 2",
                             "SCORE 2350",
                             "MAP 4 \u2014 SKORV CITY (M cycles)"};
        m.halves[b].toast = text;
        m.halves[b].minimap = app::MinimapModel{};
        m.halves[b].arrow_label = "GOAL 1.2 MI";
        bands.tops[b] = band * static_cast<float>(b);
        bands.heights[b] = band;
      }
      frame(ctx, c.w, c.h, [&](ImGuiContext& cx) { app::couch_racer_overlay(cx, m, bands); });
      for (unsigned b = 0; b < c.bands; ++b) {
        const std::string name = "##couch-racer-toast-" + std::to_string(b);
        const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
        ASSERT_TRUE(w && w->Active) << where;
        const gui::Rect toast{w->Pos, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}};
        EXPECT_GE(toast.min.x, 0.0f) << where;
        EXPECT_GE(toast.min.y, 0.0f) << where;
        EXPECT_LE(toast.max.x, c.w) << where;
        EXPECT_LE(toast.max.y, c.h) << where;
        // The goal arrow (its tip 22 from its centre at any heading), its
        // label under it and the minimap's panel, as the band lays them out.
        const app::CouchBandLayout layout =
            app::couch_band_layout(m.halves[b], bands.tops[b], bands.heights[b]);
        ASSERT_TRUE(layout.goal && layout.minimap) << where;
        EXPECT_FALSE(app::rects_overlap(toast, *layout.goal)) << where << " band " << b;
        EXPECT_FALSE(app::rects_overlap(toast, *layout.minimap)) << where << " band " << b;
        for (unsigned o = 0; o < c.bands; ++o) {
          const ImGuiWindow* hud =
              ImGui::FindWindowByName(("##couch-racer-hud-" + std::to_string(o)).c_str());
          const app::CouchBandLayout other =
              app::couch_band_layout(m.halves[o], bands.tops[o], bands.heights[o]);
          for (const gui::Rect& line : app::hud_line_boxes(app::MapPoint{hud->Pos.x, hud->Pos.y},
                                                           other.lines, 16.0f, other.text_scale)) {
            const float gap = toast.height();
            EXPECT_TRUE(toast.max.x <= line.min.x - gap || line.max.x + gap <= toast.min.x ||
                        toast.max.y <= line.min.y || line.max.y <= toast.min.y)
                << where << " band " << b << " line at " << line.min.y;
          }
        }
      }
    }
  }
}

// The one-player toast by the same rule, in the small windows where the HUD
// lines or the minimap reach its place under the goal arrow.
TEST(RacerToast, KeepsClearOfTheLinesAndTheMinimap) {
  struct Case {
    float w, h;
  };
  const Case cases[] = {{360, 360}, {480, 480}, {400, 300}, {640, 360}, {360, 640}};
  for (const Case& c : cases) {
    for (const char* text : {"TAKEDOWN +500", "3"}) {
      const std::string where =
          std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)) + " " + text;
      gui::Context ctx;
      app::RacerOverlayModel m;
      m.lines = {"SPEED 142 MPH", "GEAR 4", "HP 5/5", "HEAT 3", "SCORE 2350", "CHAIN x2"};
      m.toast = text;
      m.minimap = app::MinimapModel{};
      frame(ctx, c.w, c.h, [&](ImGuiContext& cx) { (void)app::racer_overlay(cx, m); });
      const ImGuiWindow* w = ImGui::FindWindowByName("##racer-toast");
      ASSERT_TRUE(w && w->Active) << where;
      const gui::Rect toast{w->Pos, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}};
      EXPECT_GE(toast.min.x, 0.0f) << where;
      EXPECT_LE(toast.max.x, c.w) << where;
      EXPECT_LE(toast.max.y, c.h) << where;
      const gui::Rect screen{{0.0f, 0.0f}, {c.w, c.h}};
      EXPECT_FALSE(app::rects_overlap(toast, app::racer_minimap_place(screen, nullptr).panel))
          << where;
      const ImGuiWindow* hud = ImGui::FindWindowByName("##racer-hud");
      for (const gui::Rect& line :
           app::hud_line_boxes(app::MapPoint{hud->Pos.x, hud->Pos.y}, m.lines, 18.0f)) {
        const float gap = toast.height();
        EXPECT_FALSE(app::rects_overlap(
            toast, gui::Rect{{line.min.x - gap, line.min.y}, {line.max.x + gap, line.max.y}}))
            << where << " line at " << line.min.y;
      }
    }
  }
}

// With a drawing loaded the lobby names it over the maps and still fits a
// window 480 points high.
TEST(Garage, NamesTheDrawingAndStillFits) {
  for (const bool drawing : {false, true}) {
    gui::Context ctx;
    app::RacerOverlayModel m;
    m.garage_cars = app::NamedChoice{{"COUPE", "VAN", "TRUCK", "BUGGY", "RACER"}, 0};
    m.garage_maps = app::NamedChoice{{"DESERT HIGHWAY", "CANYON FORKS", "CITY", "SKORV CITY"},
                                     drawing ? 4u : 2u};
    if (drawing) m.garage_drawing = "town-on-a-loop.svg";
    frame(ctx, 640, 480, [&](ImGuiContext& c) { (void)app::racer_overlay(c, m); });
    const ImGuiWindow* w = ImGui::FindWindowByName("##racer-garage");
    ASSERT_TRUE(w && w->Active) << drawing;
    EXPECT_GE(w->Pos.y, 0.0f) << drawing;
    EXPECT_LE(w->Pos.y + w->Size.y, 480.0f) << drawing;
    EXPECT_LE(w->DC.CursorMaxPos.y, w->Pos.y + w->Size.y - w->WindowPadding.y + 0.01f) << drawing;
  }
}

namespace overlay_test {

// Drawing names of the lengths and scripts a player's files have.
std::vector<std::pair<std::string, std::string>> names() {
  std::string ascii124;
  while (ascii124.size() < 120) ascii124 += "street-grid-";
  ascii124 = ascii124.substr(0, 120) + ".svg";
  std::string ascii200(196, 'w');
  ascii200 += ".svg";
  std::string latin;  // 124 codepoints
  while (latin.size() < 200) latin += "\u0160korv-\u0159\u0119\u017c-";
  std::string cjk;
  for (int i = 0; i < 40; ++i) cjk += "\u6771\u4eac";
  std::string emoji;
  for (int i = 0; i < 30; ++i) emoji += "\U0001F697-";
  return {{"124 characters", ascii124},
          {"200 characters", ascii200},
          {"Latin Extended-A", latin + ".svg"},
          {"CJK", cjk + ".svg"},
          {"emoji", emoji + ".svg"}};
}

// Clicks down the chooser of `m` shown on a w x h screen, a row at a time
// (a press and a release on each of its points a quarter of the way in);
// every map and car button and VIEW MAP must have taken one.
void expect_every_button_takes_its_click(gui::Context& ctx, float w, float h,
                                         const app::RacerOverlayModel& m,
                                         const std::string& where) {
  app::RacerOverlayResponse r;
  frame(ctx, w, h, [&](ImGuiContext& c) { r = app::racer_overlay(c, m); });
  const ImGuiWindow* area = ImGui::FindWindowByName("##racer-garage");
  ASSERT_TRUE(area && area->Active) << where;
  std::vector<bool> maps(m.garage_maps ? m.garage_maps->names.size() : 0);
  std::vector<bool> cars(m.garage_cars->names.size());
  bool view_map = false;
  const int x = static_cast<int>(area->Pos.x + 0.25f * area->Size.x);
  const float top = area->Pos.y, bottom = area->Pos.y + area->Size.y;
  for (float y = top; y < bottom; y += 3.0f) {
    const int iy = static_cast<int>(y);
    frame(ctx, w, h, [&](ImGuiContext& c) { r = app::racer_overlay(c, m); },
          {motion(x, iy), mouse_button(true, x, iy)});
    frame(ctx, w, h, [&](ImGuiContext& c) { r = app::racer_overlay(c, m); },
          {mouse_button(false, x, iy)});
    if (r.map_picked) maps[*r.map_picked] = true;
    if (r.car_picked) cars[*r.car_picked] = true;
    view_map = view_map || r.view_map_pressed;
  }
  for (std::size_t i = 0; i < maps.size(); ++i) EXPECT_TRUE(maps[i]) << where << " map " << i;
  for (std::size_t i = 0; i < cars.size(); ++i) EXPECT_TRUE(cars[i]) << where << " car " << i;
  if (m.garage_maps) {
    EXPECT_TRUE(view_map) << where << " VIEW MAP";
  }
}

}  // namespace overlay_test

// The garage lobby with a drawing loaded on the smallest windows the game
// accepts (a take or a shot is at least 320 points a side): the chooser with
// its DRAWING row lies whole on the screen, title to last car, and every one
// of its buttons takes its click.
TEST(Garage, WithADrawingFitsTheSmallestWindowAndEveryRowTakesItsClick) {
  struct Screen {
    float w, h;
  };
  const Screen screens[] = {{320, 320}, {320, 400}, {400, 320}, {480, 360}};
  std::string long_name;
  while (long_name.size() < 120) long_name += "street-grid-";
  long_name += ".svg";
  for (const Screen& s : screens) {
    for (const std::string& name : {std::string("town-on-a-loop.svg"), long_name}) {
      const std::string where = std::to_string(int(s.w)) + "x" + std::to_string(int(s.h)) + " " +
                                std::to_string(name.size()) + " characters";
      gui::Context ctx;
      app::RacerOverlayModel m;
      m.garage_cars = app::NamedChoice{{"standard", "muscle", "dune", "phantom", "hornet"}, 0};
      m.garage_maps = app::NamedChoice{{"DESERT HIGHWAY", "CANYON FORKS", "CITY", "SKORV CITY"}, 4};
      m.garage_drawing = name;
      frame(ctx, s.w, s.h, [&](ImGuiContext& c) { (void)app::racer_overlay(c, m); });
      const ImGuiWindow* w = ImGui::FindWindowByName("##racer-garage");
      ASSERT_TRUE(w && w->Active) << where;
      EXPECT_GE(w->Pos.x, 0.0f) << where;
      EXPECT_GE(w->Pos.y, 0.0f) << where;
      EXPECT_LE(w->Pos.x + w->Size.x, s.w) << where;
      EXPECT_LE(w->Pos.y + w->Size.y, s.h) << where;
      // Nothing laid out past the frame's margin: no row is cut.
      EXPECT_LE(w->DC.CursorMaxPos.x, w->Pos.x + w->Size.x - w->WindowPadding.x + 0.01f) << where;
      EXPECT_LE(w->DC.CursorMaxPos.y, w->Pos.y + w->Size.y - w->WindowPadding.y + 0.01f) << where;
      overlay_test::expect_every_button_takes_its_click(ctx, s.w, s.h, m, where);
    }
  }
}

// However long the drawing's name, the lobby's chooser keeps the width its
// other rows give it, lies whole on the screen, and every map and car button
// in it takes its click.
TEST(Garage, ALongDrawingNameIsCutAndTheChooserStaysOnScreen) {
  struct Screen {
    float w, h;
  };
  const Screen screens[] = {{720, 720}, {1280, 720}};
  const std::vector<std::string> car_names = {"standard", "muscle", "dune", "phantom", "hornet"};
  const std::vector<std::string> map_names = {"DESERT HIGHWAY", "CANYON FORKS", "CITY",
                                              "SKORV CITY", "PLANET EARTH (NEO VEGAS)"};
  for (const Screen& s : screens) {
    float plain_width = 0.0f;
    {
      gui::Context ctx;
      app::RacerOverlayModel m;
      m.garage_cars = app::NamedChoice{car_names, 0};
      m.garage_maps = app::NamedChoice{map_names, 0};
      frame(ctx, s.w, s.h, [&](ImGuiContext& c) { (void)app::racer_overlay(c, m); });
      plain_width = ImGui::FindWindowByName("##racer-garage")->Size.x;
    }
    for (const auto& [what, name] : overlay_test::names()) {
      const std::string where =
          std::to_string(int(s.w)) + "x" + std::to_string(int(s.h)) + " " + what;
      gui::Context ctx;
      app::RacerOverlayModel m;
      m.garage_cars = app::NamedChoice{car_names, 0};
      m.garage_maps = app::NamedChoice{map_names, map_names.size()};
      m.garage_drawing = name;
      app::RacerOverlayResponse r;
      frame(ctx, s.w, s.h, [&](ImGuiContext& c) { r = app::racer_overlay(c, m); });
      const ImGuiWindow* w = ImGui::FindWindowByName("##racer-garage");
      ASSERT_TRUE(w && w->Active) << where;
      EXPECT_EQ(w->Size.x, plain_width) << where;
      EXPECT_GE(w->Pos.x, 0.0f) << where;
      EXPECT_GE(w->Pos.y, 0.0f) << where;
      EXPECT_LE(w->Pos.x + w->Size.x, s.w) << where;
      EXPECT_LE(w->Pos.y + w->Size.y, s.h) << where;
      EXPECT_LE(w->DC.CursorMaxPos.x, w->Pos.x + w->Size.x - w->WindowPadding.x + 0.01f) << where;
      overlay_test::expect_every_button_takes_its_click(ctx, s.w, s.h, m, where);
    }
  }
}

// The view map titled by a long drawing name paints nothing past the
// screen's sides.
TEST(ViewMap, ALongTitleIsCutToTheScreen) {
  for (const float w : {720.0f, 1280.0f}) {
    for (const auto& [what, name] : overlay_test::names()) {
      gui::Context ctx;
      app::ViewMapModel model;
      model.title = name;
      frame(ctx, w, 720, [&](ImGuiContext&) {
        ImDrawList& draw = *ImGui::GetForegroundDrawList();
        const int first = draw.VtxBuffer.Size;
        app::paint_view_map(draw, model, 0.0f, 0.0f, w, 720.0f);
        float lo = w, hi = 0.0f;
        for (int i = first; i < draw.VtxBuffer.Size; ++i) {
          lo = std::fmin(lo, draw.VtxBuffer[i].pos.x);
          hi = std::fmax(hi, draw.VtxBuffer[i].pos.x);
        }
        EXPECT_GE(lo, -1.0f) << w << " " << what;
        EXPECT_LE(hi, w + 1.0f) << w << " " << what;
      });
    }
  }
}

// Every band's HUD lines (with the pip bar) and its minimap stay inside the
// band at every window size, down to the smallest: in a band too short for
// them they are drawn smaller, and where the band holds them they keep their
// whole size. One band's minimap at a time, so that the screen's background
// list holds only that minimap.
TEST(CouchOverlay, EachBandsLinesAndMinimapStayInsideTheBand) {
  struct Size {
    float w, h;
    bool whole;  // both bands roomy enough for the full-size HUD
  };
  const Size sizes[] = {{320, 180, false}, {426, 240, false}, {640, 360, true},
                        {720, 720, true},  {1280, 720, true}, {320, 1, false}};
  const auto span_y = [](const ImDrawList& list, float& lo, float& hi) {
    lo = 1e9f;
    hi = -1e9f;
    for (const ImDrawVert& v : list.VtxBuffer) {
      lo = std::fmin(lo, v.pos.y);
      hi = std::fmax(hi, v.pos.y);
    }
  };
  for (const Size& size : sizes) {
    for (std::size_t with_map = 0; with_map < 2; ++with_map) {
      const std::string where = std::to_string(int(size.w)) + "x" + std::to_string(int(size.h)) +
                                " minimap in band " + std::to_string(with_map);
      gui::Context ctx;
      app::CouchRacerOverlayModel m;
      app::CouchBands bands;
      const float h2 = std::fmax(std::floor(size.h / 2.0f), 1.0f);
      bands.tops = {0.0f, h2};
      bands.heights = {h2, size.h - h2};
      for (std::size_t b = 0; b < 2; ++b) {
        m.halves[b].lines = hud_test::couch_band_lines(b);
        m.halves[b].pips = {1.0f, 0.5f, 0.0f};
      }
      m.halves[with_map].minimap = app::canned_minimap_model();
      frame(ctx, size.w, size.h, [&](ImGuiContext& c) { app::couch_racer_overlay(c, m, bands); });
      for (std::size_t b = 0; b < 2; ++b) {
        if (bands.heights[b] < 2.0f) continue;  // a band of one row holds nothing whole
        const std::string name = "##couch-racer-hud-" + std::to_string(b);
        const ImGuiWindow* w = ImGui::FindWindowByName(name.c_str());
        ASSERT_TRUE(w && w->Active) << where;
        float lo = 0.0f, hi = 0.0f;
        span_y(*w->DrawList, lo, hi);
        EXPECT_GE(lo, bands.tops[b]) << where << " lines of band " << b;
        EXPECT_LE(hi, bands.tops[b] + bands.heights[b]) << where << " lines of band " << b;
        if (size.whole) {
          // Whole size: the pip bar's 14 points and six lines of 16.
          EXPECT_GT(hi - lo, 6.0f * 16.0f + 14.0f) << where;
        }
      }
      float lo = 0.0f, hi = 0.0f;
      span_y(*ImGui::GetBackgroundDrawList(), lo, hi);
      if (bands.heights[with_map] < 2.0f) continue;
      EXPECT_GE(lo, bands.tops[with_map]) << where;
      EXPECT_LE(hi, bands.tops[with_map] + bands.heights[with_map]) << where;
      if (size.whole) {
        EXPECT_NEAR(hi - lo, 2.0f * app::MINIMAP_HALF, 3.0f) << where;  // its border's fringe
      }
    }
  }
}

namespace {

// The box around the vertices of `list` from `first` on whose colour is
// `rgb` (any alpha) and that lie below `below`; empty (min above max) when
// there are none.
gui::Rect coloured_span(const ImDrawList& list, int first, gui::Color32 rgb, float below) {
  gui::Rect box{{1e9f, 1e9f}, {-1e9f, -1e9f}};
  const ImU32 want = rgb.im() & 0x00FFFFFFu;
  for (int i = first; i < list.VtxBuffer.Size; ++i) {
    const ImDrawVert& v = list.VtxBuffer[i];
    if ((v.col & 0x00FFFFFFu) != want || v.pos.y < below) continue;
    box.min = ImVec2(std::fmin(box.min.x, v.pos.x), std::fmin(box.min.y, v.pos.y));
    box.max = ImVec2(std::fmax(box.max.x, v.pos.x), std::fmax(box.max.y, v.pos.y));
  }
  return box;
}

}  // namespace

// The scale bar and its label, painted white, and the grey hint under the
// map never meet, at every size down to 320 x 320; where the window is wide
// enough for both side by side the bar keeps its place 26 above the bottom.
// Read from the painted vertices: the markers stand in the top half, so the
// bottom half holds only the bar, its label and the hint.
TEST(ViewMap, TheScaleBarAndItsLabelKeepClearOfTheHint) {
  const float widths[] = {320, 321, 360, 400, 426, 480, 560, 640, 720, 900, 1280, 1920};
  const float heights[] = {320, 360, 480, 720, 1080};
  for (const float w : widths) {
    for (const float h : heights) {
      const std::string where = std::to_string(int(w)) + "x" + std::to_string(int(h));
      gui::Context ctx;
      app::ViewMapModel model;
      model.title = "MAP 1";
      model.player = {-150.0f, -215.0f};
      model.goal = {150.0f, -215.0f};
      // The longest label a map gives: hundreds of miles.
      model.miles_per_unit = 9.99;
      frame(ctx, w, h, [&](ImGuiContext&) {
        ImDrawList& draw = *ImGui::GetForegroundDrawList();
        const int first = draw.VtxBuffer.Size;
        app::paint_view_map(draw, model, 0.0f, 0.0f, w, h);
        const gui::Rect white = coloured_span(draw, first, gui::rgb(255, 255, 255), 0.5f * h);
        const gui::Rect hint = coloured_span(draw, first, gui::rgb(160, 165, 178), 0.5f * h);
        ASSERT_LE(white.min.x, white.max.x) << where;
        ASSERT_LE(hint.min.x, hint.max.x) << where;
        EXPECT_FALSE(app::rects_overlap(white.expand(1.0f), hint)) << where;
        EXPECT_GE(white.min.x, 0.0f) << where;
        EXPECT_LE(white.max.y, h) << where;
        const app::ViewMapFooter footer = app::view_map_footer(model, 0.0f, 0.0f, w, h);
        if (footer.bar.max.x + 4.0f < footer.hint.min.x) {
          EXPECT_EQ(footer.bar_y, h - 26.0f) << where;
        }
      });
    }
  }
}

// A couch band's text never shrinks below the floor: a band too short for
// all its lines keeps the most needed, drawn smaller but legible, and the
// goal arrow, its label and the minimap shrink with them or give way so
// that nothing meets anything else, one band or two, at every size from
// 320 x 180 up, the couch frame's lines as it writes them, with the rival's
// line, and with a line so long it runs under the goal. No line is dropped
// that would have fitted: the most needed line left out would run past the
// band or meet the goal or the minimap.
TEST(CouchOverlay, BandsKeepTheirTextLegibleAndApart) {
  const float widths[] = {320, 360, 426, 480, 640, 854, 1280};
  const float heights[] = {180, 200, 240, 270, 320, 360, 480, 720};
  for (const float w : widths) {
    for (const float h : heights) {
      for (const unsigned count : {1u, 2u}) {
        for (const int kind : {0, 1, 2}) {
          const bool rival = kind == 1;
          const std::string where = std::to_string(int(w)) + "x" + std::to_string(int(h)) + " " +
                                    std::to_string(count) +
                                    (rival       ? " rival"
                                     : kind == 2 ? " long"
                                                 : "");
          gui::Context ctx;
          app::CouchRacerOverlayModel m;
          m.bands = count;
          app::CouchBands bands;
          const float band = std::floor(h / static_cast<float>(count));
          for (unsigned b = 0; b < count; ++b) {
            m.halves[b].lines = hud_test::couch_band_lines(b);
            m.halves[b].lines[0] = "P" + std::to_string(b + 1) + "  SPEED 182 MPH";
            if (rival) m.halves[b].lines.push_back("JACKAL AHEAD 0.25 MI");
            // A line near the top long enough to run under the goal.
            if (kind == 2) m.halves[b].lines[2] = "HP 4/5  ROOF  DOORS  BONNET  BOOT  WHEELS";
            m.halves[b].minimap = app::canned_minimap_model();
            m.halves[b].arrow_label = "GOAL 12.5 MI";
            m.halves[b].pips = {1.0f, 0.5f, 0.0f};
            bands.tops[b] = band * static_cast<float>(b);
            bands.heights[b] = band;
          }
          frame(ctx, w, h, [&](ImGuiContext& c) { app::couch_racer_overlay(c, m, bands); });
          for (unsigned b = 0; b < count; ++b) {
            const float top = bands.tops[b];
            const float strip = std::fmax(0.06f * band, 6.0f);
            const app::CouchBandLayout l = app::couch_band_layout(m.halves[b], top, band);
            SCOPED_TRACE(where + " band " + std::to_string(b));
            // The text at or above the floor, the goal label the smallest.
            EXPECT_GE(15.0f * l.text_scale, app::HUD_TEXT_FLOOR - 1e-3f);
            EXPECT_LE(l.text_scale, 1.0f);
            ASSERT_FALSE(l.lines.empty());
            EXPECT_EQ(l.lines[0], m.halves[b].lines[0]);
            ASSERT_TRUE(l.goal && l.minimap);
            const gui::Rect inside{{0.0f, top}, {w, top + band - strip}};
            const auto within = [&](const gui::Rect& r) {
              return r.min.x >= inside.min.x && r.max.x <= inside.max.x &&
                     r.min.y >= inside.min.y && r.max.y <= inside.max.y;
            };
            EXPECT_TRUE(within(*l.goal));
            EXPECT_TRUE(within(*l.minimap) || l.minimap->max.y <= top + band);
            EXPECT_FALSE(app::rects_overlap(*l.goal, *l.minimap));
            for (const gui::Rect& r : l.line_boxes) {
              EXPECT_TRUE(within(r)) << r.min.y;
              EXPECT_FALSE(app::rects_overlap(r, *l.goal)) << r.min.y;
              EXPECT_FALSE(app::rects_overlap(r, *l.minimap)) << r.min.y;
            }
            // Kept lines are the model's, in its order.
            std::size_t at = 0;
            for (const std::string& line : l.lines) {
              while (at < m.halves[b].lines.size() && m.halves[b].lines[at] != line) ++at;
              EXPECT_LT(at, m.halves[b].lines.size()) << line;
            }
            // The most needed line left out, put back, would not fit.
            for (const std::size_t i : app::COUCH_LINE_NEED) {
              if (i >= m.halves[b].lines.size()) continue;
              const std::string& line = m.halves[b].lines[i];
              if (std::find(l.lines.begin(), l.lines.end(), line) != l.lines.end()) continue;
              std::vector<std::string> more;
              for (std::size_t j = 0; j < m.halves[b].lines.size(); ++j) {
                const std::string& x = m.halves[b].lines[j];
                if (j == i || std::find(l.lines.begin(), l.lines.end(), x) != l.lines.end())
                  more.push_back(x);
              }
              const std::vector<gui::Rect> boxes = app::hud_line_boxes(
                  app::hud_lines_corner(0.0f, top, strip), more, 16.0f, l.text_scale);
              bool misfit = false;
              for (const gui::Rect& r : boxes) {
                misfit = misfit || !within(r) || app::rects_overlap(r, l.goal->expand(6.0f)) ||
                         app::rects_overlap(r, l.minimap->expand(6.0f));
              }
              EXPECT_TRUE(misfit) << line << " was left out but fits";
              break;
            }
            // A line left out while a less needed one is kept is one that,
            // put back in its place, would meet the goal or the minimap or
            // run into the band's side strip.
            const auto rank = [](std::size_t i) {
              const auto* at =
                  std::find(app::COUCH_LINE_NEED.begin(), app::COUCH_LINE_NEED.end(), i);
              return static_cast<std::size_t>(at - app::COUCH_LINE_NEED.begin());
            };
            const auto kept = [&](std::size_t j) {
              return std::find(l.lines.begin(), l.lines.end(), m.halves[b].lines[j]) !=
                     l.lines.end();
            };
            for (std::size_t d = 0; d < m.halves[b].lines.size(); ++d) {
              if (kept(d)) continue;
              std::vector<std::string> more;
              std::size_t row = 0;
              bool less_needed_kept = false;
              for (std::size_t j = 0; j < m.halves[b].lines.size(); ++j) {
                if (j == d) row = more.size();
                if (j == d || kept(j)) more.push_back(m.halves[b].lines[j]);
                less_needed_kept = less_needed_kept || (kept(j) && rank(j) > rank(d));
              }
              if (!less_needed_kept) continue;
              const gui::Rect r = app::hud_line_boxes(app::hud_lines_corner(0.0f, top, strip), more,
                                                      16.0f, l.text_scale)[row];
              EXPECT_TRUE(app::rects_overlap(r, l.goal->expand(6.0f)) ||
                          app::rects_overlap(r, l.minimap->expand(6.0f)) || r.max.x > w - strip)
                  << m.halves[b].lines[d] << " was left out before a less needed line";
            }
            // What is drawn is what was laid out: the area's vertices inside
            // the boxes of its lines and pip bar, and no glyph smaller than
            // the floor's.
            const ImGuiWindow* area =
                ImGui::FindWindowByName(("##couch-racer-hud-" + std::to_string(b)).c_str());
            ASSERT_TRUE(area && area->Active);
            gui::Rect all = l.line_boxes.front();
            for (const gui::Rect& r : l.line_boxes) {
              all.min = ImVec2(std::fmin(all.min.x, r.min.x), std::fmin(all.min.y, r.min.y));
              all.max = ImVec2(std::fmax(all.max.x, r.max.x), std::fmax(all.max.y, r.max.y));
            }
            const ImDrawList& list = *area->DrawList;
            float tallest = 0.0f;
            for (int v = 0; v < list.VtxBuffer.Size; ++v) {
              const ImVec2 p = list.VtxBuffer[v].pos;
              // A glyph may reach a point past its box (the J of JACKAL), and its
              // outline one more.
              EXPECT_TRUE(all.expand(3.0f).contains(p)) << p.x << "," << p.y;
            }
            // Each glyph is one textured quad: four vertices, the third
            // diagonal to the first.
            for (int v = 0; v + 3 < list.VtxBuffer.Size; v += 4) {
              const ImDrawVert& a = list.VtxBuffer[v];
              const ImDrawVert& c = list.VtxBuffer[v + 2];
              if (a.uv.x != c.uv.x && a.uv.y != c.uv.y) {
                tallest = std::fmax(tallest, c.pos.y - a.pos.y);
              }
            }
            // A capital of the floor's size stands about 0.7 of it.
            EXPECT_GE(tallest, 0.7f * app::HUD_TEXT_FLOOR);
            // The screen's background list holds the band's goal arrow, its
            // label and its minimap (no hit flash here): whatever of it lies
            // in this band off the minimap is the goal's, inside its box.
            const ImDrawList& back = *ImGui::GetBackgroundDrawList();
            for (const ImDrawVert& v : back.VtxBuffer) {
              if (v.pos.y < top || v.pos.y >= top + band) continue;
              if (l.minimap->expand(3.0f).contains(v.pos)) continue;
              EXPECT_TRUE(l.goal->expand(3.0f).contains(v.pos)) << v.pos.x << "," << v.pos.y;
            }
          }
        }
      }
    }
  }
}

// The view map's "GOAL" and "YOU ARE HERE" never cover each other nor the
// other's marker, however near the goal stands to the player, at every size
// down to 320 x 180: a goal just above the player (12 points, where each
// usual label lies on the other marker; 30, where the labels themselves
// meet), beside it, on it. The labels are painted where their boxes say.
TEST(ViewMap, TheMarkersLabelsNeverCoverEachOther) {
  struct Size {
    float w, h;
  };
  const Size sizes[] = {{320, 180}, {300, 200}, {320, 320}, {426, 240}, {720, 720}, {1280, 720}};
  // The goal's place from the player's, in screen points.
  const app::MapPoint offsets[] = {{0, -12},  {0, -30},   {0, -45}, {0, 12}, {8, -20},
                                   {40, -20}, {-40, -20}, {25, 0},  {0, 0}};
  for (const Size& size : sizes) {
    const float s = app::view_map_draw_scale(size.w, size.h);
    for (const app::MapPoint d : offsets) {
      const std::string where = std::to_string(int(size.w)) + "x" + std::to_string(int(size.h)) +
                                " goal at " + std::to_string(int(d.x)) + "," +
                                std::to_string(int(d.y));
      gui::Context ctx;
      app::ViewMapModel model;
      model.title = "MAP 4 — SKORV CITY";
      model.player = {0.0f, 20.0f};
      model.goal = {model.player.x + d.x / s, model.player.y + d.y / s};
      model.miles_per_unit = 0.01;
      frame(ctx, size.w, size.h, [&](ImGuiContext&) {
        const app::ViewMapLabels l = app::view_map_labels(model, 0.0f, 0.0f, size.w, size.h);
        const float cx = 0.5f * size.w, cy = 0.5f * size.h;
        const ImVec2 g(cx + model.goal.x * s, cy + model.goal.y * s);
        const ImVec2 p(cx + model.player.x * s, cy + model.player.y * s);
        const gui::Rect goal_mark{{g.x - 6.8f, g.y - 6.8f}, {g.x + 6.8f, g.y + 6.8f}};
        const gui::Rect here_mark{{p.x - 6.0f, p.y - 6.0f}, {p.x + 6.0f, p.y + 6.0f}};
        EXPECT_FALSE(app::rects_overlap(l.goal, l.here)) << where;
        EXPECT_FALSE(app::rects_overlap(l.goal, here_mark)) << where;
        EXPECT_FALSE(app::rects_overlap(l.here, goal_mark)) << where;
        EXPECT_FALSE(app::rects_overlap(l.goal, goal_mark)) << where;
        EXPECT_FALSE(app::rects_overlap(l.here, here_mark)) << where;
        // Painted there: the amber text off the goal's disc lies in its
        // box, and the white text near the player (off its disc, above the
        // footer, below the title) in its own.
        ImDrawList& draw = *ImGui::GetForegroundDrawList();
        const int first = draw.VtxBuffer.Size;
        app::paint_view_map(draw, model, 0.0f, 0.0f, size.w, size.h);
        const ImU32 amber = gui::rgb(255, 205, 60).im() & 0x00FFFFFFu;
        const ImU32 white = gui::rgb(255, 255, 255).im() & 0x00FFFFFFu;
        int goal_text = 0, here_text = 0;
        for (int i = first; i < draw.VtxBuffer.Size; ++i) {
          const ImDrawVert& v = draw.VtxBuffer[i];
          const ImU32 rgb = v.col & 0x00FFFFFFu;
          if (rgb == amber && !goal_mark.contains(v.pos)) {
            ++goal_text;
            EXPECT_TRUE(l.goal.expand(0.5f).contains(v.pos)) << where;
          }
          const bool near_player = std::fabs(v.pos.x - p.x) < 70.0f &&
                                   std::fabs(v.pos.y - p.y) < 40.0f && v.pos.y > 48.0f;
          if (rgb == white && near_player && !here_mark.contains(v.pos) &&
              !l.goal.contains(v.pos) && v.pos.y < size.h - 48.0f) {
            ++here_text;
            EXPECT_TRUE(l.here.expand(0.5f).contains(v.pos)) << where;
          }
        }
        EXPECT_GT(goal_text, 0) << where;
        EXPECT_GT(here_text, 0) << where;
      });
    }
  }
}

// A preset's title too wide for a small window keeps its start, its number
// with it, and loses its end; a drawing's file name keeps its end. Each fits
// the screen less its air, and is whole where it fits.
TEST(ViewMap, APresetTitleKeepsItsNumberAndAFileNameItsEnd) {
  const std::string ellipsis = "\u2026";
  struct Case {
    std::string title;
    bool file_name;
    float width;
    std::string kept;  // its start (a preset) or end (a file name)
    bool cut;
  };
  const Case cases[] = {
      {"MAP 1 \u2014 DESERT HIGHWAY", false, 320, "MAP 1 \u2014 ", true},
      {"MAP 2 \u2014 CANYON FORKS", false, 240, "MAP 2 \u2014 ", true},
      {"MAP 4 \u2014 SKORV CITY", false, 720, "MAP 4 \u2014 SKORV CITY", false},
      {"a-very-long-drawing-of-the-old-town-grid.svg", true, 320, "grid.svg", true},
      {"town.svg", true, 320, "town.svg", false},
  };
  for (const Case& c : cases) {
    gui::Context ctx;
    app::ViewMapModel model;
    model.title = c.title;
    model.title_is_file_name = c.file_name;
    frame(ctx, c.width, 180, [&](ImGuiContext&) {
      const std::string shown = app::view_map_title_text(model, c.width);
      if (!c.cut) {
        EXPECT_EQ(shown, c.title);
        return;
      }
      EXPECT_NE(shown, c.title);
      const std::string bare = c.file_name ? shown.substr(ellipsis.size())
                                           : shown.substr(0, shown.size() - ellipsis.size());
      if (c.file_name) {
        EXPECT_EQ(shown.rfind(ellipsis, 0), 0u) << shown;
        EXPECT_TRUE(c.title.ends_with(bare)) << shown;
        EXPECT_TRUE(bare.ends_with(c.kept)) << shown;
      } else {
        EXPECT_TRUE(shown.ends_with(ellipsis)) << shown;
        EXPECT_TRUE(c.title.starts_with(bare)) << shown;
        EXPECT_TRUE(bare.starts_with(c.kept)) << shown;
      }
      gui::TextJob job;
      job.text = shown;
      job.size = 26.0f;
      EXPECT_LE(gui::measure(job).x, c.width - 16.0f + 1e-3f) << shown;
    });
  }
}

// The one-player minimap stands in its corner at every size: a third of the
// window's smaller side at most, so that on a small window it leaves the
// car (at the middle) its side of the road, and clear of the goal arrow and
// its label, shrinking further where the window is too cramped for both. A
// window of 420 points and more each way keeps the whole 140-point panel
// where it always stood. Read from the panel's painted border.
TEST(RacerMinimap, StandsInItsCornerClearOfTheCarAndTheGoal) {
  struct Size {
    float w, h;
  };
  const Size sizes[] = {{300, 200}, {320, 180}, {320, 320},  {426, 240},   {480, 320},
                        {640, 360}, {720, 720}, {1280, 720}, {1920, 1080}, {160, 100}};
  const ImU32 border = gui::rgb(225, 228, 236).im() & 0x00FFFFFFu;
  for (const Size& size : sizes) {
    for (const bool label : {false, true}) {
      const std::string where = std::to_string(int(size.w)) + "x" + std::to_string(int(size.h)) +
                                (label ? " with the goal's label" : "");
      gui::Context ctx;
      app::RacerOverlayModel m;
      m.minimap = app::canned_minimap_model();
      if (label) m.arrow_label = "GOAL 12.5 MI";
      frame(ctx, size.w, size.h, [&](ImGuiContext& c) {
        (void)app::racer_overlay(c, m);
        gui::Rect panel{{1e9f, 1e9f}, {-1e9f, -1e9f}};
        for (const ImDrawVert& v : ImGui::GetBackgroundDrawList()->VtxBuffer) {
          if ((v.col & 0x00FFFFFFu) != border) continue;
          panel.min = ImVec2(std::fmin(panel.min.x, v.pos.x), std::fmin(panel.min.y, v.pos.y));
          panel.max = ImVec2(std::fmax(panel.max.x, v.pos.x), std::fmax(panel.max.y, v.pos.y));
        }
        ASSERT_LT(panel.min.x, panel.max.x) << where;
        // Its border's stroke and soft edge reach past the panel by up to
        // two points.
        const float air = std::fmax(app::racer_flash_strip(size.h) + 4.0f, 12.0f);
        EXPECT_NEAR(panel.max.x, size.w - air, 2.0f) << where;
        EXPECT_NEAR(panel.max.y, size.h - air, 2.0f) << where;
        EXPECT_LE(panel.width(), std::fmin(size.w, size.h) / 3.0f + 4.0f) << where;
        EXPECT_GE(panel.min.x, 0.6f * size.w) << where;
        if (label) {
          EXPECT_FALSE(
              app::rects_overlap(panel, app::goal_arrow_box(*m.arrow_label, 0.5f * size.w, 0.0f)))
              << where;
        }
        if (std::fmin(size.w, size.h) >= 420.0f) {
          const gui::Rect whole =
              app::minimap_panel(size.w, size.h, app::racer_flash_strip(size.h));
          EXPECT_NEAR(panel.min.x, whole.min.x, 2.0f) << where;
          EXPECT_NEAR(panel.min.y, whole.min.y, 2.0f) << where;
          EXPECT_NEAR(panel.width(), whole.width(), 4.0f) << where;
        }
      });
    }
  }
}
