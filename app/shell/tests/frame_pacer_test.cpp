// The frame pacing of the live window, on a clock the test moves itself: no
// frame starts before the display could show the last one, a slow frame is
// never held, and a loop that fell behind draws no burst to catch up.
#include <gtest/gtest.h>

#include "shell/frame_pacer.h"

namespace app {
namespace frame_pacer_test {

using std::chrono::milliseconds;
using Clock = FramePacer::Clock;

Clock::time_point at(int ms) {
  return Clock::time_point(milliseconds(ms));
}

TEST(RefreshRate, TheDisplaysRateOrSixtyHertzWhenItReportsNone) {
  const std::pair<int, double> cases[] = {{0, 60.0},  {-1, 60.0},     {144, 144.0},
                                          {30, 30.0}, {1000, 1000.0}, {5000, 60.0}};
  for (const auto& [reported, want] : cases) EXPECT_EQ(refresh_rate_or_default(reported), want);
}

TEST(FramePacer, EachFrameIsDueOnePeriodAfterTheLastOneWasDue) {
  FramePacer pacer(100.0);                                // 10 ms frames
  EXPECT_EQ(pacer.wait(at(0)), Clock::duration::zero());  // the first frame never waits
  struct Step {
    int start;     // the frame starts here
    int asked_at;  // then the loop asks how long to wait
    int wait;
  };
  const Step steps[] = {
      {0, 4, 6},     // quick work: held to 10
      {10, 10, 10},  // started on time: the next is due at 20
      {21, 23, 7},   // a millisecond late: still due at 30, so the rate holds on average
      {30, 45, 0},   // slow work: never held
      {45, 45, 5},   // less than a period behind: due at 50
      {75, 80, 5},   // more than a period behind: counted again from 75, due at 85
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.start);
    pacer.frame_started(at(s.start));
    EXPECT_EQ(pacer.wait(at(s.asked_at)), milliseconds(s.wait));
  }
}

TEST(FramePacer, ALoopDrawsNoFasterThanTheDisplayAndSlowFramesAreNeverHeld) {
  struct Case {
    double hz;
    int work_ms;  // one frame's drawing
    int frames;   // frames started in one simulated second
  };
  const Case cases[] = {
      {60.0, 2, 60}, {60.0, 16, 60}, {144.0, 1, 144}, {60.0, 25, 40}, {30.0, 0, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    SCOPED_TRACE(c.work_ms);
    FramePacer pacer(c.hz);
    Clock::time_point now = at(0);
    const Clock::time_point end = now + std::chrono::seconds(1);
    int frames = 0;
    while (now < end) {
      now += pacer.wait(now);
      if (now >= end) break;
      pacer.frame_started(now);
      ++frames;
      now += milliseconds(c.work_ms);
    }
    EXPECT_EQ(frames, c.frames);
  }
}

}  // namespace frame_pacer_test
}  // namespace app
