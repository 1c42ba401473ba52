/*
 * Checks the pause menu's logic without a GPU: the sensitivity level table, the cursor's wrapping
 * and toggling, pad navigation with its stick repeat and press edges, and the model handed to the
 * overlay. Each navigation test builds a fresh PauseState and passes `slot()`, which ties the
 * state's sensitivity row to the file-wide `test_level` and `test_saves`. Tests that check those
 * two reset them first, because values carry over from earlier tests.
 */
#include "hud/pause.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

using render_gpu::gamepad::PadSnapshot;

// Shared by every slot(); starts at level 3, which the tests read as value 1.0.
std::atomic<std::uint64_t> test_level{3};
int test_saves = 0;
void count_save() {
  ++test_saves;
}

app::SensitivitySlot slot() {
  return app::SensitivitySlot{&test_level, &count_save};
}

PadSnapshot stick(double y) {
  PadSnapshot p;
  p.left_y = y;
  return p;
}

TEST(PauseSteps, ValuesAndLevelChanges) {
  struct Case {
    std::uint64_t level;
    double value;
    std::uint64_t confirmed, down, up;
  };
  // Levels run 0 to 6, so 9 reads as 6. Down stops at 0 and up at 6, while confirmed wraps from 6
  // back to 0.
  const Case cases[] = {
      {0, 0.25, 1, 0, 1}, {1, 0.5, 2, 0, 2}, {3, 1.0, 4, 2, 4},
      {5, 1.5, 6, 4, 6},  {6, 2.0, 0, 5, 6}, {9, 2.0, 0, 5, 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::sensitivity_value(c.level), c.value) << c.level;
    EXPECT_EQ(app::sensitivity_level_confirmed(c.level), c.confirmed) << c.level;
    EXPECT_EQ(app::sensitivity_level_down(c.level), c.down) << c.level;
    EXPECT_EQ(app::sensitivity_level_up(c.level), c.up) << c.level;
  }
}

TEST(PauseState, StepWrapsBothWays) {
  struct Case {
    std::size_t cursor;
    int d;
    std::size_t want;
  };
  // With the default four entries, 0 - 1 wraps to 3. A cursor of 9 steps as if it sat on the last
  // entry: +1 gives 0 and -1 gives 2.
  const Case cases[] = {{0, -1, 3}, {3, 1, 0}, {1, 1, 2}, {9, 1, 0}, {9, -1, 2}, {2, -6, 0}};
  for (const Case& c : cases) {
    app::PauseState s;
    s.cursor = c.cursor;
    s.step(c.d);
    EXPECT_EQ(s.cursor, c.want) << c.cursor << " " << c.d;
  }
  // With no entries, step parks the cursor at 0 and nothing is selected.
  app::PauseState empty;
  empty.entries = {};
  empty.cursor = 5;
  empty.step(1);
  EXPECT_EQ(empty.cursor, 0u);
  EXPECT_FALSE(empty.selected().has_value());
}

TEST(PauseState, ToggleOpensOnFirstEntry) {
  app::PauseState s;
  s.cursor = 2;
  // Opening resets the cursor to the first entry, but closing keeps it.
  s.toggle();
  EXPECT_TRUE(s.open);
  EXPECT_EQ(s.cursor, 0u);
  s.cursor = 3;
  s.toggle();
  EXPECT_FALSE(s.open);
  EXPECT_EQ(s.cursor, 3u);
}

// Holding the stick down from the centre: one step at once, then at 0.4 s,
// 0.52 s, 0.64 s... of holding, at 0.1 s frames and at 1/60 s frames.
TEST(PauseNav, StickRepeatsAfterDelayThenEveryPeriod) {
  struct Case {
    double dt;
    int frames;  // frames held after the first
    int steps;   // steps in all
  };
  // At 1/60 s frames, 23 frames after the first are about 0.383 s, still short of 0.4 s. 25 frames
  // are about 0.417 s, which adds the first repeat.
  const Case cases[] = {
      {0.1, 3, 1},  // 0.3 s: only the first step
      {0.1, 4, 2},  // 0.4 s
      {0.1, 5, 2},  // 0.5 s
      {0.1, 6, 3},  // 0.6 s (0.52 passed)
      {0.1, 7, 4},  // 0.7 s (0.64 passed)
      {0.1, 8, 5},  // 0.8 s (0.76 passed)
      {1.0 / 60, 23, 1}, {1.0 / 60, 25, 2},
  };
  for (const Case& c : cases) {
    // A long list, so that the cursor counts the steps.
    std::vector<app::PauseEntry> many(1000, app::PauseEntry::Resume);
    app::PauseState s;
    s.entries = many;
    s.nav(stick(-1.0), c.dt, slot());
    for (int i = 0; i < c.frames; ++i) s.nav(stick(-1.0), c.dt, slot());
    EXPECT_EQ(static_cast<int>(s.cursor), c.steps) << c.dt << " x " << c.frames;
  }
}

TEST(PauseNav, StickHeldIntoAnOpenMenuWaitsForTheRepeat) {
  app::PauseState s;
  // follow_closed records the stick already held, so the open menu takes no first step. The step
  // only comes once 0.4 s have passed on the fourth 0.1 s frame.
  s.follow_closed(stick(-0.9));
  s.toggle();
  for (int i = 0; i < 3; ++i) s.nav(stick(-0.9), 0.1, slot());
  EXPECT_EQ(s.cursor, 0u);
  s.nav(stick(-0.9), 0.1, slot());
  EXPECT_EQ(s.cursor, 1u);
}

TEST(PauseNav, StickThresholdsAndUpIsPrevious) {
  struct Case {
    double y;
    std::size_t want;
  };
  // A push counts from 0.35 either way, and NaN counts as no push. Positive y moves up, so from 0
  // it wraps to 3.
  const Case cases[] = {{0.35, 3}, {0.349, 0}, {-0.35, 1}, {-0.34, 0}, {NAN, 0}};
  for (const Case& c : cases) {
    app::PauseState s;
    s.nav(stick(c.y), 0.016, slot());
    EXPECT_EQ(s.cursor, c.want) << c.y;
  }
}

TEST(PauseNav, LongOrBrokenTimeStepsNeverJumpFar) {
  // A huge, infinite, NaN or negative dt adds at most one step after the first.
  for (double dt : {2.0, static_cast<double>(INFINITY), static_cast<double>(NAN), -1.0}) {
    app::PauseState s;
    std::vector<app::PauseEntry> many(100, app::PauseEntry::Resume);
    s.entries = many;
    s.nav(stick(-1.0), 0.1, slot());
    s.nav(stick(-1.0), dt, slot());
    EXPECT_LE(s.cursor, 2u) << dt;
  }
}

TEST(PauseNav, DpadStepsOnPressEdges) {
  app::PauseState s;
  PadSnapshot down;
  down.dpad_down = true;
  s.nav(down, 0.016, slot());
  s.nav(down, 0.016, slot());
  EXPECT_EQ(s.cursor, 1u);
  s.nav(PadSnapshot{}, 0.016, slot());
  s.nav(down, 0.016, slot());
  EXPECT_EQ(s.cursor, 2u);
  PadSnapshot up;
  up.dpad_up = true;
  s.nav(up, 0.016, slot());
  EXPECT_EQ(s.cursor, 1u);
}

TEST(PauseNav, LeftRightTuneSensitivityOnlyOnItsRow) {
  struct Case {
    std::size_t cursor;
    std::uint64_t level;
    bool left;
    std::uint64_t want;
    int saves;
  };
  // Only cursor 2 tunes the level. A press there saves once even when the level is already at 0 or
  // 6 and stays put.
  const Case cases[] = {
      {2, 3, true, 2, 1},  {2, 3, false, 4, 1}, {2, 0, true, 0, 1},
      {2, 6, false, 6, 1}, {1, 3, true, 3, 0},  {0, 3, false, 3, 0},
  };
  for (const Case& c : cases) {
    app::PauseState s;
    s.cursor = c.cursor;
    test_level = c.level;
    test_saves = 0;
    PadSnapshot p;
    (c.left ? p.dpad_left : p.dpad_right) = true;
    s.nav(p, 0.016, slot());
    s.nav(p, 0.016, slot());  // held: no second change
    EXPECT_EQ(test_level.load(), c.want) << c.cursor << " " << c.level;
    EXPECT_EQ(test_saves, c.saves) << c.cursor << " " << c.level;
  }
}

TEST(PauseNav, ButtonsHeldWhenOpeningDoNotAct) {
  app::PauseState s;
  s.cursor = 2;
  PadSnapshot p;
  p.dpad_right = true;
  p.dpad_down = true;
  s.follow_closed(p);
  test_level = 3;
  test_saves = 0;
  // The held pad matches what follow_closed saw, so there is no press edge to act on.
  s.nav(p, 0.016, slot());
  EXPECT_EQ(s.cursor, 2u);
  EXPECT_EQ(test_level.load(), 3u);
  EXPECT_EQ(test_saves, 0);
}

TEST(PauseOverlayModel, CarriesEntriesCursorAndValue) {
  app::PauseState s;
  s.cursor = 2;
  const app::PauseOverlayModel m = app::pause_overlay_model(s, 0);
  ASSERT_EQ(m.entries.size(), 4u);
  EXPECT_EQ(m.entries[3], app::PauseEntry::QuitToMenu);
  EXPECT_EQ(m.cursor, 2u);
  // Level 0 shows as 0.25.
  EXPECT_EQ(m.sensitivity, 0.25);
  EXPECT_EQ(app::pause_entry_label(app::PauseEntry::QuitToMenu), "QUIT TO MENU");
}

}  // namespace
