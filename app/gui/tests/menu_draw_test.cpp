/*
 * Checks the menu's pure helpers and its draw calls against fixed tables: the bloom colours made
 * from an accent, display names, the glow pulse, and the vertices, alphas and textures that the
 * glow, static, text-line and footer helpers append to an ImGui draw list. The drawing tests share
 * a fixture that installs the menu font and opens a 400 × 300 frame. Each case records the buffer
 * size before its call, so it measures only what that call appended. MENU_CLOCK and STATIC_FRAME
 * are process-wide, so the tests set them before drawing and the fixture resets them afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "gui/context.h"
#include "gui/menu_draw.h"
#include "gui/menu_style.h"
#include "gui/textures.h"
#include "services/look_flags.h"

namespace menu_draw_test {

using gui::rgb;

TEST(BloomSet, TableColoursAndTheRuleForOthers) {
  struct Case {
    gui::Color32 base, light, dark;
  } cases[] = {
      {rgb(53, 227, 106), rgb(168, 255, 176), rgb(15, 122, 58)},
      {rgb(75, 159, 224), rgb(108, 192, 255), rgb(47, 99, 139)},
      {rgb(100, 50, 0), rgb(154, 122, 89), rgb(62, 31, 0)},
      {rgb(255, 255, 255), rgb(255, 255, 255), rgb(158, 158, 158)},
      {rgb(110, 154, 122), rgb(161, 189, 169), rgb(68, 95, 76)},
      {gui::rgba(53, 227, 106, 40), rgb(168, 255, 176), rgb(15, 122, 58)},
  };
  // The last case shows that the base's alpha is ignored: a base at alpha 40 gets the same light
  // and dark as the opaque one, and its own base comes back at alpha 255.
  for (const Case& c : cases) {
    const app::BloomSet s = app::MenuTheme::bloom_set(c.base);
    EXPECT_EQ(s.light, c.light) << int(c.base.r);
    EXPECT_EQ(s.base, c.base.with_alpha(255)) << int(c.base.r);
    EXPECT_EQ(s.dark, c.dark) << int(c.base.r);
  }
}

TEST(MenuDisplayName, SpacesAndCapitals) {
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {{"hornet", "HORNET"},
               {"dune-buggy_x", "DUNE BUGGY X"},
               {"standard", "STANDARD"},
               {"stra\xC3\x9F"
                "e",
                "STRASSE"},
               {"caf\xC3\xA9", "CAF\xC3\x89"},
               {"\xD0\xB6\xD1\x83\xD0\xBA", "\xD0\x96\xD0\xA3\xD0\x9A"},
               {"", ""},
               {"A-1", "A 1"}};
  // Each input is compared byte for byte with its expected output, so multi-byte names must come
  // through whole; the empty name must give an empty result.
  for (const Case& c : cases) EXPECT_EQ(app::menu_display_name(c.name), c.shown) << c.name;
}

TEST(MenuGlow, PulseRestsAtClockZero) {
  EXPECT_EQ(app::menu_glow_pulse(0), 1.0f);
  EXPECT_NEAR(app::menu_glow_pulse(0.5), 1.15f, 1e-6);
  EXPECT_NEAR(app::menu_glow_pulse(1.5), 0.85f, 1e-6);
  // A NaN clock must not spread into the alpha maths; it falls back to the resting value.
  EXPECT_EQ(app::menu_glow_pulse(std::nan("")), 1.0f);
}

// Runs `draw` on the background list of a fresh frame and hands the list to
// `check` before the frame ends.
class MenuDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app::install_menu_font(ctx.data());
    ctx.begin_frame({400, 300, 1, 1.0f / 60});
  }
  // MENU_CLOCK and STATIC_FRAME outlive the test, so they go back to 0 and -1, where the static
  // follows the clock, before the next test reads them.
  void TearDown() override {
    ctx.end_frame();
    app::MENU_CLOCK.store(0);
    app::STATIC_FRAME.store(-1);
  }
  ImDrawList& list() { return *ImGui::GetBackgroundDrawList(); }
  // Collects the distinct alphas of the vertices appended since index `first`; fully transparent
  // vertices (alpha 0) are left out so that anti-aliased fringes do not add entries.
  std::set<int> alphas_from(int first) {
    std::set<int> out;
    for (int i = first; i < list().VtxBuffer.Size; ++i) {
      // ImGui packs vertex colours with alpha in the top byte, so shifting by 24 isolates it.
      const int a = int(list().VtxBuffer[i].col >> 24);
      if (a != 0) out.insert(a);
    }
    return out;
  }
  gui::Context ctx;
};

TEST_F(MenuDrawTest, GlowLayersFollowThePulse) {
  struct Case {
    float clock;
    std::set<int> alphas;
  } cases[] = {{0, {3, 4, 5, 6, 7, 8}}, {0.5f, {3, 5, 6, 7, 8, 9}}, {1.5f, {3, 4, 5, 6, 7}}};
  for (const Case& c : cases) {
    app::MENU_CLOCK.store(c.clock);
    const int first = list().VtxBuffer.Size;
    app::menu_glow_rect(list(), {{100, 100}, {140, 120}}, app::menu_color::green);
    EXPECT_EQ(alphas_from(first), c.alphas) << c.clock;
  }
}

TEST_F(MenuDrawTest, StaticPicksItsFrameFromTheFixedFrameOrTheClock) {
  struct Case {
    int fixed;
    float clock;
    int texture;
  } cases[] = {{9, 0, 1}, {3, 5, 3}, {-1, 0.3f, 7}, {-1, 10.5f, 4}, {-1, 1.0f, 0}, {0, 0.3f, 0}};
  for (const Case& c : cases) {
    app::STATIC_FRAME.store(c.fixed);
    app::MENU_CLOCK.store(c.clock);
    const int cmds = list().CmdBuffer.Size;
    app::menu_static_field(list(), {{0, 0}, {256, 128}}, std::nullopt, 1, 1);
    const auto want = ctx.data().textures.find("kestrix-menu-static:" + std::to_string(c.texture));
    ASSERT_TRUE(want.has_value());
    bool found = false;
    // The scan starts one command early because ImGui can merge a new draw into the last command
    // when its texture and clip match. The texture must also carry elements, not just be bound.
    for (int i = std::max(cmds - 1, 0); i < list().CmdBuffer.Size; ++i) {
      if (list().CmdBuffer[i].TextureId == *want && list().CmdBuffer[i].ElemCount > 0) found = true;
    }
    EXPECT_TRUE(found) << c.fixed << " " << c.clock;
  }
  // The noise tiles at 256 points for scale 1: uv offset 0.37 q.
  app::STATIC_FRAME.store(9);
  const int first = list().VtxBuffer.Size;
  app::menu_static_field(list(), {{0, 0}, {256, 128}}, std::nullopt, 1, 1);
  // The first vertex's uv records the noise offset; v is the same offset scaled by 0.61.
  EXPECT_NEAR(list().VtxBuffer[first].uv.x, 0.37f, 1e-6);
  EXPECT_NEAR(list().VtxBuffer[first].uv.y, 0.37f * 0.61f, 1e-6);
  // At amount 1 the static is drawn at alpha 150.
  EXPECT_EQ(int(list().VtxBuffer[first].col >> 24), 150);
}

TEST_F(MenuDrawTest, StaticDrawsNothingWithoutAmount) {
  // Zero, negative and NaN amounts must all return before anything is appended.
  for (float amount : {0.0f, -1.0f, std::nanf("")}) {
    const int before = list().VtxBuffer.Size;
    app::menu_static_field(list(), {{0, 0}, {100, 100}}, app::Rect{{10, 10}, {20, 20}}, 1, amount);
    EXPECT_EQ(list().VtxBuffer.Size, before) << amount;
  }
}

TEST_F(MenuDrawTest, GlowingTextLineBrightensTowardTheBloomLight) {
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({400, 300});
  ImGui::Begin("t", nullptr, ImGuiWindowFlags_NoDecoration);
  ImDrawList& wl = *ImGui::GetWindowDrawList();
  const int first = wl.VtxBuffer.Size;
  // The returned rectangle matches the requested 40-point size in height and is wider than it,
  // since the five letters are laid out side by side.
  const app::Rect r =
      app::menu_text_line_in("READY", app::menu_color::green, true, app::kDisplayFamily, 40, 2);
  std::set<uint32_t> colours;
  for (int i = first; i < wl.VtxBuffer.Size; ++i) colours.insert(wl.VtxBuffer[i].col);
  ImGui::End();
  EXPECT_TRUE(colours.count(gui::rgb(116, 242, 145).im())) << "glowing green text";
  EXPECT_NEAR(r.height(), 40, 1e-3);
  EXPECT_GT(r.width(), 40);
}

TEST_F(MenuDrawTest, FooterSitsAboveTheBottomAndShrinksToFit) {
  struct Case {
    float width;
  } cases[] = {{1000}, {300}, {120}, {20}};
  for (const Case& c : cases) {
    const int first = list().VtxBuffer.Size;
    const std::optional<app::Rect> box = app::menu_footer(
        list(), {{0, 0}, {c.width, 200}}, "UP / DOWN SELECT \xC2\xB7 ENTER CONFIRM", 1);
    ASSERT_TRUE(box.has_value()) << c.width;
    // The box's bottom stays 18 points above the area's bottom for every width, from 1000 points
    // down to 20.
    EXPECT_FLOAT_EQ(box->max.y, 200 - 18) << c.width;
    float top = 1e9f, bottom = -1e9f;
    for (int i = first; i < list().VtxBuffer.Size; ++i) {
      top = std::fmin(top, list().VtxBuffer[i].pos.y);
      bottom = std::fmax(bottom, list().VtxBuffer[i].pos.y);
      EXPECT_EQ(int(list().VtxBuffer[i].col >> 24), 178);
    }
    // Guards the bounds below: if nothing were drawn, top and bottom would keep their sentinels
    // and the checks would pass without testing anything.
    ASSERT_LT(first, list().VtxBuffer.Size) << c.width;
    EXPECT_LE(bottom, 200 - 18 + 0.5f) << c.width;
    EXPECT_GE(top, box->min.y - 0.5f) << c.width;
    // Shrinking keeps the box to at most one and a half 16-point lines, even at 20 points wide.
    EXPECT_LE(box->height(), 16 * 1.5f) << c.width;
  }
  const int before = list().VtxBuffer.Size;
  // Empty text gives no box and appends no vertices.
  EXPECT_FALSE(app::menu_footer(list(), {{0, 0}, {300, 200}}, "", 1).has_value());
  EXPECT_EQ(list().VtxBuffer.Size, before);
}

}  // namespace menu_draw_test
