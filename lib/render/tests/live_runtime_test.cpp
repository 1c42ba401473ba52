/*
 * Tests LiveRuntime's frame step. begin(paused, pads, elapsed) turns one frame's elapsed seconds
 * into whole fixed ticks at 60 Hz and keeps the remainder in accumulator. It caps each frame at
 * max_ticks, counts the ticks it drops and the frames that overrun, and returns the ticks, the
 * dropped ticks and alpha as a FrameTicks. Pad snapshots passed to begin are buffered per player
 * and read one per tick through pads[i].take(). FakeFrameClock supplies elapsed times measured the
 * way the game does. Broken elapsed values, and overflow of the clock or the tick counter, end the
 * process with an assertion message.
 */
#include "render/live_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "render/tests/virtual_pad.h"

namespace live_runtime_test {

using render_gpu::gamepad::PadSnapshot;
using render_gpu::gamepad::PadSource;
using render_gpu::gameplay_adapter::FrameTicks;
using render_gpu::gameplay_adapter::LiveRuntime;

using Pads = std::array<std::optional<PadSnapshot>, 2>;

constexpr double kTick = 1.0 / 60.0;

// A frame clock the test sets by hand: each frame's elapsed time is the
// distance between two of its readings, as the game measures it.
struct FakeFrameClock {
  // now and last start equal, so the first frame's elapsed is just the seconds given, after
  // rounding.
  double now = 1000.0;
  double last = 1000.0;
  double frame(double seconds) {
    now += seconds;
    // Adding to 1000 and then subtracting makes elapsed carry real float rounding, so 1000 + 1/60
    // − 1000 is not exactly 1/60.
    const double elapsed = now - last;
    last = now;
    return elapsed;
  }
};

// The ticks of a run of frames of the given lengths.
std::vector<std::uint32_t> ticks_of(LiveRuntime& rt, const std::vector<double>& frames) {
  std::vector<std::uint32_t> out;
  // Every frame is unpaused and passes no pads.
  for (const double f : frames) out.push_back(rt.begin(false, {}, f).ticks);
  return out;
}

TEST(LiveRuntime, RestsAtSixtyHertzWithACapOfSix) {
  const LiveRuntime rt;
  EXPECT_EQ(rt.rate, 60u);
  EXPECT_EQ(rt.max_ticks, 6u);
  EXPECT_EQ(rt.tick, 0u);
  EXPECT_EQ(rt.accumulator, 0.0);
  // Each player's pad buffer starts out holding a default snapshot.
  EXPECT_EQ(rt.pads[0].latest, PadSnapshot{});
  EXPECT_TRUE(rt.feedback.counts.empty());
  EXPECT_EQ(rt.feedback.feedback_scale, 1.0);
}

TEST(LiveRuntime, SixtyFramesOfOneTickEach) {
  LiveRuntime rt;
  for (int i = 0; i < 60; ++i) {
    const FrameTicks f = rt.begin(false, {}, kTick);
    EXPECT_EQ(f.ticks, 1u) << "frame " << i;
    EXPECT_EQ(f.dropped, 0u);
    // Frames of exactly one tick leave residual at exactly 0.
    EXPECT_EQ(rt.residual, 0.0);
  }
  EXPECT_EQ(rt.tick, 60u);
  EXPECT_EQ(rt.overruns, 0u);
}

TEST(LiveRuntime, WholeTicksFromFrameTimes) {
  const struct {
    const char* what;
    double frame;
    std::uint32_t ticks;
  } cases[] = {
      {"a 30 Hz frame", 1.0 / 30.0, 2},
      {"a 60 Hz frame", 1.0 / 60.0, 1},
      {"a 60 Hz frame a little late", 0.0172, 1},
      {"a 60 Hz frame a little early", 0.0161, 1},
      {"a 20 Hz frame", 0.05, 3},
      {"a tenth of a second", 0.1, 6},
      {"no time at all", 0.0, 0},
  };
  // 0.0172 s is about 1.03 ticks, and 0.0161 s only about 0.97, yet both give one tick; 0.1 s is
  // six ticks, exactly the cap, so nothing is dropped.
  for (const auto& c : cases) {
    LiveRuntime rt;
    FakeFrameClock clock;
    const FrameTicks f = rt.begin(false, {}, clock.frame(c.frame));
    EXPECT_EQ(f.ticks, c.ticks) << c.what;
    EXPECT_EQ(f.dropped, 0u) << c.what;
    EXPECT_EQ(rt.overruns, 0u) << c.what;
    EXPECT_EQ(rt.tick, c.ticks) << c.what;
  }
}

TEST(LiveRuntime, FiftyHertzFramesCatchUpEveryFourthOrFifthFrame) {
  LiveRuntime rt;
  // Each 0.020 s frame is 1.2 ticks, so 20 frames make 24 ticks; the four extra ticks fall on the
  // 4th, 9th, 14th and 19th frames.
  const std::vector<double> frames(20, 0.020);
  const std::vector<std::uint32_t> expected = {1, 1, 1, 2, 1, 1, 1, 1, 2, 1,
                                               1, 1, 1, 2, 1, 1, 1, 1, 2, 1};
  EXPECT_EQ(ticks_of(rt, frames), expected);
  EXPECT_EQ(rt.tick, 24u);
}

TEST(LiveRuntime, UnevenFramesDriftOneTickAwayAtTheThirtySeventhFrame) {
  LiveRuntime rt;
  std::vector<double> frames;
  // A 0.010 s frame is 0.6 ticks and a 0.023 s frame 1.38, so a pair is 1.98 ticks, yet both
  // frames report one. The 0.02 lag per pair builds up until frame 37 gets none.
  for (int i = 0; i < 40; ++i) frames.push_back(i % 2 == 0 ? 0.010 : 0.023);
  const std::vector<std::uint32_t> ticks = ticks_of(rt, frames);
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i], i == 36 ? 0u : 1u) << "frame " << i + 1;
  }
}

TEST(LiveRuntime, ZeroElapsedMovesNothing) {
  LiveRuntime rt;
  // alpha is accumulator over one tick, here 0.25.
  rt.accumulator = 0.25 * kTick;
  const FrameTicks f = rt.begin(false, {}, 0.0);
  EXPECT_EQ(f.ticks, 0u);
  EXPECT_EQ(f.dropped, 0u);
  EXPECT_DOUBLE_EQ(f.alpha, 0.25);
  // A zero-length frame leaves the accumulator exactly as it was.
  EXPECT_EQ(rt.accumulator, 0.25 * kTick);
  EXPECT_EQ(rt.residual, 0.0);
  EXPECT_EQ(rt.tick, 0u);
}

TEST(LiveRuntime, ALongStallRunsSixTicksAndDropsTheRest) {
  LiveRuntime rt;
  // 0.5 s is 30 ticks: six run, and the other 24 are dropped and counted as one overrun.
  const FrameTicks f = rt.begin(false, {}, 0.5);
  EXPECT_EQ(f.ticks, 6u);
  EXPECT_EQ(f.dropped, 24u);
  EXPECT_EQ(rt.overruns, 1u);
  EXPECT_EQ(rt.dropped_ticks, 24u);
  EXPECT_LT(rt.accumulator, kTick);
  // Nothing of the stall is left to burst out later.
  EXPECT_EQ(rt.begin(false, {}, kTick).ticks, 1u);
  EXPECT_EQ(rt.tick, 7u);
}

TEST(LiveRuntime, OverrunsCountFramesBeyondTheCap) {
  LiveRuntime rt;
  const struct {
    double frame;
    std::uint32_t ticks;
    std::uint64_t dropped;
    std::uint64_t overruns;
  } frames[] = {
      {6 * kTick, 6, 0, 0},  // at the cap is no overrun
      {7 * kTick, 6, 1, 1}, {kTick, 1, 0, 1}, {2.0, 6, 114, 2}, {10 * kTick, 6, 4, 3},
  };
  std::uint64_t dropped = 0;
  for (const auto& f : frames) {
    const FrameTicks t = rt.begin(false, {}, f.frame);
    EXPECT_EQ(t.ticks, f.ticks) << f.frame;
    EXPECT_EQ(t.dropped, f.dropped) << f.frame;
    EXPECT_EQ(rt.overruns, f.overruns) << f.frame;
    dropped += t.dropped;
  }
  EXPECT_EQ(rt.dropped_ticks, dropped);
}

TEST(LiveRuntime, PausedRunsNothingAndResumesWithoutABurst) {
  LiveRuntime rt;
  FakeFrameClock clock;
  rt.begin(false, {}, clock.frame(kTick));
  // Half a tick is left pending through the pause, which is why alpha stays 0.5.
  rt.accumulator = 0.5 * kTick;
  const LiveRuntime before = rt;
  for (int i = 0; i < 600; ++i) {  // ten seconds in the pause menu
    // Paused frames add nothing to the accumulator, so ten seconds of pause cannot turn into a
    // burst of ticks on resume.
    const FrameTicks f = rt.begin(true, {}, clock.frame(kTick));
    EXPECT_EQ(f.ticks, 0u);
    EXPECT_EQ(f.dropped, 0u);
    EXPECT_DOUBLE_EQ(f.alpha, 0.5);
  }
  EXPECT_EQ(rt.accumulator, before.accumulator);
  EXPECT_EQ(rt.residual, before.residual);
  EXPECT_EQ(rt.tick, before.tick);
  EXPECT_EQ(rt.overruns, 0u);
  EXPECT_EQ(rt.dropped_ticks, 0u);
  EXPECT_DOUBLE_EQ(rt.alpha, 0.5);
  // The one tick before the pause plus this one make tick 2.
  const FrameTicks resumed = rt.begin(false, {}, clock.frame(kTick));
  EXPECT_EQ(resumed.ticks, 1u);
  EXPECT_EQ(resumed.dropped, 0u);
  EXPECT_EQ(rt.tick, 2u);
  EXPECT_EQ(rt.overruns, 0u);
}

TEST(LiveRuntime, APressDuringThePauseDoesNotReachTheFirstTickAfter) {
  LiveRuntime rt;
  PadSnapshot idle;
  idle.connected = true;
  PadSnapshot cross = idle;
  cross.cross = cross.cross_edge = true;
  // Snapshots given while paused do not reach the tick buffer, so the press in the second paused
  // frame is lost; std::nullopt means no second pad.
  rt.begin(true, Pads{idle, idle}, kTick);
  rt.begin(true, Pads{cross, std::nullopt}, kTick);
  rt.begin(true, Pads{idle, std::nullopt}, kTick);
  ASSERT_EQ(rt.begin(false, Pads{idle, idle}, kTick).ticks, 1u);
  // take hands out the snapshot buffered for the tick just run.
  const PadSnapshot first = rt.pads[0].take();
  EXPECT_FALSE(first.cross);
  EXPECT_FALSE(first.cross_edge);
}

TEST(LiveRuntime, APressInAFrameWithoutATickReachesTheNextFramesFirstTick) {
  LiveRuntime rt;
  PadSnapshot down;
  down.connected = down.cross = down.cross_edge = true;
  PadSnapshot up;
  up.connected = true;
  // No tick runs in a zero-length frame, but the press is kept for the next tick.
  ASSERT_EQ(rt.begin(false, Pads{down, std::nullopt}, 0.0).ticks, 0u);
  // The pad reads released here, yet the first of the two ticks still sees the press and only the
  // second sees it released.
  ASSERT_EQ(rt.begin(false, Pads{up, std::nullopt}, 2 * kTick).ticks, 2u);
  const PadSnapshot first = rt.pads[0].take();
  EXPECT_TRUE(first.cross);
  EXPECT_TRUE(first.cross_edge);
  const PadSnapshot second = rt.pads[0].take();
  EXPECT_FALSE(second.cross);
  EXPECT_FALSE(second.cross_edge);
}

TEST(LiveRuntime, SlightlyNegativeFrameTimesSnapToNothing) {
  LiveRuntime rt;
  // −0.001 s is taken as zero, while −0.01 s (below) ends the process.
  const FrameTicks f = rt.begin(false, {}, -0.001);
  EXPECT_EQ(f.ticks, 0u);
  EXPECT_EQ(rt.accumulator, 0.0);
}

TEST(LiveRuntimeDeath, BrokenFrameTimesStopTheGame) {
  // The threadsafe style re-runs the test binary for each death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const char* elapsed_msg =
      "Instant elapsed is finite and nonnegative: elapsed time must be finite and nonnegative";
  for (const double bad : {nan, inf, -inf, -0.01}) {
    EXPECT_DEATH(LiveRuntime().begin(false, {}, bad), elapsed_msg) << bad;
  }
  // While paused, even −0.001 s ends the process.
  for (const double bad : {nan, inf, -0.001}) {
    EXPECT_DEATH(LiveRuntime().begin(true, {}, bad), elapsed_msg) << bad;
  }
  // Adding 1e300 to the largest double overflows to infinity.
  EXPECT_DEATH(
      {
        LiveRuntime rt;
        rt.accumulator = std::numeric_limits<double>::max();
        rt.begin(false, {}, 1e300);
      },
      "Instant elapsed is finite and nonnegative: simulation clock overflow");
  // Three more ticks from two below the maximum would wrap the 64-bit counter.
  EXPECT_DEATH(
      {
        LiveRuntime rt;
        rt.tick = std::numeric_limits<std::uint64_t>::max() - 2;
        rt.begin(false, {}, 3 * kTick);
      },
      "Instant elapsed is finite and nonnegative: simulation tick overflow");
}

// The whole path of a pad press: SDL pad, merged poll, tick buffer, tick.
using PadThroughTheRuntime = pad_test::PadTest;

TEST_F(PadThroughTheRuntime, APressAndReleaseInsideOneTickIsSeenByTheNextTick) {
  pad_test::VirtualPad pad;
  PadSource source = PadSource::open();
  LiveRuntime rt;
  FakeFrameClock clock;
  // Frames at 240 Hz: four polls to a tick.
  const double frame = 1.0 / 240.0;
  // A 1/240 s frame is a quarter tick, so the first three frames run no tick.
  ASSERT_EQ(rt.begin(false, Pads{source.poll(), std::nullopt}, clock.frame(frame)).ticks, 0u);
  pad.set_button(SDL_CONTROLLER_BUTTON_A, true);
  ASSERT_EQ(rt.begin(false, Pads{source.poll(), std::nullopt}, clock.frame(frame)).ticks, 0u);
  // The press and release both happen before any tick runs.
  pad.set_button(SDL_CONTROLLER_BUTTON_A, false);
  std::uint32_t ticks = 0;
  // The fourth frame completes the first tick.
  while (ticks == 0) {
    ticks = rt.begin(false, Pads{source.poll(), std::nullopt}, clock.frame(frame)).ticks;
  }
  ASSERT_EQ(ticks, 1u);
  // The merged poll keeps the short press, so the tick sees A as cross held with its edge,
  // although the pad is already released.
  const PadSnapshot tick = rt.pads[0].take();
  EXPECT_TRUE(tick.cross);
  EXPECT_TRUE(tick.cross_edge);
  EXPECT_TRUE(tick.connected);
}

}  // namespace live_runtime_test
