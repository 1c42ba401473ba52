// The numbers of the menu's look that the drawing rests on, as tables.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

#include "menu/crt_composite.h"
#include "menu/flow_card.h"
#include "menu/menu_body.h"
#include "menu/menu_panel.h"

namespace app {
namespace menu_look_test {

// The table fits the scale as the size divided by 640, kept between 1 and 2.5: 720 gives 1.125,
// 1280 gives 2 and 1600 gives 2.5, and 4096 stays at 2.5. NAN and INFINITY fall back to 1 rather
// than to the cap.
TEST(MenuScale, OneUpTo640ThenGrowsToTwoAndAHalf) {
  const std::pair<float, float> cases[] = {{320, 1},  {640, 1},     {720, 1.125f},
                                           {1280, 2}, {1600, 2.5f}, {4096, 2.5f},
                                           {NAN, 1},  {INFINITY, 1}};
  for (auto [m, s] : cases) EXPECT_FLOAT_EQ(menu_scale(m), s) << m;
}

TEST(CrtSettings, PresetsAndOverrides) {
  const CrtSettings normal = CrtSettings::normal();
  const CrtSettings fat = CrtSettings::fat();
  EXPECT_EQ(normal.bezel, 0.045f);
  EXPECT_EQ(fat.bezel, 0.09f);
  EXPECT_EQ(fat.corner, 0.09f);
  // Only bezel and corner tell the presets apart.
  CrtSettings f = fat;
  f.bezel = normal.bezel;
  f.corner = normal.corner;
  EXPECT_EQ(f, normal);

  struct Case {
    bool fat;
    float bezel, curve;
    float want_bezel, want_curve;
  };
  // NAN keeps the preset's value, and so do both infinities. Finite overrides win over the fat
  // flag and are clamped: a bezel of 0.5 or 1.0 becomes 0.25, a bezel of -1 becomes 0, and a curve
  // of 0.75 becomes 0.5. In-range values such as 0.1 and 0.2 pass unchanged.
  const Case cases[] = {
      {false, NAN, NAN, 0.045f, 0.07f},  {true, NAN, NAN, 0.09f, 0.07f},
      {true, 0.5f, NAN, 0.25f, 0.07f},   {false, 1.0f, NAN, 0.25f, 0.07f},
      {false, -1.0f, 0.75f, 0.0f, 0.5f}, {false, INFINITY, -INFINITY, 0.045f, 0.07f},
      {false, 0.1f, 0.2f, 0.1f, 0.2f},
  };
  for (const Case& c : cases) {
    const CrtSettings s = crt_settings_for(c.fat, c.bezel, c.curve);
    EXPECT_EQ(s.bezel, c.want_bezel);
    EXPECT_EQ(s.curve, c.want_curve);
  }
}

TEST(CrtUniforms, TheBlockInItsOrder) {
  const CrtSettings s = CrtSettings::fat();
  CrtFrameState f;
  f.time = 2.5f;
  f.pulse = 1.1f;
  f.roll = 0.03f;
  f.open = 0.5f;
  f.led = true;
  // This pins the packing order of the uniform block. size_time is width, height, time and pulse.
  // c carries roll and open in its middle two slots and the LED as 1 or 0 in the last slot. The
  // other entries are pinned as crt_uniforms produces them for the fat preset.
  const auto u = crt_uniforms(900, 600, s, f);
  EXPECT_EQ(u.size_time, (std::array<float, 4>{900, 600, 2.5f, 1.1f}));
  EXPECT_EQ(u.a, (std::array<float, 4>{0.09f, 0.07f, 0.09f, 0.18f}));
  EXPECT_EQ(u.b, (std::array<float, 4>{0.10f, 1.5f, 0.35f, 0.28f}));
  EXPECT_EQ(u.c, (std::array<float, 4>{0.02f, 0.03f, 0.5f, 1.0f}));
  // Turning only the LED off must change nothing but c[3], which becomes 0.
  f.led = false;
  EXPECT_EQ(crt_uniforms(900, 600, s, f).c[3], 0.0f);
}

TEST(CrtBadge, SizeFollowsTheBezelWithinItsBounds) {
  // The size is 0.3 × the first argument × the bezel, with a floor of 7 and a cap of 22 ×
  // menu_scale. For example, 900 × 0.045 = 40.5, and 0.3 × 40.5 = 12.15. At 600 points, 45 is
  // capped to 22. At 1280 points the cap is 44, and 38.4 stays under it.
  EXPECT_EQ(crt_badge_size(900, 0.0f), 7.0f);            // no bezel: the smallest size
  EXPECT_FLOAT_EQ(crt_badge_size(900, 0.045f), 12.15f);  // 0.3 x 40.5
  EXPECT_FLOAT_EQ(crt_badge_size(600, 0.25f), 22.0f);    // capped at 22 below 640 points
  EXPECT_FLOAT_EQ(crt_badge_size(1280, 0.25f), 44.0f);   // scale 2 lets it grow to 44
  EXPECT_FLOAT_EQ(crt_badge_size(1280, 0.1f), 38.4f);
}

TEST(SafeRect, TvFrameFirstThenTheGlassRimWhateverTheBezel) {
  const Rect panel{{0, 0}, {1000, 800}};
  struct Case {
    bool tv, crt;
    Rect want;
  };
  // The TV frame takes 5% off each side, which is 50 of 1000 and 40 of 800. The rim inset is 12
  // points on all four sides. In the combined case it is still 12, added after the TV frame, so it
  // comes from the full 800-point panel and not from the 720 left inside the frame (720 × 0.015
  // would be 10.8).
  const Case cases[] = {
      {false, false, {{0, 0}, {1000, 800}}},
      {true, false, {{50, 40}, {950, 760}}},
      {false, true, {{12, 12}, {988, 788}}},  // 800 x 0.015
      {true, true, {{62, 52}, {938, 748}}},   // 5 %, then 800 x 0.015
  };
  for (const Case& c : cases) {
    const Rect r = menu_safe_rect(panel, c.tv, c.crt);
    EXPECT_NEAR(r.min.x, c.want.min.x, 1e-3);
    EXPECT_NEAR(r.min.y, c.want.min.y, 1e-3);
    EXPECT_NEAR(r.max.x, c.want.max.x, 1e-3);
    EXPECT_NEAR(r.max.y, c.want.max.y, 1e-3);
  }
}

TEST(Footer, EachScreenItsLine) {
  EXPECT_EQ(menu_footer_text(MenuScreen::Title), "UP / DOWN SELECT \u00b7 ENTER CONFIRM");
  for (MenuScreen s : {MenuScreen::Map, MenuScreen::VehP1, MenuScreen::VehP2}) {
    EXPECT_EQ(menu_footer_text(s), "LEFT / RIGHT CHOOSE \u00b7 ENTER CONFIRM \u00b7 ESC BACK");
  }
  // READY has one row: nothing to move between.
  EXPECT_EQ(menu_footer_text(MenuScreen::Ready), "ENTER CONFIRM \u00b7 ESC BACK");
}

TEST(Grain, SparseSpecksOfLowAlpha) {
  const render_gpu::RgbaImage g = menu_grain_image();
  // The image is 192 by 192 with four bytes per texel, so the byte index i + 3 is the alpha of
  // texel i / 4.
  ASSERT_EQ(g.width, 192u);
  ASSERT_EQ(g.pixels.size(), 192u * 192 * 4);
  // Row 0, column 0 hashes to 0: transparent.
  EXPECT_EQ(g.pixels[3], 0);
  int white = 0, black = 0;
  for (std::size_t i = 0; i < g.pixels.size(); i += 4) {
    const uint8_t a = g.pixels[i + 3];
    EXPECT_LE(a, 15);
    if (a == 0) continue;
    EXPECT_TRUE(g.pixels[i] == 0 || g.pixels[i] == 255);
    (g.pixels[i] == 255 ? white : black)++;
  }
  // Odd values with a non-zero alpha nibble: a little under half the texels.
  EXPECT_GT(white + black, 192 * 192 * 4 / 10);
  // The lower bound is 192·192·4/10, which is 14745 in integer division, or 40% of the 36864
  // texels. The upper bound is half the texels. Requiring over 1000 of each colour rules out a
  // one-coloured speckle.
  EXPECT_LT(white + black, 192 * 192 / 2);
  EXPECT_GT(white, 1000);
  EXPECT_GT(black, 1000);
}

TEST(Grain, OneTexelByHand) {
  // Row 1, column 0: h = 0x85EBCA6B; h ^= h >> 13; h *= 0xC2B2AE35.
  uint32_t h = 0x85EBCA6Bu;
  // This repeats the texture's hash for row 1, column 0, which sits at byte offset 192 × 4. A
  // texel is visible only when v is odd and its bits 1 to 4 are not all zero. Its alpha is then
  // those four bits, and its colour is white for v up to 127 and black above.
  h = (h ^ (h >> 13)) * 0xC2B2AE35u;
  const uint32_t v = ((h >> 8) & 0xFF) ^ (h >> 24);
  const render_gpu::RgbaImage g = menu_grain_image();
  const uint8_t* p = &g.pixels[192 * 4];
  if ((v & 1) && ((v >> 1) & 15)) {
    EXPECT_EQ(p[0], v <= 127 ? 255 : 0);
    EXPECT_EQ(p[3], (v >> 1) & 15);
  } else {
    EXPECT_EQ(p[3], 0);
  }
}

TEST(DotRow, CountPitchAndDrift) {
  // 240 points at unit 1: ten dots 24 apart.
  const std::vector<float> still = menu_dot_positions(0, 240, 1, false, 3.0f);
  ASSERT_EQ(still.size(), 10u);
  EXPECT_FLOAT_EQ(still[0], 12);
  EXPECT_FLOAT_EQ(still[9], 228);
  // Too short for two pitches: still two dots.
  EXPECT_EQ(menu_dot_positions(0, 10, 1, false, 0).size(), 2u);
  // Clock 0 or not animated: base positions.
  EXPECT_EQ(menu_dot_positions(0, 240, 1, true, 0.0f), still);
  // Five seconds at 1 point a second: every dot 5 points further out.
  const std::vector<float> drift = menu_dot_positions(0, 240, 1, true, 5.0f);
  // Dot 5 rests at 132 and dot 4 at 108. After five seconds they move apart to 137 and 103.
  EXPECT_FLOAT_EQ(drift[5], 137);  // right half moves right
  EXPECT_FLOAT_EQ(drift[4], 103);  // left half moves left
  // The outermost dot wraps back to the middle: 120 + fmod(5 + 108, 120).
  EXPECT_FLOAT_EQ(drift[9], 233);
  const std::vector<float> wrapped = menu_dot_positions(0, 240, 1, true, 15.0f);
  // At 15 seconds the outermost dot is at 120 + fmod(123, 120), which is 123, just right of the
  // middle.
  EXPECT_FLOAT_EQ(wrapped[9], 120 + std::fmod(15.0f + 108.0f, 120.0f));
}

TEST(DotRow, MirrorImagesAboutTheMiddleForAnyCount) {
  // Widths giving odd and even counts, at rest and drifting through wraps.
  for (float width : {240.0f, 264.0f, 120.0f, 72.0f, 50.0f}) {
    for (float clock : {0.0f, 3.0f, 11.5f, 20.0f, 37.25f}) {
      std::vector<float> xs = menu_dot_positions(10, width, 1, true, clock);
      std::sort(xs.begin(), xs.end());
      const float c = 10 + width * 0.5f;
      for (std::size_t i = 0; i < xs.size(); ++i) {
        EXPECT_NEAR(xs[i] - c, c - xs[xs.size() - 1 - i], 1e-3)
            << width << " " << clock << " " << i;
      }
      // Within each half the dots stay a pitch apart.
      const float pitch = width / std::floor(std::max(width / 24.0f, 2.0f));
      for (std::size_t i = 1; i < xs.size(); ++i) {
        // The pair that straddles the middle is skipped, because wrapping dots leave a gap there
        // that is not one pitch.
        if (xs[i - 1] < c && xs[i] > c) continue;
        EXPECT_NEAR(xs[i] - xs[i - 1], pitch, 1e-3) << width << " " << clock << " " << i;
      }
    }
  }
}

TEST(Logo, SizeFitsTheWidthAndHeight) {
  // A measurement of 1 counts as unusable just like NAN, and both give the fixed fallback of 84.
  EXPECT_EQ(menu_logo_size(900, 900, 1.0f), 84.0f);  // no usable measurement
  EXPECT_EQ(menu_logo_size(900, 900, NAN), 84.0f);
  EXPECT_FLOAT_EQ(menu_logo_size(900, 900, 400), 153.0f);  // 0.17 h caps 164.4
  EXPECT_FLOAT_EQ(menu_logo_size(100, 900, 400), 40.0f);   // never below 40
  // The width-based size scales with the first argument: 400 instead of 900 gives 164.4 × 4/9 =
  // 73.08. That is below both the height cap of 153 and the floor of 40, whereas a width of 100
  // would fall under the floor and is raised to 40.
  EXPECT_FLOAT_EQ(menu_logo_size(400, 900, 400), 73.08f);
}

TEST(FlowCard, TaglinesByScreenAndLabel) {
  struct Case {
    MenuScreen screen;
    std::string label;
    std::size_t row;
    std::optional<std::string_view> want;
  };
  // Labels match case-sensitively, so "standard" and "STANDARD" get different lines. A map label
  // with no line of its own falls back to one chosen by row: "NOWHERE" gets "Jupiter" at row 2 and
  // nothing at row 5.
  const Case cases[] = {
      {MenuScreen::VehP1, "standard", 0, "Factory settings, factory dreams."},
      {MenuScreen::VehP2, "hornet", 4, "Small. Angry. Uninsured."},
      {MenuScreen::VehP1, "STANDARD", 0, "Runs on faith and house odds."},
      {MenuScreen::Map, "DESERT HIGHWAY", 0, "One road. All of it yours."},
      {MenuScreen::Map, "CANYON FORKS", 1, "Guard rails, red rock, bad ideas."},
      {MenuScreen::Map, "CITY", 2, "Curbs, blocks, the heat."},
      {MenuScreen::Map, "SKORV CITY", 3, "Neo Vegas"},
      {MenuScreen::Map, "PLANET EARTH (NEO VEGAS)", 1, "Neo Vegas"},
      {MenuScreen::Map, "THE MOON", 3, "Earth's. Allegedly."},
      {MenuScreen::Map, "NOWHERE", 2, "Jupiter"},
      {MenuScreen::Map, "NOWHERE", 5, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(flow_card_tagline(c.screen, c.label, c.row), c.want) << c.label;
}

TEST(FlowCard, SilhouettesByScreenAndLabel) {
  using S = CardSilhouette;
  // Vehicle screens give Car whatever the label. Map labels pick a silhouette where one is known,
  // and otherwise the row decides, as with "X" at rows 2 and 5. The tile key is the screen's
  // prefix plus the label, with its case unchanged.
  EXPECT_EQ(flow_card_silhouette(MenuScreen::VehP1, "THE MOON", 0), S::Car);
  EXPECT_EQ(flow_card_silhouette(MenuScreen::Map, "CITY", 0), S::Skyline);
  EXPECT_EQ(flow_card_silhouette(MenuScreen::Map, "THE MOON", 0), S::Moon);
  EXPECT_EQ(flow_card_silhouette(MenuScreen::Map, "EUROPA (JUPITER)", 0), S::Planet);
  EXPECT_EQ(flow_card_silhouette(MenuScreen::Map, "SPACE (DELTA QUADRANT)", 0), S::Starfield);
  EXPECT_EQ(flow_card_silhouette(MenuScreen::Map, "PLANET EARTH (NEO VEGAS)", 1), S::Skyline);
  EXPECT_EQ(flow_card_silhouette(MenuScreen::Map, "X", 2), S::Planet);
  EXPECT_EQ(flow_card_silhouette(MenuScreen::Map, "X", 5), S::Moon);
  EXPECT_EQ(flow_card_tile_key(MenuScreen::VehP2, "dune"), "veh:dune");
  EXPECT_EQ(flow_card_tile_key(MenuScreen::Map, "CITY"), "map:CITY");
}

TEST(FlowCard, TilesAreCroppedAboutTheirCentreNeverStretched) {
  // A square tile in a wide area: the middle band of rows.
  const ImVec4 wide = flow_card_tile_uv(1.0f, 2.0f);
  EXPECT_FLOAT_EQ(wide.x, 0.0f);
  EXPECT_FLOAT_EQ(wide.y, 0.25f);
  EXPECT_FLOAT_EQ(wide.z, 1.0f);
  EXPECT_FLOAT_EQ(wide.w, 0.75f);
  // A square tile in a tall area: the middle columns.
  const ImVec4 tall = flow_card_tile_uv(1.0f, 0.5f);
  EXPECT_FLOAT_EQ(tall.x, 0.25f);
  EXPECT_FLOAT_EQ(tall.y, 0.0f);
  EXPECT_FLOAT_EQ(tall.z, 0.75f);
  EXPECT_FLOAT_EQ(tall.w, 1.0f);
  const ImVec4 same = flow_card_tile_uv(1.0f, 1.0f);
  EXPECT_FLOAT_EQ(same.y, 0.0f);
  EXPECT_FLOAT_EQ(same.w, 1.0f);
}

TEST(FlowCard, ArtAreaShareOfTheCard) {
  const Rect card{{10, 20}, {110, 220}};
  // The art inset is one point on the left, top and right. Its bottom sits at 56% of the card's
  // 200-point height on the map screen, which is 132, and at 60% on the vehicle screens.
  const Rect map = flow_card_art_area(card, MenuScreen::Map);
  EXPECT_FLOAT_EQ(map.min.x, 11);
  EXPECT_FLOAT_EQ(map.min.y, 21);
  EXPECT_FLOAT_EQ(map.max.x, 109);
  EXPECT_FLOAT_EQ(map.max.y, 20 + 200 * 0.56f);
  EXPECT_FLOAT_EQ(flow_card_art_area(card, MenuScreen::VehP1).max.y, 20 + 200 * 0.6f);
}

}  // namespace menu_look_test
}  // namespace app
