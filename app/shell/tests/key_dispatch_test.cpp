// Keys of the one-player racer: held flags, press edges, the pause menu, the
// view map and the garage pickers.
#include <gtest/gtest.h>

#include <atomic>
#include <tuple>

#include "race/racer_demo.h"
#include "shell/key_dispatch.h"

namespace app {
namespace key_dispatch_test {

using N = TakeKey::Named;

// A character key with the given text.
TakeKey ch(const char* t) {
  return TakeKey{N::Character, t};
}
// A named key; its text is empty.
TakeKey named(N n) {
  return TakeKey{n, ""};
}

// level is the shared sensitivity setting, and persisted counts every save request, so tests can
// check both the new level and whether it was saved.
std::atomic<std::uint64_t> level{3};
int persisted = 0;
void count_persist() {
  ++persisted;
}
SensitivitySlot slot() {
  return SensitivitySlot{&level, count_persist};
}

// new_racer_play with no car opens the lobby and with car 0 starts racing on map 0, matching the
// State rule that the lobby opens when no car is chosen; the EXPECT guards that rule.
RacerPlay play_in(bool lobby) {
  RacerPlay p = new_racer_play(0, nullptr, lobby ? std::nullopt : std::optional<std::size_t>(0),
                               render_gpu::gamepad::PadSnapshot{});
  EXPECT_EQ(p.lobby, lobby);
  return p;
}

KeyResult press(RacerPlay& p, const TakeKey& k, bool repeat = false) {
  return dispatch_racer_key(p, k, true, repeat, slot());
}
KeyResult release(RacerPlay& p, const TakeKey& k) {
  return dispatch_racer_key(p, k, false, false, slot());
}

// Each of W, A, S, D and R sets its held flag on press and clears it on release, and both are
// reported handled; an unbound key such as x is unhandled either way.
TEST(RacerKeys, HeldDrivingKeysFollowPressAndRelease) {
  struct Case {
    const char* key;
    // A pointer to the flag member, so one loop can check each key's flag.
    bool RacerPlay::*flag;
  };
  for (const Case c :
       {Case{"w", &RacerPlay::key_w}, Case{"s", &RacerPlay::key_s}, Case{"a", &RacerPlay::key_a},
        Case{"d", &RacerPlay::key_d}, Case{"r", &RacerPlay::key_r}}) {
    RacerPlay p = play_in(false);
    EXPECT_TRUE(press(p, ch(c.key)).handled);
    EXPECT_TRUE(p.*c.flag) << c.key;
    EXPECT_TRUE(release(p, ch(c.key)).handled);
    EXPECT_FALSE(p.*c.flag) << c.key;
  }
  RacerPlay p = play_in(false);
  EXPECT_FALSE(release(p, ch("x")).handled);
  EXPECT_FALSE(press(p, ch("x")).handled);
}

// A repeat press sets only the held flag, while a fresh press also raises the edge. Release clears
// the held flag but leaves the edge raised until the simulation tick consumes it. Shift follows
// the same edge rule.
TEST(RacerKeys, SpaceAndShiftSetTheirEdgesOnlyOnFreshPresses) {
  RacerPlay p = play_in(false);
  EXPECT_TRUE(press(p, named(N::Space), true).handled);
  EXPECT_TRUE(p.key_space);
  EXPECT_FALSE(p.key_space_pressed);
  press(p, named(N::Space));
  EXPECT_TRUE(p.key_space_pressed);
  release(p, named(N::Space));
  EXPECT_FALSE(p.key_space);
  EXPECT_TRUE(p.key_space_pressed);  // the tick consumes it

  press(p, named(N::Shift), true);
  EXPECT_FALSE(p.key_shift_pressed);
  EXPECT_TRUE(press(p, named(N::Shift)).handled);
  EXPECT_TRUE(p.key_shift_pressed);
  EXPECT_TRUE(release(p, named(N::Shift)).handled);
  EXPECT_TRUE(p.key_shift_pressed);
}

// A fresh Escape opens the pause and resets the cursor to 0, even when it was 2. A repeat Escape
// is swallowed and its release is unhandled. With the view map open over the pause, Escape closes
// only the map.
TEST(RacerKeys, EscapeTogglesThePauseOnFreshPressesAndClosesTheViewMapFirst) {
  RacerPlay p = play_in(false);
  p.pause.cursor = 2;
  EXPECT_TRUE(press(p, named(N::Escape)).handled);
  EXPECT_TRUE(p.pause.open);
  EXPECT_EQ(p.pause.cursor, 0u);
  EXPECT_TRUE(press(p, named(N::Escape), true).handled);  // swallowed, no flip
  EXPECT_TRUE(p.pause.open);
  EXPECT_FALSE(release(p, named(N::Escape)).handled);
  press(p, named(N::Escape));
  EXPECT_FALSE(p.pause.open);

  press(p, named(N::Escape));
  press(p, ch("v"));
  ASSERT_TRUE(p.view_map);
  press(p, named(N::Escape));
  EXPECT_FALSE(p.view_map);
  EXPECT_TRUE(p.pause.open);
}

// A held key sends one press and then auto-repeats: the switches act once,
// whatever the hold's length; the held keys still follow it.
TEST(RacerKeys, AutoRepeatsSwitchNothing) {
  struct Case {
    const char* name;
    bool lobby;
    bool paused;
    bool view_map;  // opened over the pause first
    TakeKey key;
  };
  const Case cases[] = {
      {"escape racing", false, false, false, named(N::Escape)},
      {"escape paused", false, true, false, named(N::Escape)},
      {"escape over the view map", false, true, true, named(N::Escape)},
      {"view map in the lobby", true, false, false, ch("v")},
      {"view map in the pause", false, true, false, ch("v")},
      {"map in the lobby", true, false, false, ch("m")},
  };
  // Captures the three switchable states, so a single comparison shows whether any repeat flipped
  // one of them.
  const auto looks = [](const RacerPlay& p) {
    return std::tuple(p.pause.open, p.view_map, p.pending_map);
  };
  for (const Case& c : cases) {
    RacerPlay p = play_in(c.lobby);
    if (c.paused) press(p, named(N::Escape));
    if (c.view_map) press(p, ch("v"));
    press(p, c.key);
    const auto after_press = looks(p);
    // All 30 repeats must be reported handled yet change none of the captured states; the release
    // must not change them either.
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(press(p, c.key, true).handled) << c.name;
    EXPECT_EQ(looks(p), after_press) << c.name;
    release(p, c.key);
    EXPECT_EQ(looks(p), after_press) << c.name;
  }
  // Look-back is held, so its repeats keep it on until the release.
  RacerPlay p = play_in(false);
  press(p, ch("r"));
  for (int i = 0; i < 3; ++i) press(p, ch("r"), true);
  EXPECT_TRUE(p.key_r);
  release(p, ch("r"));
  EXPECT_FALSE(p.key_r);
}

// The pause has four entries and the cursor wraps both ways: Up from 0 gives 3, a Down repeat from
// 3 gives 0, and two more Down repeats give 2, so repeats move the cursor.
TEST(RacerKeys, PauseCursorWrapsAndRepeats) {
  RacerPlay p = play_in(false);
  press(p, named(N::Escape));
  press(p, named(N::ArrowUp));
  EXPECT_EQ(p.pause.cursor, 3u);
  press(p, named(N::ArrowDown), true);
  EXPECT_EQ(p.pause.cursor, 0u);
  press(p, named(N::ArrowDown), true);
  press(p, named(N::ArrowDown), true);
  EXPECT_EQ(p.pause.cursor, 2u);
}

// With the cursor on entry 2, Right adds one up to 6 and Left takes one down to 0, and Enter steps
// up and wraps from 6 to 0. A level above range is first brought to 6, so 9 with Left gives 5.
// Each fresh press saves once, even when the level is already at a bound, while a repeat changes
// nothing and saves nothing.
TEST(RacerKeys, SensitivityLevelRules) {
  struct Case {
    std::uint64_t start;
    N key;
    bool repeat;
    std::uint64_t want;
    int saves;
  };
  const Case cases[] = {
      {3, N::ArrowRight, false, 4, 1}, {6, N::ArrowRight, false, 6, 1},
      {3, N::ArrowRight, true, 3, 0},  {3, N::ArrowLeft, false, 2, 1},
      {0, N::ArrowLeft, false, 0, 1},  {9, N::ArrowLeft, false, 5, 1},
      {6, N::Enter, false, 0, 1},      {2, N::Enter, false, 3, 1},
      {2, N::Enter, true, 2, 0},
  };
  for (const Case& c : cases) {
    RacerPlay p = play_in(false);
    press(p, named(N::Escape));
    p.pause.cursor = 2;  // SENSITIVITY
    level = c.start;
    persisted = 0;
    EXPECT_TRUE(press(p, named(c.key), c.repeat).handled);
    EXPECT_EQ(level.load(), c.want) << c.start;
    EXPECT_EQ(persisted, c.saves) << c.start;
    EXPECT_TRUE(p.pause.open);
  }
  // Left and right elsewhere change nothing.
  RacerPlay p = play_in(false);
  press(p, named(N::Escape));
  level = 3;
  persisted = 0;
  press(p, named(N::ArrowRight));
  EXPECT_EQ(level.load(), 3u);
  EXPECT_EQ(persisted, 0);
}

// Enter on entry 0 closes the pause and returns no action. Entry 3 returns a switch to the menu
// mode, and entry 1 only sets the restart flag.
TEST(RacerKeys, PauseEntriesConfirmedWithEnter) {
  RacerPlay p = play_in(false);
  press(p, named(N::Escape));
  EXPECT_FALSE(press(p, named(N::Enter)).action);
  EXPECT_FALSE(p.pause.open);  // RESUME

  press(p, named(N::Escape));
  p.pause.cursor = 3;
  KeyResult quit = press(p, named(N::Enter));
  ASSERT_TRUE(quit.action);
  EXPECT_EQ(*quit.action, MenuAction{MenuGoto{MODE_MENU}});

  p.pause.cursor = 1;
  KeyResult restart = press(p, named(N::Enter));
  EXPECT_TRUE(restart.restart);
  EXPECT_FALSE(restart.action);
}

// While the view map is open over the pause, the arrows and Enter are reported handled but neither
// move the cursor nor close anything.
TEST(RacerKeys, ViewMapOverThePauseSwallowsTheMenuKeys) {
  RacerPlay p = play_in(false);
  press(p, named(N::Escape));
  press(p, ch("v"));
  for (N k : {N::ArrowDown, N::ArrowUp, N::ArrowLeft, N::ArrowRight, N::Enter}) {
    EXPECT_TRUE(press(p, named(k)).handled);
  }
  EXPECT_EQ(p.pause.cursor, 0u);
  EXPECT_TRUE(p.pause.open);
  EXPECT_TRUE(p.view_map);
}

// In the lobby M steps from the pending map when one is set, else from map_index, wrapping: from
// the last map it gives 0, then 1. While racing unpaused, M and V are unhandled and change
// nothing.
TEST(RacerKeys, MapKeyStepsFromThePendingMapInTheLobbyOrViewMap) {
  const std::size_t maps = skorv_racer_sim::road::map_presets().size();
  RacerPlay p = play_in(true);
  p.map_index = maps - 1;
  press(p, ch("m"));
  EXPECT_EQ(p.pending_map, 0u);
  press(p, ch("m"));
  EXPECT_EQ(p.pending_map, 1u);

  RacerPlay racing = play_in(false);
  EXPECT_FALSE(press(racing, ch("m")).handled);
  EXPECT_FALSE(racing.pending_map);
  EXPECT_FALSE(press(racing, ch("v")).handled);
  EXPECT_FALSE(racing.view_map);
}

// In the lobby, digits 1 to 5 pick cars 0 to 4, while 0, 6 and 9 pick nothing. Digits pick nothing
// while racing or with the view map open. A digit is reported handled exactly when it picked a
// car.
TEST(RacerKeys, DigitsPickCarsOnlyInTheLobbyAndZeroPicksNothing) {
  struct Case {
    const char* key;
    bool lobby;
    bool view_map;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {"1", true, false, 0},  {"5", true, false, 4},  {"0", true, false, {}},
      {"6", true, false, {}}, {"9", true, false, {}}, {"3", false, false, {}},
      {"3", true, true, {}},
  };
  for (const Case& c : cases) {
    RacerPlay p = play_in(c.lobby);
    p.view_map = c.view_map;
    const KeyResult r = press(p, ch(c.key));
    EXPECT_EQ(p.pending_car, c.want) << c.key;
    EXPECT_EQ(r.handled, c.want.has_value()) << c.key;
  }
}

}  // namespace key_dispatch_test
}  // namespace app
