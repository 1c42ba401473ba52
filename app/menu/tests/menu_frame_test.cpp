// The window-free parts of the live menu frame, as tables: stick repeat,
// D-pad edges, the pad's buttons, the animation amounts and the stats line.
#include "menu/menu_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace app {
namespace menu_frame_test {

using render_gpu::gamepad::PadSnapshot;

// Only the left stick is set, and the D-pad and buttons keep their defaults, so the result depends
// on the stick alone.
PadSnapshot stick(double x, double y) {
  PadSnapshot p;
  p.left_x = x;
  p.left_y = y;
  return p;
}

// Frames of `dt` seconds with the pad in `pad`; the number of steps each.
std::vector<std::size_t> hold(MenuPadNav& nav, MenuScreen screen, const PadSnapshot& pad, double dt,
                              int frames) {
  std::vector<std::size_t> out;
  // Each frame records how many steps it gave rather than their direction, so a table of 0s and 1s
  // shows the repeat timing.
  for (int i = 0; i < frames; ++i) out.push_back(menu_pad_steps(nav, screen, pad, dt).size());
  return out;
}

TEST(MenuPadSteps, AHeldStickStepsAtOnceThenAfterFourTenthsThenEveryTwelfth) {
  MenuPadNav nav;
  // 1/16 s frames: a step at once, then nothing until 0.4 s have gathered
  // (the 7th frame after the push), then one about every 0.12 s.
  const auto counts = hold(nav, MenuScreen::Map, stick(0.9, 0), 0.0625, 16);
  // Index 7 is 7 × 0.0625 = 0.4375 s after the push, the first frame past 0.4 s. From there two
  // frames (0.125 s) cover each 0.12 s interval, so steps land on 9, 11, 13 and 15.
  const std::vector<std::size_t> want = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
  EXPECT_EQ(counts, want);
  // Released and pushed again: at once.
  EXPECT_TRUE(menu_pad_steps(nav, MenuScreen::Map, stick(0, 0), 0.05).empty());
  EXPECT_EQ(menu_pad_steps(nav, MenuScreen::Map, stick(0.9, 0), 0.05),
            (std::vector<std::int32_t>{1}));
}

TEST(MenuPadSteps, DirectionsPerScreen) {
  struct Case {
    MenuScreen screen;
    PadSnapshot pad;
    std::vector<std::int32_t> want;
  };
  const Case cases[] = {
      {MenuScreen::Map, stick(0.5, 0), {1}},    {MenuScreen::VehP1, stick(-0.5, 0), {-1}},
      {MenuScreen::VehP2, stick(0, 0.9), {}},   {MenuScreen::Title, stick(0, 0.5), {-1}},
      {MenuScreen::Title, stick(0, -0.5), {1}}, {MenuScreen::Ready, stick(0.9, 0), {}},
      {MenuScreen::Title, stick(0, 0.34), {}},  {MenuScreen::Map, stick(0.35, 0), {1}},
  };
  for (const Case& c : cases) {
    MenuPadNav nav;
    EXPECT_EQ(menu_pad_steps(nav, c.screen, c.pad, 0.016), c.want) << menu_screen_name(c.screen);
  }
}

// Only the screen's own axis counts: Map takes left and right, while Title and Ready take up and
// down. Opposite directions pressed in the same frame give both steps, with the negative one
// first.
TEST(MenuPadSteps, DpadEdgesOnlyInTheScreensDirection) {
  struct Case {
    MenuScreen screen;
    bool up, down, left, right;
    std::vector<std::int32_t> want;
  };
  const Case cases[] = {
      {MenuScreen::Map, false, false, true, true, {-1, 1}},
      {MenuScreen::Map, true, true, false, false, {}},
      {MenuScreen::Title, true, true, true, true, {-1, 1}},
      {MenuScreen::Ready, false, true, false, false, {1}},
  };
  for (const Case& c : cases) {
    MenuPadNav nav;
    PadSnapshot p;
    p.dpad_up = c.up;
    p.dpad_down = c.down;
    p.dpad_left = c.left;
    p.dpad_right = c.right;
    EXPECT_EQ(menu_pad_steps(nav, c.screen, p, 0.016), c.want);
    // Held: no edge the next frame.
    EXPECT_TRUE(menu_pad_steps(nav, c.screen, p, 0.016).empty());
  }
}

// from_first_poll treats whatever is held at the first poll as already seen. A stick or D-pad that
// was down as the menu opened therefore steps only after it is released.
TEST(MenuPadSteps, AStickHeldWhileTheMenuOpensWaitsForARelease) {
  MenuPadNav nav = MenuPadNav::from_first_poll(stick(0, 0.9));
  EXPECT_EQ(hold(nav, MenuScreen::Title, stick(0, 0.9), 0.05, 3),
            (std::vector<std::size_t>{0, 0, 0}));
  // A D-pad held at the first poll has no edge either.
  PadSnapshot d;
  d.dpad_down = true;
  MenuPadNav nav2 = MenuPadNav::from_first_poll(d);
  EXPECT_TRUE(menu_pad_steps(nav2, MenuScreen::Title, d, 0.05).empty());
}

// The first call is the immediate step. The next four frames of 0.1 s reach 0.4 s together and
// give exactly one repeat.
TEST(MenuPadSteps, OneLongFrameGivesAtMostOneRepeat) {
  MenuPadNav nav;
  menu_pad_steps(nav, MenuScreen::Title, stick(0, -0.9), 0.1);
  std::size_t total = 0;
  for (int i = 0; i < 4; ++i)
    total += menu_pad_steps(nav, MenuScreen::Title, stick(0, -0.9), 0.1).size();
  // 0.4 s gathered: one repeat.
  EXPECT_EQ(total, 1u);
}

// The third argument is the clicked row, if any. Circle takes Map back to Title and returns no
// action even though cross and a click are pressed too. On Title, circle swallows the click on row
// 4 as well. Without circle, the click on row 4 beats the cursor and quits. Cross alone activates
// cursor row 3 (GARAGE).
TEST(MenuPadButtons, BackBeatsClickBeatsCross) {
  const MenuInstant t{};
  MenuDemo demo = new_menu_demo(FlowCards::gather(), t);
  demo.go_to(MenuScreen::Map, t);
  PadSnapshot p;
  p.circle_edge = true;
  p.cross_edge = true;
  EXPECT_FALSE(menu_pad_buttons(demo, p, 1, t));
  EXPECT_EQ(demo.screen, MenuScreen::Title);
  // Back on the title does nothing at all.
  EXPECT_FALSE(menu_pad_buttons(demo, p, 4, t));
  EXPECT_EQ(demo.screen, MenuScreen::Title);
  // A click wins over cross: the clicked row, not the cursor's.
  p.circle_edge = false;
  EXPECT_EQ(menu_pad_buttons(demo, p, 4, t), MenuAction(MenuQuit{}));
  // Cross alone: the cursor row.
  demo.cursor = 3;
  EXPECT_EQ(menu_pad_buttons(demo, p, std::nullopt, t),
            MenuAction(MenuStart{std::nullopt, std::nullopt, 3, MODE_RACER}));
  p.cross_edge = false;
  EXPECT_FALSE(menu_pad_buttons(demo, p, std::nullopt, t));
}

TEST(MenuAnimation, TransitionFadeAndRoll) {
  // Full fade until two thirds of the 0.12 s, then down to 0.
  const MenuAnimation a0 = menu_animation(MenuScreen::Map, 0.08f, 0.0, std::nullopt, 1.0, 1.0f);
  EXPECT_FLOAT_EQ(a0.fade, 1.0f);
  EXPECT_FLOAT_EQ(a0.roll, 0.0f);
  const MenuAnimation a1 = menu_animation(MenuScreen::Map, 0.08f, 0.06, std::nullopt, 1.0, 1.0f);
  EXPECT_FLOAT_EQ(a1.fade, 1.0f);
  EXPECT_NEAR(a1.roll, 0.08f, 1e-6);
  const MenuAnimation a2 = menu_animation(MenuScreen::Map, 0.08f, 0.1, std::nullopt, 1.0, 1.0f);
  EXPECT_NEAR(a2.fade, 0.5f, 1e-5);
  const MenuAnimation a3 = menu_animation(MenuScreen::Map, 0.08f, 0.12, std::nullopt, 1.0, 1.0f);
  EXPECT_EQ(a3.fade, 0.0f);
  EXPECT_EQ(a3.roll, 0.0f);
  EXPECT_EQ(a3.static_amount, 0.08f);
  EXPECT_EQ(a3.reveal, 1.0f);
}

// The expected values fit this shape: reveal is 0 until 0.4 s, then rises linearly to 1 at 0.7 s,
// so 0.41 gives 0.01/0.3 = 1/30. Static stays at 1 until 0.7 s, then falls to 0.55 at 1.0 s,
// passing 0.775 at 0.85 s. Roll shows only at 0.41.
TEST(MenuAnimation, TitleTimeline) {
  struct Case {
    double e;
    float reveal, static_amount, roll;
  };
  const Case cases[] = {
      {0.0, 0.0f, 1.0f, 0.0f},   {0.39, 0.0f, 1.0f, 0.0f},   {0.41, 1.0f / 30.0f, 1.0f, 0.004f},
      {0.55, 0.5f, 1.0f, 0.0f},  {0.85, 1.0f, 0.775f, 0.0f}, {1.0, 1.0f, 0.55f, 0.0f},
      {30.0, 1.0f, 0.55f, 0.0f},
  };
  for (const Case& c : cases) {
    const MenuAnimation a = menu_animation(MenuScreen::Title, 0.55f, std::nullopt, c.e, 5.0, 2.0f);
    EXPECT_NEAR(a.reveal, c.reveal, 1e-5) << c.e;
    EXPECT_NEAR(a.static_amount, c.static_amount, 1e-5) << c.e;
    EXPECT_NEAR(a.roll, c.roll, 1e-7) << c.e;
  }
  const MenuAnimation never =
      menu_animation(MenuScreen::Title, 0.55f, std::nullopt, std::nullopt, 5.0, 2.0f);
  EXPECT_EQ(never.reveal, 1.0f);
  EXPECT_EQ(never.static_amount, 0.55f);
}

// The fifth argument drives the tube: open goes from 0.004 at 0 through 0.875 at 0.175 to 1 at
// 0.35, and pulse goes from 1 through 1.15 to 0.85. crt.time echoes the sixth argument.
TEST(MenuAnimation, TubeValues) {
  const MenuAnimation rest =
      menu_animation(MenuScreen::Ready, 0.08f, std::nullopt, std::nullopt, 0.0, 0.0f);
  EXPECT_EQ(rest.crt.pulse, 1.0f);
  EXPECT_FLOAT_EQ(rest.crt.open, 0.004f);
  EXPECT_TRUE(rest.crt.led);
  const MenuAnimation half =
      menu_animation(MenuScreen::Ready, 0.08f, std::nullopt, std::nullopt, 0.175, 0.5f);
  EXPECT_NEAR(half.crt.open, 0.875f, 1e-6);
  EXPECT_NEAR(half.crt.pulse, 1.15f, 1e-6);
  EXPECT_EQ(half.crt.time, 0.5f);
  const MenuAnimation open =
      menu_animation(MenuScreen::Ready, 0.08f, std::nullopt, std::nullopt, 0.35, 1.5f);
  EXPECT_EQ(open.crt.open, 1.0f);
  EXPECT_NEAR(open.crt.pulse, 0.85f, 1e-6);
}

// Zero and negative times are both raised to 0.001, so the clock value is always positive.
TEST(MenuClock, NeverBelowAThousandth) {
  EXPECT_EQ(menu_clock_at(-3.0), 0.001f);
  EXPECT_EQ(menu_clock_at(0.0), 0.001f);
  EXPECT_EQ(menu_clock_at(2.5), 2.5f);
}

// Frame 10 takes 3.5 ms and the other 299 take 1 ms, so the average is 302.5 / 300 = 1.008 ms,
// printed as "1.01", with a max of 3.50. frames resets after each batch of 300 whether or not a
// line was asked for.
TEST(MenuStats, OneLineEvery300FramesWhenAsked) {
  MenuStats stats;
  for (int i = 0; i < 299; ++i)
    EXPECT_FALSE(stats.add(1.0 + (i == 10 ? 2.5 : 0.0), 720, 720, true));
  const auto line = stats.add(1.0, 720, 720, true);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, "menu frame: avg 1.01 ms, max 3.50 ms over 300 frames (720x720)\n");
  EXPECT_EQ(stats.frames, 0u);
  // Not asked: no line, and the sums still restart.
  for (int i = 0; i < 300; ++i) EXPECT_FALSE(stats.add(1.0, 720, 720, false));
  EXPECT_EQ(stats.frames, 0u);
  EXPECT_EQ(stats.total_ms, 0.0);
}

}  // namespace menu_frame_test
}  // namespace app
