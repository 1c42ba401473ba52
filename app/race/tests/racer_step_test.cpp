/*
 * Tests the racer play step: new_racer_play builds a RacerPlay, racer_tick_input packs keys and
 * pad into input bytes, racer_tick runs the countdown and the sim, racer_after_step turns a
 * StepReport into toasts and effect timers, and racer_step wraps these with the pause menu, lobby
 * car picking and pending map or car switches. The only state carried from one call to the next is
 * the RacerPlay itself: its pause, countdown, pending switches and one-frame press flags. Each
 * test builds a fresh play. The step tests also build their own LiveRuntime and a LocalLevel slot,
 * so a sensitivity save only bumps a counter.
 */
#include "race/racer_step.h"

#include <atomic>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/live_runtime.h"
#include "scene/car_spec.h"
#include "sim/authored_graph.h"
#include "sim/map_spec.h"

namespace racer_step_test {

using app::RacerPlay;
using render_gpu::gamepad::PadSnapshot;
using render_gpu::gameplay_adapter::LiveRuntime;
using skorv_racer_sim::racer::RunState;
using skorv_racer_sim::racer::StepReport;

// One 60 Hz tick, the step most tests pass. As the countdown test shows, 179 of them leave the 3 s
// countdown above zero and the 180th reaches it.
constexpr double kTick = 1.0 / 60.0;

// Car 0 by default, so play_on starts on the road; new_racer_play with std::nullopt as the car
// starts in the lobby instead.
RacerPlay play_on(std::size_t map, std::optional<std::size_t> car = 0) {
  return app::new_racer_play(map, nullptr, car, PadSnapshot{});
}

// A sensitivity slot of the test's own, so no settings file is touched.
struct LocalLevel {
  // Starts at 3; the pause-menu test sets 6 and expects one step to wrap it to 0.
  std::atomic<std::uint64_t> level{3};
  // A static inline counter shared by every LocalLevel, so a test that checks it must reset it
  // first, as PauseEntriesByCross does.
  static inline int saves = 0;
  static void persist() { ++saves; }
  // The slot holds the address of level, so the LocalLevel must outlive each racer_step call it is
  // passed to.
  app::SensitivitySlot slot() { return {&level, &LocalLevel::persist}; }
};

// Map index 99 lies past the presets and is clamped to the last one; with no car the play opens in
// the lobby with car_index 0.
TEST(RacerPlayStart, LobbyOnlyWithoutACarAndMapIndexClamped) {
  RacerPlay garage = app::new_racer_play(99, nullptr, std::nullopt, PadSnapshot{});
  EXPECT_TRUE(garage.lobby);
  EXPECT_EQ(garage.car_index, 0u);
  const auto presets = skorv_racer_sim::road::map_presets();
  EXPECT_EQ(garage.map_index, presets.size() - 1);
  EXPECT_EQ(garage.map, presets.back().second);
  RacerPlay chosen = play_on(0, 3);
  EXPECT_FALSE(chosen.lobby);
  EXPECT_EQ(chosen.car_index, 3u);
  // The countdown starts at 3 s.
  EXPECT_EQ(chosen.countdown, 3.0);
  // The plain spine's car is turned along the road.
  EXPECT_EQ(chosen.sim.car.heading, std::numbers::pi / 2.0);
}

// The sample count comes from an environment string: only exactly "0" or "1" gives 1, while unset,
// empty, "2" and "01" all give 4.
TEST(RacerSampleCount, OnlyExactZeroOrOneIsSingle) {
  struct Case {
    const char* env;
    std::uint32_t samples;
  };
  for (const Case c : {Case{nullptr, 4}, {"0", 1}, {"1", 1}, {"2", 4}, {"01", 4}, {"", 4}}) {
    EXPECT_EQ(app::racer_sample_count(c.env), c.samples) << (c.env ? c.env : "(unset)");
  }
}

// W is held from the start, yet the car stays still through 179 ticks; on the 180th the countdown
// hits exactly 0, "GO!" shows and the car moves in that same tick.
TEST(RacerTick, CountdownRuns179TicksThenGoesAndSteps) {
  RacerPlay play = play_on(0);
  play.key_w = true;
  for (int i = 0; i < 179; ++i) {
    app::racer_tick(play, PadSnapshot{}, kTick);
    ASSERT_EQ(play.sim.car.speed, 0.0) << "tick " << i + 1;
    ASSERT_GT(play.countdown, 0.0);
  }
  EXPECT_FALSE(play.toast.has_value());
  app::racer_tick(play, PadSnapshot{}, kTick);
  EXPECT_EQ(play.countdown, 0.0);
  ASSERT_TRUE(play.toast.has_value());
  EXPECT_EQ(play.toast->text, "GO!");
  EXPECT_GT(play.sim.car.speed, 0.0);
}

// Each case sets one input and expects a 1 in one byte of the packed value: byte 0 for W or
// trigger, 1 for S, 2 for stick left, 3 for D, 4 for the shift tap, 5 for space or square held, 6
// for the space press.
TEST(RacerTickInput, KeysAndPadMapToTheSevenBytes) {
  struct Case {
    const char* name;
    void (*set)(RacerPlay&, PadSnapshot&);
    std::uint64_t packed;
  };
  const Case cases[] = {
      {"W", [](RacerPlay& p, PadSnapshot&) { p.key_w = true; }, 0x01},
      {"right trigger", [](RacerPlay&, PadSnapshot& s) { s.right_trigger = 0.21; }, 0x01},
      {"trigger at threshold", [](RacerPlay&, PadSnapshot& s) { s.right_trigger = 0.2; }, 0},
      {"S", [](RacerPlay& p, PadSnapshot&) { p.key_s = true; }, 0x0100},
      {"stick left", [](RacerPlay&, PadSnapshot& s) { s.left_x = -0.35; }, 0x010000},
      {"D", [](RacerPlay& p, PadSnapshot&) { p.key_d = true; }, 0x01000000},
      {"shift tap", [](RacerPlay& p, PadSnapshot&) { p.key_shift_pressed = true; }, 0x0100000000},
      {"space held", [](RacerPlay& p, PadSnapshot&) { p.key_space = true; }, 0x010000000000},
      {"square held", [](RacerPlay&, PadSnapshot& s) { s.square = true; }, 0x010000000000},
      {"space press", [](RacerPlay& p, PadSnapshot&) { p.key_space_pressed = true; },
       0x01000000000000},
      // One cross press both taps nitro and restarts a summary screen.
      {"cross press", [](RacerPlay&, PadSnapshot& s) { s.cross_edge = true; }, 0x01000100000000},
  };
  // A fresh play per case, so no key flag from one case leaks into the next.
  for (const Case& c : cases) {
    RacerPlay play = play_on(0);
    PadSnapshot pad;
    c.set(play, pad);
    EXPECT_EQ(app::racer_tick_input(play, pad).pack(), c.packed) << c.name;
    // Whatever it packs, racer_tick_input clears both one-frame press flags.
    EXPECT_FALSE(play.key_shift_pressed) << c.name;
    EXPECT_FALSE(play.key_space_pressed) << c.name;
  }
  // In the lobby nothing is packed even with W held, but the space press is still used up.
  RacerPlay lobby = app::new_racer_play(0, nullptr, std::nullopt, PadSnapshot{});
  lobby.key_w = true;
  lobby.key_space_pressed = true;
  EXPECT_EQ(app::racer_tick_input(lobby, PadSnapshot{}).pack(), 0u);
  EXPECT_FALSE(lobby.key_space_pressed);  // consumed in the lobby too
}

// The toast depends on the report and on the run state before the step: points 150 give "TAKEDOWN
// +150", a goal gives "GOAL!" even alongside a takedown, and a goal while already in Victory gives
// none. Nitro starts the flame timer, a slide the dust timer, and a hit sets the flash to 0.35.
TEST(RacerAfterStep, ToastsTimersAndFlashFromTheReport) {
  struct Case {
    const char* name;
    StepReport report;
    RunState before;
    std::optional<std::string> toast;
    bool flames;
    bool dust;
    double hit_flash;
  };
  StepReport takedown;
  takedown.takedowns = 1;
  takedown.points = 150;
  StepReport goal;
  goal.run_state = RunState::Victory;
  StepReport both = takedown;
  both.run_state = RunState::Victory;
  StepReport burning;
  burning.nitro_burning = true;
  StepReport sliding;
  sliding.sliding = true;
  StepReport hit;
  hit.hit = true;
  const Case cases[] = {
      {"quiet", StepReport{}, RunState::Running, std::nullopt, false, false, 0.0},
      {"takedown", takedown, RunState::Running, "TAKEDOWN  +150", false, false, 0.0},
      {"goal", goal, RunState::Running, "GOAL!", false, false, 0.0},
      {"takedown and goal", both, RunState::Running, "GOAL!", false, false, 0.0},
      {"already won", goal, RunState::Victory, std::nullopt, false, false, 0.0},
      {"nitro", burning, RunState::Running, std::nullopt, true, false, 0.0},
      {"slide", sliding, RunState::Running, std::nullopt, false, true, 0.0},
      {"hit", hit, RunState::Running, std::nullopt, false, false, 0.35},
  };
  for (const Case& c : cases) {
    RacerPlay play = play_on(0);
    app::racer_after_step(play, c.report, c.before, kTick);
    EXPECT_EQ(play.toast ? std::optional<std::string>(play.toast->text) : std::nullopt, c.toast)
        << c.name;
    EXPECT_EQ(play.flame_timer > 0.0, c.flames) << c.name;
    EXPECT_EQ(play.dust_timer > 0.0, c.dust) << c.name;
    EXPECT_EQ(play.hit_flash, c.hit_flash) << c.name;
  }
}

// The effects are started first, then a 1.6 s toast is run down with quiet reports; the 1000-tick
// cap only stops the loop if the toast never clears.
TEST(RacerAfterStep, ToastAndEffectsRunOut) {
  RacerPlay play = play_on(0);
  StepReport burning;
  burning.nitro_burning = true;
  burning.hit = true;
  app::racer_after_step(play, burning, RunState::Running, kTick);
  play.toast = app::RacerToast{"GO!", 1.6};
  int ticks = 0;
  while (play.toast && ticks < 1000) {
    app::racer_after_step(play, StepReport{}, RunState::Running, kTick);
    ++ticks;
  }
  // 96 ticks of 1/60 s leave a hair above 0 in doubles, so the 97th clears it.
  EXPECT_EQ(ticks, 97);
  // By the time the toast has gone, the flame timer and the hit flash have both reached exactly
  // 0.0, not a negative value.
  EXPECT_EQ(play.flame_timer, 0.0);
  EXPECT_EQ(play.hit_flash, 0.0);
}

// Countdown 0 and a Summary run: a space press returns the run to Running, restarts the 3 s
// countdown and turns the car to pi / 2.
TEST(RacerTick, SummaryRestartTurnsTheCarAndRestartsTheCountdown) {
  RacerPlay play = play_on(0);
  play.countdown = 0.0;
  play.sim.run_state = RunState::Summary;
  play.key_space_pressed = true;
  app::racer_tick(play, PadSnapshot{}, kTick);
  EXPECT_EQ(play.sim.run_state, RunState::Running);
  EXPECT_EQ(play.countdown, 3.0);
  EXPECT_EQ(play.sim.car.heading, std::numbers::pi / 2.0);
}

// A start press opens the pause and that frame runs no tick; a second start press closes it and
// the same frame ticks once.
TEST(RacerStep, PauseFreezesTheTickAndCountdown) {
  RacerPlay play = play_on(0);
  LiveRuntime runtime;
  LocalLevel level;
  PadSnapshot start;
  start.start_edge = true;
  auto out = app::racer_step(play, runtime, kTick, start, level.slot());
  EXPECT_TRUE(play.pause.open);
  EXPECT_EQ(out.ticks, 0u);
  // Cloned after the pause opened, so the sim must match it exactly after 30 paused frames.
  const auto before = play.sim.clone();
  play.key_space_pressed = true;
  for (int i = 0; i < 30; ++i) {
    out = app::racer_step(play, runtime, kTick, PadSnapshot{}, level.slot());
    EXPECT_EQ(out.ticks, 0u);
  }
  EXPECT_EQ(play.countdown, 3.0);
  EXPECT_EQ(runtime.tick, 0u);
  EXPECT_TRUE(play.sim.eq(before));
  EXPECT_FALSE(play.key_space_pressed);  // a press during the pause never reaches the run
  out = app::racer_step(play, runtime, kTick, start, level.slot());
  EXPECT_FALSE(play.pause.open);
  EXPECT_EQ(out.ticks, 1u);
  EXPECT_LT(play.countdown, 3.0);
}

// Start and cross pressed in the same frame leave the pause closed.
TEST(RacerStep, StartAndCrossInOneFrameResume) {
  RacerPlay play = play_on(0);
  LiveRuntime runtime;
  LocalLevel level;
  PadSnapshot pad;
  pad.start_edge = true;
  pad.cross_edge = true;
  app::racer_step(play, runtime, kTick, pad, level.slot());
  EXPECT_FALSE(play.pause.open);
}

TEST(RacerStep, PauseEntriesByCross) {
  LocalLevel level;
  level.level = 6;
  // Reset because the counter is shared by every LocalLevel.
  LocalLevel::saves = 0;
  struct Case {
    std::size_t cursor;
    bool open_after;
  };
  // Cursor 1 restarts, cursor 2 steps the sensitivity and saves it, cursor 3 returns an action
  // going to the menu mode; only the restart closes the pause.
  for (const Case c : {Case{1, false}, {2, true}, {3, true}}) {
    RacerPlay play = play_on(0);
    LiveRuntime runtime;
    // Set to 1 s so that the restart's reset to 3 s can be seen.
    play.countdown = 1.0;
    play.pause.toggle();
    play.pause.cursor = c.cursor;
    PadSnapshot cross;
    cross.cross_edge = true;
    const auto out = app::racer_step(play, runtime, kTick, cross, level.slot());
    EXPECT_EQ(play.pause.open, c.open_after) << c.cursor;
    if (c.cursor == 1) {
      EXPECT_TRUE(out.restarted);
      // Back to 3 s, then this frame's tick now that the pause is closed.
      EXPECT_EQ(play.countdown, 3.0 - kTick);
    }
    if (c.cursor == 2) {
      EXPECT_EQ(level.level.load(), 0u);  // wraps from 6 to 0
      EXPECT_EQ(LocalLevel::saves, 1);
    }
    if (c.cursor == 3) {
      ASSERT_TRUE(out.action.has_value());
      EXPECT_EQ(*out.action, app::MenuAction{app::MenuGoto{app::MODE_MENU}});
    }
  }
}

// While paused the pending map and car wait, and pending_map stays set; after unpausing, map 1
// brings a network, the drawing is dropped, car 2 is taken from the presets, the toast is cleared,
// and the countdown goes back to 3 s before this frame's tick.
TEST(RacerStep, PendingSwitchesWaitForTheUnpausedFrame) {
  RacerPlay play = play_on(0);
  LiveRuntime runtime;
  LocalLevel level;
  play.pause.toggle();
  play.pending_map = 1;
  play.pending_car = 2;
  play.drawing = "town.svg";  // a drawing's run gives way to the preset
  auto out = app::racer_step(play, runtime, kTick, PadSnapshot{}, level.slot());
  EXPECT_FALSE(out.map_switched);
  EXPECT_EQ(play.pending_map, std::optional<std::size_t>(1));
  play.pause.toggle();
  // Below 3 s and with a toast, so that the switch's reset of both can be seen.
  play.countdown = 0.5;
  play.toast = app::RacerToast{"GO!", 1.0};
  out = app::racer_step(play, runtime, kTick, PadSnapshot{}, level.slot());
  EXPECT_TRUE(out.map_switched);
  EXPECT_TRUE(out.car_switched);
  EXPECT_EQ(play.map_index, 1u);
  EXPECT_FALSE(play.drawing.has_value());
  EXPECT_TRUE(play.map.network);
  EXPECT_TRUE(play.sim.network.has_value());
  EXPECT_EQ(play.car_index, 2u);
  EXPECT_EQ(play.car, racer_mesh::car_presets()[2].second);
  EXPECT_FALSE(play.toast.has_value());
  EXPECT_LT(play.countdown, 3.0);  // reset to 3, then this frame's tick
  EXPECT_GT(play.countdown, 2.9);
}

// Car index 5 is past the five presets and map index 4 is treated as out of range too: both
// pending values are cleared, nothing switches, and the sim still equals its clone.
TEST(RacerStep, OutOfRangeSwitchesAreDropped) {
  RacerPlay play = play_on(0);
  LiveRuntime runtime;
  LocalLevel level;
  play.pending_map = 4;
  play.pending_car = 5;
  const auto before = play.sim.clone();
  const auto out = app::racer_step(play, runtime, 0.0, PadSnapshot{}, level.slot());
  EXPECT_FALSE(out.map_switched);
  EXPECT_FALSE(out.car_switched);
  EXPECT_FALSE(play.pending_map.has_value());
  EXPECT_FALSE(play.pending_car.has_value());
  EXPECT_TRUE(play.sim.eq(before));
}

// The lobby runs no tick; a pending car closes both the lobby and the map view, and that same
// frame ticks once.
TEST(RacerStep, CarSwitchClosesTheLobby) {
  RacerPlay play = app::new_racer_play(0, nullptr, std::nullopt, PadSnapshot{});
  LiveRuntime runtime;
  LocalLevel level;
  auto out = app::racer_step(play, runtime, kTick, PadSnapshot{}, level.slot());
  EXPECT_EQ(out.ticks, 0u);  // the lobby holds the run
  play.pending_car = 1;
  play.view_map = true;
  out = app::racer_step(play, runtime, kTick, PadSnapshot{}, level.slot());
  EXPECT_FALSE(play.lobby);
  EXPECT_FALSE(play.view_map);
  EXPECT_EQ(out.ticks, 1u);
}

TEST(RacerStep, LobbyStickRepeatsAfterDelayAndWraps) {
  RacerPlay play = app::new_racer_play(0, nullptr, std::nullopt, PadSnapshot{});
  LiveRuntime runtime;
  LocalLevel level;
  const std::size_t cars = racer_mesh::car_presets().size();
  PadSnapshot down;
  down.left_y = -0.5;
  auto hold = [&](int frames) {
    for (int i = 0; i < frames; ++i) app::racer_step(play, runtime, 0.03, down, level.slot());
    return play.car_index;
  };
  // A step at once; the next once 0.4 s have been held (0.39 is not
  // enough), then one every 0.12 s.
  EXPECT_EQ(hold(1), 1u);
  // At 0.03 s a frame, the 14th held frame has 0.39 s of hold and does not step; the 15th has 0.42
  // s and steps.
  EXPECT_EQ(hold(13), 1u);
  EXPECT_EQ(hold(1), 2u);
  // From then on, every fourth frame (0.12 s) steps: three frames keep car 2, and the next one
  // steps to 3.
  EXPECT_EQ(hold(3), 2u);
  EXPECT_EQ(hold(1), 3u);
  EXPECT_EQ(hold(4), 4u);
  // Five cars, so the step after car 4 wraps to 0.
  EXPECT_EQ(cars, 5u);
  EXPECT_EQ(hold(4), 0u);  // wraps from the last car to the first
  // Up is the other way, wrapping back.
  PadSnapshot up;
  up.left_y = 0.5;
  // Stick up on its first frame steps back from car 0 and wraps to 4.
  app::racer_step(play, runtime, 0.03, up, level.slot());
  EXPECT_EQ(play.car_index, 4u);
  // The D-pad steps on its press edges.
  PadSnapshot dpad;
  dpad.dpad_down = true;
  app::racer_step(play, runtime, 0.03, dpad, level.slot());
  // From car 4 the first press wraps to 0; the second frame, with the pad still down, is no new
  // edge.
  app::racer_step(play, runtime, 0.03, dpad, level.slot());
  EXPECT_EQ(play.car_index, 0u);
  // The map stick steps once per push.
  PadSnapshot right;
  right.left_x = 0.9;
  // The stick at 0.9 asks for map 1 from map 0; still held on the next frame, it is not a new
  // push, so nothing is asked again.
  app::racer_step(play, runtime, 0.05, right, level.slot());
  EXPECT_EQ(play.pending_map, std::optional<std::size_t>(1));
  play.pending_map.reset();
  app::racer_step(play, runtime, 0.05, right, level.slot());
  EXPECT_FALSE(play.pending_map.has_value());
  // Cross picks the highlighted car for the next frame.
  PadSnapshot cross;
  cross.cross_edge = true;
  app::racer_step(play, runtime, 0.05, cross, level.slot());
  EXPECT_EQ(play.pending_car, std::optional<std::size_t>(0));  // applied next frame
}

TEST(RacerPauseRestart, KeepsTheDrawingOfAnAuthoredRun) {
  const auto graph = skorv_racer_sim::road::AuthoredMapRef::graph();
  // A drawing runs under a network preset's index; the restart must keep the
  // drawing, not build the preset's network.
  RacerPlay play = app::new_racer_play(2, graph, 0, PadSnapshot{});
  ASSERT_TRUE(play.sim.on_authored());
  play.countdown = 0.0;
  play.toast = app::RacerToast{"GO!", 1.0};
  play.key_space_pressed = true;
  play.pause.toggle();
  // Kept to show that the restart draws a new goal seed while the run seed stays RACER_SEED.
  const std::uint64_t old_goal_seed = play.sim.goal_seed;
  app::racer_pause_restart(play);
  EXPECT_TRUE(play.sim.on_authored());
  EXPECT_EQ(play.sim.network->source.authored_graph(), graph);
  EXPECT_NE(play.sim.goal_seed, old_goal_seed);
  EXPECT_EQ(play.sim.seed, app::RACER_SEED);
  EXPECT_EQ(play.countdown, 3.0);
  EXPECT_FALSE(play.toast.has_value());
  EXPECT_FALSE(play.pause.open);
  EXPECT_FALSE(play.key_space_pressed);
  EXPECT_EQ(play.map_index, 2u);
}

// The restart of a run without a network turns a car left at 0.3 back to pi / 2.
TEST(RacerPauseRestart, SpineRunTurnsAlongTheRoad) {
  RacerPlay play = play_on(0);
  play.sim.car.heading = 0.3;
  app::racer_pause_restart(play);
  EXPECT_FALSE(play.sim.network.has_value());
  EXPECT_EQ(play.sim.car.heading, std::numbers::pi / 2.0);
}

// The cases match the countdown rounded up: 2.5 shows "3", 2.0 shows "2", 0.4 shows "1". No text
// is shown at 0 or in the lobby.
TEST(RacerCountdownText, DigitsOutsideTheLobby) {
  struct Case {
    double countdown;
    bool lobby;
    std::optional<std::string> text;
  };
  for (const Case& c : {Case{3.0, false, "3"},
                        {2.5, false, "3"},
                        {2.0, false, "2"},
                        {0.4, false, "1"},
                        {0.0, false, std::nullopt},
                        {2.5, true, std::nullopt}}) {
    RacerPlay play = play_on(0);
    play.countdown = c.countdown;
    play.lobby = c.lobby;
    EXPECT_EQ(app::racer_countdown_text(play), c.text) << c.countdown;
  }
}

}  // namespace racer_step_test
