#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gpu/command.h"
#include "gui/context.h"
#include "gui/painter.h"
#include "hud/couch_overlay.h"
#include "hud/minimap.h"
#include "hud/pause.h"
#include "hud/racer_overlay.h"
#include "hud/tests/couch_band_lines.h"
#include "hud/tests/hud_picture.h"
#include "hud/tests/lost_rival_race.h"
#include "hud/view_map.h"
#include "render/headless.h"
#include "render/png.h"

namespace {

using hud_picture::paint_frames;
using hud_picture::worst_difference_from_reference;

// A pale sky, the brightest ground a race view puts under its HUD.
constexpr gui::Color32 SKY = gui::rgb(179, 206, 234);

// The pause screen over a racer HUD, painted headless at 360 x 360.
TEST(PausePicture, PanelOverTheDarkenedHud) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  constexpr std::uint32_t N = 360;

  app::RacerOverlayModel hud;
  hud.lines = {"SPEED 95 MPH", "GEAR 3"};
  hud.pips = {1.0f, 0.5f, 0.0f};
  app::PauseState state;
  state.cursor = 2;
  const app::PauseOverlayModel pause = app::pause_overlay_model(state, 3);

  app::RacerOverlayResponse response;
  std::optional<app::PauseEntry> clicked;
  const auto image = paint_frames(**requested, N, N, gui::rgb(5, 8, 7), 3, [&](ImGuiContext& c) {
    app::racer_hud_ui(c, response, hud, &pause, clicked);
  });
  ASSERT_TRUE(image);
  EXPECT_FALSE(clicked.has_value());
  EXPECT_LE(worst_difference_from_reference(*image, "pause_picture.png"), 8);
  // The screen's corner: the clear under black at 140 and the vignette's 120
  // at the edge, so nearly black.
  const std::uint8_t* corner = &image->pixels[0];
  EXPECT_LE(corner[0], 2);
  EXPECT_LE(corner[1], 2);
}

// The HUD's translucent layers over a pale sky, each against its display-space
// value: the view map's backdrop hides the scene, the pause screen darkens it.
TEST(PausePicture, TranslucentLayersBlendInDisplaySpace) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  constexpr std::uint32_t W = 640;
  constexpr std::uint32_t H = 360;
  struct Case {
    const char* name;
    bool view_map;  // else the pause screen
    std::uint32_t x, y;
    std::array<int, 3> want;
  } cases[] = {
      // rgb(10, 12, 17), opaque over the sky.
      {"view map backdrop", true, 6, 180, {10, 12, 17}},
      // Black at 140 over the sky, clear of the vignette and the panel.
      {"pause dim", false, 120, 180, {81, 93, 105}},
  };
  for (const Case& c : cases) {
    const auto image = paint_frames(**requested, W, H, SKY, 2, [&](ImGuiContext& cx) {
      if (c.view_map) {
        app::ViewMapModel map;
        map.title = "CANYON FORKS";
        app::paint_view_map(*ImGui::GetForegroundDrawList(), map, 0, 0, float(W), float(H));
      } else {
        app::PauseState state;
        (void)app::pause_overlay(cx, app::pause_overlay_model(state, 3));
      }
    });
    ASSERT_TRUE(image);
    const std::uint8_t* p = &image->pixels[(std::size_t{c.y} * W + c.x) * 4];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(int(p[k]), c.want[k], 2) << c.name << " " << k;
  }
}

// The view map opened in the garage lobby: the chooser's rows under it do
// not show through its backdrop anywhere between its title and its hint.
TEST(HudPicture, TheViewMapHidesTheLobbyUnderIt) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  constexpr std::uint32_t W = 640;
  constexpr std::uint32_t H = 480;
  app::RacerOverlayModel m;
  m.lines = {"SPEED   0 MPH"};
  m.garage_cars = app::NamedChoice{{"COUPE", "VAN", "TRUCK", "BUGGY", "RACER"}, 0};
  m.garage_maps = app::NamedChoice{{"DESERT HIGHWAY", "CANYON FORKS", "CITY", "SKORV CITY"}, 2};
  app::ViewMapModel map;
  map.title = "T";
  // The markers far out in the corners, clear of the middle looked at.
  map.player = {-215.0f, 215.0f};
  map.goal = {215.0f, -215.0f};
  m.view_map = map;
  const auto image = paint_frames(**requested, W, H, SKY, 2,
                                  [&](ImGuiContext& c) { (void)app::racer_overlay(c, m); });
  ASSERT_TRUE(image);
  int worst = 0;
  // The chooser's rows lie in the middle, between the markers.
  for (std::uint32_t y = 100; y < H - 100; ++y) {
    for (std::uint32_t x = 160; x < W - 160; ++x) {
      const std::uint8_t* p = &image->pixels[(std::size_t{y} * W + x) * 4];
      const int backdrop[3] = {10, 12, 17};
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(int(p[k]) - backdrop[k]));
    }
  }
  EXPECT_LE(worst, 1);
}

// A race lost to the rival in a short window, 640 x 360: the loser's
// "YOU LOSE" beside the HUD lines, a clear gap after the map line, the
// banner naming JACKAL below it.
TEST(HudPicture, TheLostRivalRaceShowsItsToastAndBannerApart) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  app::CouchBands bands;
  const app::CouchRacerOverlayModel m =
      hud_test::lost_rival_race("P1  SPEED   0 MPH", "JACKAL LEVEL", 360.0f, bands);
  const auto image = paint_frames(**requested, 640, 360, SKY, 2,
                                  [&](ImGuiContext& c) { app::couch_racer_overlay(c, m, bands); });
  ASSERT_TRUE(image);
  EXPECT_LE(worst_difference_from_reference(*image, "rival_lost_640x360.png"), 8);
}

// The lobby with a drawing of a long file name, accented, at 720 x 720: the
// name is cut from its start to the chooser's width, keeping its end, and
// the chooser lies whole on the screen.
TEST(HudPicture, TheLobbyCutsALongDrawingNameToTheChooser) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  app::RacerOverlayModel m;
  m.garage_cars = app::NamedChoice{{"standard", "muscle", "dune", "phantom", "hornet"}, 1};
  m.garage_maps = app::NamedChoice{{"DESERT HIGHWAY", "CANYON FORKS", "CITY", "SKORV CITY"}, 4};
  std::string name;
  while (name.size() < 110) name += "city-grid-";
  // CJK and an emoji no face has, shown as the replacement mark, then
  // Latin Extended-A.
  m.garage_drawing = name + "\u4e1c\U0001F697-\u0160korv.svg";
  const auto image = paint_frames(**requested, 720, 720, SKY, 2,
                                  [&](ImGuiContext& c) { (void)app::racer_overlay(c, m); });
  ASSERT_TRUE(image);
  EXPECT_LE(worst_difference_from_reference(*image, "lobby_long_drawing_name.png"), 8);
}

// Two couch bands in a small window, racing, each with a toast and its
// minimap. At 360 x 360, too narrow for a toast beside the lines and too
// short for a large one below them, each toast goes below its lines at the
// smaller size, clear of the minimap; at 320 x 320 the goal stands right of
// the speed line and the minimap, smaller, right of the goal, the map line
// left out where it would run under the minimap. At 426 x 240 and 320 x 180
// the bands are too short for all the lines: the most needed are drawn
// smaller but legible, the goal and the minimap smaller with them.
TEST(HudPicture, CrampedCouchBandsPutTheirToastsClearOfTheLines) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  struct Case {
    std::uint32_t width, height;
    const char* reference;
  };
  for (const Case& c :
       {Case{360, 360, "couch_toasts_360x360.png"}, Case{320, 320, "couch_toasts_320x320.png"},
        Case{426, 240, "couch_toasts_426x240.png"}, Case{320, 180, "couch_toasts_320x180.png"}}) {
    app::CouchRacerOverlayModel m;
    app::CouchBands bands;
    const float band = 0.5f * static_cast<float>(c.height);
    for (std::size_t b = 0; b < 2; ++b) {
      m.halves[b].lines = hud_test::couch_band_lines(b);
      m.halves[b].toast = "TAKEDOWN";
      m.halves[b].minimap = app::canned_minimap_model();
      m.halves[b].arrow_label = "GOAL 1.2 MI";
      bands.tops[b] = band * static_cast<float>(b);
      bands.heights[b] = band;
    }
    const auto image = paint_frames(**requested, c.width, c.height, SKY, 2, [&](ImGuiContext& cx) {
      app::couch_racer_overlay(cx, m, bands);
    });
    ASSERT_TRUE(image);
    EXPECT_LE(worst_difference_from_reference(*image, c.reference), 8) << c.reference;
  }
}

// The view map in the smallest window it is drawn in, 320 x 320: the scale
// bar and its label stand above the hint, clear of it.
TEST(HudPicture, TheViewMapInASmallWindowKeepsItsScaleBarOffTheHint) {
  auto requested = render_gpu::headless::request_headless_device();
  ASSERT_TRUE(requested.ok()) << requested.error();
  if (!requested->has_value()) GTEST_SKIP() << "no GPU adapter";
  app::ViewMapModel map;
  map.title = "MAP 3 \u2014 CITY";
  map.polylines = app::MapPolylines(std::vector<app::MapPolyline>{
      {{-200.0f, 150.0f}, {-60.0f, 40.0f}, {80.0f, 60.0f}, {200.0f, -150.0f}},
      {{-60.0f, 40.0f}, {-40.0f, -180.0f}}});
  map.player = {-200.0f, 150.0f};
  map.goal = {200.0f, -150.0f};
  map.miles_per_unit = 0.0123;
  const auto image = paint_frames(**requested, 320, 320, SKY, 2, [&](ImGuiContext&) {
    app::paint_view_map(*ImGui::GetForegroundDrawList(), map, 0, 0, 320.0f, 320.0f);
  });
  ASSERT_TRUE(image);
  EXPECT_LE(worst_difference_from_reference(*image, "view_map_320x320.png"), 8);
}

}  // namespace
